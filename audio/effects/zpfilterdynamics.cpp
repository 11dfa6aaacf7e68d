/*
 * Puts a dynamics kit behind the common filter interface and adds what the parameter table cannot
 * hold: the operation mode, the channel link and the limiter option. Mode and link live in the
 * kit, not here, so the editor slots, the XML methods and the getters all go through withKit.
 * Audio takes the base's path unless the filter follows the limiter option and that option is off.
 * The mode also decides whether the pane's ratio group can be used.
 */
#include "audio/effects/zpfilterdynamics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <algorithm>

#include "audio/effects/limiteroption.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "platform/dsp/dynamics.h"
#include "ui_dynamics_settings_pane.h"

namespace dj::audio {

namespace {

// The threshold's knob curve runs from 0 dB down to -120 dB.
const ZPKitFilter::Record kDynamicsTable[] = {
    {0, 0.0f, -60.0f, -120.0f, false, false},      // threshold, dB
    {1, 1.0f, 50.0f, 100.0f, false, false},        // ratio
    {2, 0.00001f, 0.049995f, 0.1f, false, false},  // attack, s
    {3, 0.001f, 1.9995f, 4.0f, false, false},      // release, s
    {4, -80.0f, 0.0f, 80.0f, false, false},        // output gain, dB
    {5, 0.0f, 0.005f, 0.01f, false, false},        // look-ahead, s
};

// The cast holds because the constructor gives the base Dynamics::make to create the kit with.
dsp::Dynamics* dynamicsOf(dsp::EffectKit& kit) { return static_cast<dsp::Dynamics*>(&kit); }

}  // namespace

ZPFilterDynamics::ZPFilterDynamics(float sampleRate, int channels)
    : ZPKitFilter(sampleRate, channels, kDynamicsTable, &dsp::Dynamics::make) {
  withKit([](dsp::EffectKit& kit) { return dynamicsOf(kit)->setMode(dsp::Dynamics::Compressor); });
}

ZPFilterDynamics::~ZPFilterDynamics() = default;

ZPFilterBase* ZPFilterDynamics::clone() {
  auto* copy = new ZPFilterDynamics(sampleRate(), channelCount());
  copy->cloneFrom(*this);
  // This flag is a member of this class and is carried over here; without it the copy of a limiter
  // would go on processing while the option is off.
  copy->setFollowsLimiterOption(followsLimiterOption());
  return copy;
}

int ZPFilterDynamics::processStage(const float* const* in, float* const* out, int frames) noexcept {
  // A limiter with the option off leaves the block as it is (in place, as
  // the chain runs) and its kit untouched.
  if (m_followsLimiter.load(std::memory_order_relaxed) && !LimiterOption::isEnabled()) {
    // Channels processed in place share one pointer and need no copy; only separate buffers are
    // filled.
    for (int c = 0; c < channelCount(); ++c)
      if (in[c] != out[c])
        for (int f = 0; f < frames; ++f) out[c][f] = in[c][f];
    return status();
  }
  return ZPKitFilter::processStage(in, out, frames);
}

int ZPFilterDynamics::operationMode() {
  const int mode = withKit([](dsp::EffectKit& kit) { return dynamicsOf(kit)->getMode(); });
  // Without a kit the result is a status code, which must not reach the combo box or the XML as a
  // mode.
  return mode == dsp::kKitNoInstance ? int(dsp::Dynamics::Compressor) : mode;
}

int ZPFilterDynamics::setOperationMode(int mode) {
  const int status =
      withKit([mode](dsp::EffectKit& kit) { return dynamicsOf(kit)->setMode(mode); });
  setStatus(status);
  return status;
}

bool ZPFilterDynamics::channelLink() {
  return withKit([](dsp::EffectKit& kit) { return int(dynamicsOf(kit)->getChannelLink()); }) == 1;
}

// Unlike setOperationMode, this returns the kit's answer without storing it as the filter's
// status.
int ZPFilterDynamics::setChannelLink(bool linked) {
  return withKit([linked](dsp::EffectKit& kit) { return dynamicsOf(kit)->setChannelLink(linked); });
}

void ZPFilterDynamics::saveAttributes(QDomElement& element) {
  element.setAttribute(QStringLiteral("mode"), operationMode());
  element.setAttribute(QStringLiteral("channel-link"), channelLink() ? 1 : 0);
}

bool ZPFilterDynamics::loadAttributes(QDomElement& element) {
  int value = 0;
  // An attribute that cannot be read leaves the kit's value as it was.
  if (readInt(element, QStringLiteral("channel-link"), &value)) setChannelLink(value != 0);
  if (readInt(element, QStringLiteral("mode"), &value))
    m_refusedMode = setOperationMode(value) != dsp::kKitOk;
  return true;
}

void ZPFilterDynamics::loadFromXml(QDomElement& element) {
  m_refusedMode = false;
  ZPKitFilter::loadFromXml(element);
  // Loading goes on after a bad mode, and later steps may store a status of their own, so the
  // refusal is written last. A mode of 7 keeps the old mode, lets the loading finish and ends as
  // kKitOutOfRange.
  if (m_refusedMode) setStatus(dsp::kKitOutOfRange);
}

namespace {

// The ratio is out of play for the limiter (1) and the noise gate (3).
bool usesRatio(int mode) { return mode == 0 || mode == 2; }

// The ratio group by mode: disabled with "N/A", or its range, limits and
// value.
void showRatio(ZPKitFilter& filter, const FilterPane::Group& ratio, int mode) {
  const bool used = usesRatio(mode);
  ratio.slider->setEnabled(used);
  if (!used) {
    ratio.label->setText(QStringLiteral("N/A"));
    return;
  }
  // The label may still say N/A from another mode, so range, limits and value are all written
  // again. The limits go to the slider in rising order even if the record runs downwards: 80..20
  // is passed as 20, 80.
  const ZPKitFilter::Record r = filter.record(ratio.param);
  const float value = filter.getParam(ratio.param);
  ratio.slider->setRangeAndValues(ratio.low, ratio.high, std::min(r.min, r.max),
                                  std::max(r.min, r.max), value);
  ratio.label->setText(QString::number(double(value), 'f', 2));
}

}  // namespace

QWidget* ZPFilterDynamics::makePane(FilterPane& pane) {
  auto form = std::make_shared<Ui::dynamics_settings_pane>();
  auto* widget = new QWidget;
  form->setupUi(widget);
  pane.enabled = form->_filterEnabledGroupBox;
  pane.reset = form->_resetFilterPushButton;
  // The order matters, as showRatio is handed groups[1] as the ratio. Low and high follow the
  // knob's direction, so the threshold starts at 0 and ends at -120.
  pane.groups = {
      {0, 0.0f, -120.0f, form->_param1HorizontalSlider, form->_param1ValueLabel,
       form->_param1UIDComboBox},
      {1, 1.0f, 100.0f, form->_param2HorizontalSlider, form->_param2ValueLabel,
       form->_param2UIDComboBox},
      {2, 0.00001f, 0.1f, form->_param3HorizontalSlider, form->_param3ValueLabel,
       form->_param3UIDComboBox},
      {3, 0.001f, 4.0f, form->_param4HorizontalSlider, form->_param4ValueLabel,
       form->_param4UIDComboBox},
      {4, -80.0f, 80.0f, form->_param5HorizontalSlider, form->_param5ValueLabel,
       form->_param5UIDComboBox},
      {5, 0.0f, 0.01f, form->_param6HorizontalSlider, form->_param6ValueLabel,
       form->_param6UIDComboBox},
  };
  pane.form = form;
  return widget;
}

void ZPFilterDynamics::fillPaneExtras(FilterPane& pane) {
  auto* form = static_cast<Ui::dynamics_settings_pane*>(pane.form.get());
  const int mode = operationMode();
  // The box's entries must stand in the order of the mode numbers, since its index is used as the
  // mode both here and in receiveOperationModeChanged.
  form->_operationModeComboBox->setCurrentIndex(mode);
  form->_enableChannelLinkCheckBox->setChecked(channelLink());
  showRatio(*this, pane.groups[1], mode);
}

void ZPFilterDynamics::connectPaneExtras(FilterPane& pane) {
  auto* form = static_cast<Ui::dynamics_settings_pane*>(pane.form.get());
  connect(form->_operationModeComboBox, &QComboBox::currentIndexChanged, this,
          &ZPFilterDynamics::receiveOperationModeChanged);
  connect(form->_enableChannelLinkCheckBox, &QCheckBox::toggled, this,
          &ZPFilterDynamics::receiveChannelLinkChanged);
}

void ZPFilterDynamics::receiveOperationModeChanged(int mode) {
  // Qt sends -1 when the box has no current entry.
  if (mode == -1) return;
  // If the kit refuses the mode, the ratio group still follows the mode in force, because that is
  // asked for again below.
  setOperationMode(mode);
  // Only the source writes into the pane.
  if (!isClone())
    if (FilterPane* pane = paneControls()) showRatio(*this, pane->groups[1], operationMode());
}

void ZPFilterDynamics::receiveChannelLinkChanged(bool linked) { setChannelLink(linked); }

void ZPFilterDynamics::paramChanged(int index, float value, float min, float max) {
  ZPKitFilter::paramChanged(index, value, min, max);
  // Moving the ratio to 20, for example, replaces the table's centre of 50 with 20.
  setRecordCentre(index, value);
}

}  // namespace dj::audio
