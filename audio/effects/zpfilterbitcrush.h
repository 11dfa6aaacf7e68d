#pragma once

#include "audio/effects/zpkitfilter.h"

namespace dj::audio {

// A bit crusher (dj::dsp::BitCrush). Parameters: 1 output bit depth,
// 2 downsample factor, 3 clipping threshold (dB), 4 overflow past the
// threshold (0 or 1). The threshold's knob centre is +48 dB, above its
// range: knob positions below 500 climb from -96 dB toward it and those
// above fall back to 0 dB; presets give their own centre.
class ZPFilterBitCrush : public ZPKitFilter {
  Q_OBJECT
 public:
  ZPFilterBitCrush(float sampleRate, int channels);
  ~ZPFilterBitCrush() override;

  QString name() const override { return QStringLiteral("BitCrush"); }
  int type() const override { return TypeBitCrush; }
  ZPFilterBase* clone() override;

 protected:
  QWidget* makePane(FilterPane& pane) override;
  void fillPaneExtras(FilterPane& pane) override;
  void connectPaneExtras(FilterPane& pane) override;

 public slots:
  // The pane's overflow check box: sets parameter 4 to 1 or 0 when it
  // differs; nothing else changes.
  void receiveParam4Changed(bool checked);
};

}  // namespace dj::audio
