#pragma once

#include <atomic>
#include <memory>

#include "platform/dsp/modulatedkit.h"

namespace dj::dsp {

// A phaser: a chain of first-order all-pass stages whose break frequency an
// oscillator sweeps, in a feedforward/feedback/blend structure.
//
// Per channel: v = x + feedback x LP(q'), where q' is the last processed
// sample and LP a one-pole low pass (parameter 5 its pole); p = the stages
// applied to v; q = p mixed with the partner channel's p (cross-channel
// amount, channels paired 0-1, 2-3, ...); y = blend x v + feedforward x q;
// out = (1 - wetness) x + wetness x y.
//
// Parameters: 0 sweep range (0..1: the break frequency runs from 100 Hz up
// to 7 x range octaves above), 1 oscillator rate (Hz, 0..20), 2 feedback
// (0..0.9999), 3 feedforward, 4 blend (0..1), 5 low pass in the feedback
// (0..0.9999), 6 cross-channel amount, 7 wetness (0..1). The stage count
// (0..10, 5 at first) is a setting apart from the parameters.
class Phaser : public ModulatedKit {
 public:
  enum Param {
    Range = 0, Rate, Feedback, Feedforward, Blend, FeedbackLowPass, CrossChannel, Wetness
  };
  static constexpr int kParams = 8;
  static constexpr int kMaxStages = 10;
  static constexpr float kLowestHz = 100.0f;
  static constexpr float kOctaves = 7.0f;

  Phaser(float sampleRate, int channels);
  ~Phaser() override;

  static std::unique_ptr<EffectKit> make(float sampleRate, int channels, int* result);

  // 2 (count kept) outside 0..10.
  int setStageCount(int count) noexcept DJ_NONBLOCKING;
  int stageCount() const noexcept DJ_NONBLOCKING { return m_stages.load(std::memory_order_relaxed); }

  void copySettingsFrom(const EffectKit& other) override;

 protected:
  void update() noexcept DJ_NONBLOCKING override;
  int render(const float* const* in, float* const* out,
             int frames) noexcept DJ_NONBLOCKING override;
  void clear() noexcept DJ_NONBLOCKING override;

 private:
  struct Channel {
    float ap[kMaxStages] = {};  // each stage's state
    float coefficient = 0.0f;   // all-pass coefficient at the end of the last step
    float lowPass = 0.0f;       // the feedback low pass
    float processed = 0.0f;     // q of the last frame
  };
  float coefficientAt(float octaves) const noexcept DJ_NONBLOCKING;

  std::atomic<int> m_stages{5};
  std::unique_ptr<Channel[]> m_state;
  // Mixing thread: smoothed mix values (current, target).
  enum { kRange, kFeedback, kFeedforward, kBlend, kLowPass, kCross, kWet, kSmoothed };
  float m_now[kSmoothed] = {};
  float m_target[kSmoothed] = {};
  int m_stagesNow = 5;
  bool m_started = false;
};

}  // namespace dj::dsp
