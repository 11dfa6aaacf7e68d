#pragma once

#include <atomic>
#include <memory>

#include "audio/effects/zpkitfilter.h"

namespace dj::audio {

// A feedback delay (dj::dsp::Delay, 8 s line, never modulated) whose mean
// delay (parameter 3) can follow the deck's tempo in note values.
//
// Tempo mode never moves the line under the running signal: when the
// tempo-derived delay changes, the output fades to the dry input over the
// transition time, the delay switches while only dry signal is heard, and
// the output fades back over the same time, however many blocks that takes
// (a change during the fade back turns it round from where it stands). The
// transition time is shared by all Delay filters: 150 ms, or the effects
// setting "delay-transition-duration-in-ms" (0..10000) read when a Delay
// filter is made. The tempo delay is clamped to D, just under the line's
// length at the filter's rate.
class ZPFilterDelay : public ZPKitFilter {
  Q_OBJECT
 public:
  static constexpr int kMeanDelayParam = 2;
  static constexpr int kDefaultTransitionMs = 150;
  static constexpr int kMaxTransitionMs = 10000;

  ZPFilterDelay(float sampleRate, int channels);
  ~ZPFilterDelay() override;

  QString name() const override { return QStringLiteral("Delay"); }
  int type() const override { return TypeDelay; }
  ZPFilterBase* clone() override;
  int processStage(const float* const* in, float* const* out,
                   int frames) noexcept DJ_NONBLOCKING override;
  bool updateSampleRate(int rate) override;
  bool updateChannelCount(int channels) override;
  std::span<const TempoRow> tempoRows() const noexcept DJ_NONBLOCKING override {
    return kNoteTable;
  }

  static int transitionTimeMs();
  // D in seconds, for this filter's rate.
  float maxTempoDelay() const noexcept DJ_NONBLOCKING {
    return m_maxTempoDelay.load(std::memory_order_relaxed);
  }
  // Frames of one fade at this filter's rate.
  int transitionLength() const { return m_transitionLength.load(std::memory_order_relaxed); }

 protected:
  // In tempo mode the editor only selects the row; the transition brings it.
  void tempoRowChosen() override {}
  QWidget* makePane(FilterPane& pane) override;

 private:
  struct DryCopies {
    DryCopies(int channels, int frames);
    int channels;
    int frames;
    std::unique_ptr<float[]> data;
  };
  ZPFilterDelay(float sampleRate, int channels, bool readSetting);
  void setTransitionLength(float sampleRate);
  void makeDryCopies(int channels, float sampleRate);
  int transitionPiece(dsp::EffectKit& kit, const float* const* in, float* const* out, int frames,
                      const DryCopies& dry) noexcept DJ_NONBLOCKING;
  void fade(float* const* out, const DryCopies& dry, int offset, int frames,
            int direction) noexcept DJ_NONBLOCKING;

  std::atomic<DryCopies*> m_dry{nullptr};
  std::atomic<int> m_transitionLength{0};
  std::atomic<float> m_maxTempoDelay{0.0f};
  int m_position = 0;  // mixing thread
};

}  // namespace dj::audio
