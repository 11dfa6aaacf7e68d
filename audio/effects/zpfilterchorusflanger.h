#pragma once

#include "audio/effects/zpkitfilter.h"

namespace dj::audio {

// Chorus, flanger and vibrato (dj::dsp::ChorusFlanger). Parameters: 1
// modulation range (s), 2 oscillator rate (Hz, or a row of bars following
// the tempo), 3 delay (s), 4 feedback, 5 feedforward, 6 blend, 7 low pass in
// the feedback, 8 cross feedback, 9 wetness. Every new filter starts from
// the kit's preset 0 ("default chorus").
class ZPFilterChorusFlanger : public ZPKitFilter {
  Q_OBJECT
 public:
  ZPFilterChorusFlanger(float sampleRate, int channels);
  ~ZPFilterChorusFlanger() override;

  QString name() const override { return QStringLiteral("ChorusFlanger"); }
  int type() const override { return TypeChorusFlanger; }
  ZPFilterBase* clone() override;

 public slots:
  // Loads kit preset 0..4 (other indexes are ignored); the records keep
  // their limits, and with the tempo on the next block puts the tempo rate
  // back in place of the preset's.
  void receiveLoadPreset(int index);

 protected:
  QWidget* makePane(FilterPane& pane) override;
  // The preset combo; the pane's refill after a preset runs after every
  // filter sharing the pane has loaded it.
  void connectPaneExtras(FilterPane& pane) override;
  // A "Use BPM" click refills the whole pane.
  void refreshAfterUseBpm() override;

 private slots:
  void refillAfterPreset(int index);
};

}  // namespace dj::audio
