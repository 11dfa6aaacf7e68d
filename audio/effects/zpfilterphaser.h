#pragma once

#include "audio/effects/zpkitfilter.h"

namespace dj::audio {

// A phaser (dj::dsp::Phaser). Parameters 1 to 8 are the kit's (sweep
// range, oscillator rate or a row of bars following the tempo, feedback,
// feedforward, blend, low pass in the feedback, cross-channel amount,
// wetness); parameter 9 is the number of all-pass stages (0..10), which the
// kit keeps apart: getParam, the knobs, the editor and "number-of-stages"
// reach it, setParam does not (the kit refuses index 8 with 2).
class ZPFilterPhaser : public ZPKitFilter {
  Q_OBJECT
 public:
  static constexpr int kStagesParam = 8;

  ZPFilterPhaser(float sampleRate, int channels);
  ~ZPFilterPhaser() override;

  QString name() const override { return QStringLiteral("Phaser"); }
  int type() const override { return TypePhaser; }
  ZPFilterBase* clone() override;
  float getParam(int index) noexcept DJ_NONBLOCKING override;
  int applyMapping(int index, int knob) noexcept DJ_NONBLOCKING override;

  int stageCount();
  // 2 (count kept) outside 0..10.
  int setStageCount(int count);

 protected:
  void paramChanged(int index, float value, float min, float max) override;
  QWidget* makePane(FilterPane& pane) override;
  // The stage count's slider in whole steps and its label a plain integer.
  void fillPaneExtras(FilterPane& pane) override;
  void refreshAfterUseBpm() override;
  void saveAttributes(QDomElement& element) override;
  bool loadAttributes(QDomElement& element) override;
};

}  // namespace dj::audio
