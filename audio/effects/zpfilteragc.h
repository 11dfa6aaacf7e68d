#pragma once

#include "audio/effects/zpkitfilter.h"

namespace dj::audio {

// The automatic gain control filter: our own processor (CEffectDynamics,
// through AgcKit), running at the channel's rate on all its channels.
// Parameters: 1 input gain (dB), 2 threshold (dB), 3 target level (dB),
// 4 attack (ms), 5 release (ms); the processor takes them truncated to
// whole numbers, getParam returns them as set.
//
// Bypassed, the audio passes untouched but the processor keeps following
// it, so un-bypassing continues from the current gain. The filter never
// reports a status of its own.
class ZPFilterAGC : public ZPKitFilter {
  Q_OBJECT
 public:
  ZPFilterAGC(float sampleRate, int channels);
  ~ZPFilterAGC() override;

  QString name() const override { return QStringLiteral("AGC"); }
  int type() const override { return TypeAGC; }
  ZPFilterBase* clone() override;
  int setBypassed(bool bypassed) override;
  bool isBypassed() override;
  // The processor's output gain now (for tests; read without a lock).
  double currentGain();

 protected:
  QWidget* makePane(FilterPane& pane) override;
  // The form's groups 5 and 6 (attack, release) go to their own slots.
  void connectGroup(const FilterPane::Group& group) override;

 public slots:
  // The pane's five rows act on parameters 1 to 5: rows four and five come
  // in as receiveParam5* and receiveParam6*.
  void receiveParam5Changed(float value, float min, float max, int);
  void receiveParam6Changed(float value, float min, float max, int);
  void receiveParam5MappingChanged(int knob);
  void receiveParam6MappingChanged(int knob);
};

}  // namespace dj::audio
