/*
 * Adapts a phaser kit to the common filter interface. Eight parameters take the base's path; the
 * ninth, the stage count, is a whole number with its own kit calls, so the methods that meet it
 * branch on kStagesParam. Control code changes the count through withKit, while getParam and
 * applyMapping, which must not block, reach the kit under a RenderGuard.
 */
#include "audio/effects/zpfilterphaser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <cmath>
#include <memory>

#include "audio/effects/oscillatorpane.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "platform/dsp/phaser.h"
#include "ui_phaser_settings_pane.h"

namespace dj::audio {

namespace {

const ZPKitFilter::Record kPhaserTable[] = {
    {0, 0.0f, 0.5f, 1.0f, false, false},    {1, 0.0f, 10.0f, 20.0f, false, true},
    {2, 0.0f, 0.5f, 0.9999f, false, false}, {3, 0.0f, 0.5f, 1.0f, false, false},
    {4, 0.0f, 0.5f, 1.0f, false, false},    {5, 0.0f, 0.5f, 0.9999f, false, false},
    {6, 0.0f, 0.5f, 1.0f, false, false},    {7, 0.0f, 0.5f, 1.0f, false, false},
    {8, 1.0f, 5.0f, 10.0f, true, false},
};

}  // namespace

ZPFilterPhaser::ZPFilterPhaser(float sampleRate, int channels)
    : ZPKitFilter(sampleRate, channels, kPhaserTable, &dsp::Phaser::make) {
  setLfoType(dsp::Lfo::Sine);
}

ZPFilterPhaser::~ZPFilterPhaser() = default;

ZPFilterBase* ZPFilterPhaser::clone() {
  auto* copy = new ZPFilterPhaser(sampleRate(), channelCount());
  copy->cloneFrom(*this);
  return copy;
}

float ZPFilterPhaser::getParam(int index) noexcept {
  if (index != kStagesParam) return ZPKitFilter::getParam(index);
  RenderGuard guard;
  const auto* kit = static_cast<const dsp::Phaser*>(kitInRender());
  return kit ? float(kit->stageCount()) : 0.0f;
}

// Goes through getParam, so it gives 0 when there is no kit.
int ZPFilterPhaser::stageCount() { return int(getParam(kStagesParam)); }

int ZPFilterPhaser::setStageCount(int count) {
  const int status = withKit(
      [count](dsp::EffectKit& kit) { return static_cast<dsp::Phaser&>(kit).setStageCount(count); });
  setStatus(status);
  return status;
}

int ZPFilterPhaser::applyMapping(int index, int knob) noexcept {
  if (index != kStagesParam) return ZPKitFilter::applyMapping(index, knob);
  const Record r = record(index);
  const int count = int(mapKnob(knob, r.min, r.centre, r.max, true));
  RenderGuard guard;
  auto* kit = static_cast<dsp::Phaser*>(kitInRender());
  // A knob step that lands on the current count changes nothing and reports 0.
  if (!kit || count == kit->stageCount()) return 0;
  setStatus(kit->setStageCount(count));
  if (r.max == r.min) return 0;
  // The result is the count's place in the record's range in thousandths: 4 stages in 1..10 give 3
  // / 9 * 1000, cut to 333. The count is read back from the kit, so a refused one reports the
  // place of the count kept.
  return static_cast<int>((float(kit->stageCount()) - r.min) / (r.max - r.min) * 1000.0f);
}

void ZPFilterPhaser::paramChanged(int index, float value, float min, float max) {
  if (index != kStagesParam) {
    ZPKitFilter::paramChanged(index, value, min, max);
    return;
  }
  // Converting NaN or infinity to int is undefined, so such a value is dropped, though the range
  // below is still stored. A fraction is cut off: 4.9 sets 4 stages.
  if (std::isfinite(value)) setStageCount(static_cast<int>(value));
  setRecordRange(index, min, max);
  if (isClone()) return;
  if (FilterPane* pane = paneControls())
    for (const FilterPane::Group& g : pane->groups)
      if (g.param == kStagesParam) g.label->setText(QString::number(stageCount()));
}

QWidget* ZPFilterPhaser::makePane(FilterPane& pane) {
  // The last pair starts at 1, so the slider does not offer 0 stages, which the kit accepts from
  // setStageCount or the XML.
  static constexpr float kRanges[9][2] = {{0, 1},       {0, 20}, {0, 0.9999f}, {0, 1}, {0, 1},
                                          {0, 0.9999f}, {0, 1},  {0, 1},       {1, 10}};
  return makeOscillatorPane<Ui::phaser_settings_pane>(pane, kRanges);
}

void ZPFilterPhaser::refreshAfterUseBpm() {
  // The base's refresh runs first, so that the integer mode set afterwards is what the stages
  // slider ends with.
  ZPKitFilter::refreshAfterUseBpm();
  if (FilterPane* pane = paneControls())
    for (const FilterPane::Group& g : pane->groups)
      if (g.param == kStagesParam) g.slider->setIntegerMode(true);
}

void ZPFilterPhaser::fillPaneExtras(FilterPane& pane) {
  for (const FilterPane::Group& g : pane.groups) {
    if (g.param != kStagesParam) continue;
    g.slider->setIntegerMode(true);
    g.label->setText(QString::number(stageCount()));
  }
}

void ZPFilterPhaser::saveAttributes(QDomElement& element) {
  element.setAttribute(QStringLiteral("number-of-stages"), stageCount());
}

bool ZPFilterPhaser::loadAttributes(QDomElement& element) {
  int count = 0;
  // A missing attribute keeps the current count; one outside the kit's range is refused and shows
  // in the status.
  if (readInt(element, QStringLiteral("number-of-stages"), &count)) setStageCount(count);
  return true;
}

}  // namespace dj::audio
