#pragma once

#include <atomic>

#include "audio/effects/zpkitfilter.h"

namespace dj::audio {

// An algorithmic reverb (dj::dsp::Reverb) with twelve parameters, seven
// kit presets and a hold mode (0 freeze, 1 normal, 2 accumulate, saved as
// the "hold" element). No oscillator, no tempo.
//
// Its bypass is its own flag: bypassed, the kit does not run at all, so a
// ringing tail stops at the next sample; switching the effect off instead
// lets the tail ring through the effect's fade.
class ZPFilterReverb : public ZPKitFilter {
  Q_OBJECT
 public:
  ZPFilterReverb(float sampleRate, int channels);
  ~ZPFilterReverb() override;

  QString name() const override { return QStringLiteral("Reverb"); }
  int type() const override { return TypeReverb; }
  ZPFilterBase* clone() override;
  int setBypassed(bool bypassed) override;
  bool isBypassed() override;
  int reset() override;
  void saveToXml(QDomElement& element) override;
  void loadFromXml(QDomElement& element) override;
  // Always true; a kit that cannot be made leaves the old kit and rate, and
  // its result as the status.
  bool updateSampleRate(int rate) override;
  int processStage(const float* const* in, float* const* out,
                   int frames) noexcept DJ_NONBLOCKING override;

  int hold();
  // 2 (mode kept) outside 0..2.
  int setHold(int hold);
  int mode() const { return m_mode; }

 public slots:
  void receiveParam10Changed(float value, float min, float max, int);
  void receiveParam11Changed(float value, float min, float max, int);
  void receiveParam12Changed(float value, float min, float max, int);
  void receiveParam10MappingChanged(int knob);
  void receiveParam11MappingChanged(int knob);
  void receiveParam12MappingChanged(int knob);
  // -1 (a cleared combo box) is ignored.
  void receiveHoldChanged(int hold);
  // Kit presets 0..6; other indexes are ignored. The records keep their
  // limits, and a preset value outside them is held at the nearer one.
  void receiveLoadPreset(int index);

 protected:
  QWidget* makePane(FilterPane& pane) override;
  // The hold combo.
  void fillPaneExtras(FilterPane& pane) override;
  // The preset and hold combos; the pane's refill after a preset runs after
  // every filter sharing the pane has loaded it.
  void connectPaneExtras(FilterPane& pane) override;
  // Groups 10 to 12 go to this class's slots.
  void connectGroup(const FilterPane::Group& group) override;

 private slots:
  void refillAfterPreset(int index);

 private:
  std::atomic<bool> m_bypassed{false};
  int m_mode = 0;
};

}  // namespace dj::audio
