/*
 * Wraps the bit crusher kit as a filter with three slider rows and a check box. The base class
 * handles the sliders through the groups listed in makePane; the overflow switch has no group, so
 * it is filled and connected separately through the pane's extras.
 */
#include "audio/effects/zpfilterbitcrush.h"

#include <QCheckBox>

#include "platform/dsp/bitcrush.h"
#include "ui_bitcrush_settings_pane.h"

namespace dj::audio {

namespace {

// Each record gives index, minimum, knob centre and maximum. By mapKnob's curve the threshold at
// knob 250 is -96 + 144 * 0.5 = -24 dB.
const ZPKitFilter::Record kBitCrushTable[] = {
    {0, 1.0f, 8.0f, 16.0f, false, false},    // bit depth
    {1, 1.0f, 5.0f, 10.0f, false, false},    // downsample factor
    {2, -96.0f, 48.0f, 0.0f, false, false},  // clipping threshold, dB
    {3, 0.0f, 1.0f, 1.0f, false, false},     // overflow
};

}  // namespace

ZPFilterBitCrush::ZPFilterBitCrush(float sampleRate, int channels)
    : ZPKitFilter(sampleRate, channels, kBitCrushTable, &dsp::BitCrush::make) {}

ZPFilterBitCrush::~ZPFilterBitCrush() = default;

ZPFilterBase* ZPFilterBitCrush::clone() {
  auto* copy = new ZPFilterBitCrush(sampleRate(), channelCount());
  copy->cloneFrom(*this);
  return copy;
}

QWidget* ZPFilterBitCrush::makePane(FilterPane& pane) {
  auto form = std::make_shared<Ui::bitcrush_settings_pane>();
  auto* widget = new QWidget;
  form->setupUi(widget);
  pane.enabled = form->_filterEnabledGroupBox;
  pane.reset = form->_resetFilterPushButton;
  // These limits repeat the table's minimum and maximum, so a range changed in one place must be
  // changed in the other.
  pane.groups = {
      {dsp::BitCrush::Depth, 1.0f, 16.0f, form->_param1HorizontalSlider, form->_param1ValueLabel,
       form->_param1UIDComboBox},
      {dsp::BitCrush::Downsample, 1.0f, 10.0f, form->_param2HorizontalSlider,
       form->_param2ValueLabel, form->_param2UIDComboBox},
      {dsp::BitCrush::Threshold, -96.0f, 0.0f, form->_param3HorizontalSlider,
       form->_param3ValueLabel, form->_param3UIDComboBox},
  };
  pane.form = form;
  return widget;
}

void ZPFilterBitCrush::fillPaneExtras(FilterPane& pane) {
  // The cast relies on makePane having stored this same form type in pane.form.
  auto* form = static_cast<Ui::bitcrush_settings_pane*>(pane.form.get());
  form->_overflowCheckBox->setChecked(getParam(dsp::BitCrush::Overflow) != 0.0f);
}

void ZPFilterBitCrush::connectPaneExtras(FilterPane& pane) {
  auto* form = static_cast<Ui::bitcrush_settings_pane*>(pane.form.get());
  connect(form->_overflowCheckBox, &QCheckBox::toggled, this,
          qOverload<bool>(&ZPFilterBitCrush::receiveParam4Changed));
}

void ZPFilterBitCrush::receiveParam4Changed(bool checked) {
  // Any non-zero value counts as on, so a stored 0.5 stays 0.5 when the box is ticked. The
  // comparison also stops a box that merely shows the current value from writing it again.
  if (checked != (getParam(dsp::BitCrush::Overflow) != 0.0f))
    setParam(dsp::BitCrush::Overflow, checked ? 1.0f : 0.0f);
}

}  // namespace dj::audio
