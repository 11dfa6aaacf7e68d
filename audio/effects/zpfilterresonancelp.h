#pragma once

#include "audio/effects/zpkitfilter.h"

namespace dj::audio {

// A resonant low pass whose cut-off an oscillator sweeps
// (dj::dsp::ResonanceLp). Parameters: 1 depth (Hz, where the sweep ends),
// 2 oscillator rate (Hz, or a row of bars following the tempo), 3 cut-off
// (Hz), 4 resonance (0..4). Every new kit starts with a still oscillator at
// 1000 Hz, resonance 3 and the sweep ending at 5000 Hz.
class ZPFilterResonanceLp : public ZPKitFilter {
  Q_OBJECT
 public:
  ZPFilterResonanceLp(float sampleRate, int channels);
  ~ZPFilterResonanceLp() override;

  QString name() const override { return QStringLiteral("Resonance"); }
  int type() const override { return TypeResonance; }
  ZPFilterBase* clone() override;

 protected:
  QWidget* makePane(FilterPane& pane) override;
};

}  // namespace dj::audio
