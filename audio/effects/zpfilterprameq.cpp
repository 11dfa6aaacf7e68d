/*
 * Wraps one parametric EQ kit and draws its response in the editor. The EQ type governs the rest:
 * through usesParam it decides which sliders are enabled and which parameters are read from and
 * written to XML. Changes of a parameter or of the type from the editor reach the kit first, and
 * then updateGraph samples the new curve. Only the source filter writes to the pane; its clones
 * take the same changes without drawing.
 */
#include "audio/effects/zpfilterprameq.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "effecteditor/widgets/equalizergraphwidget.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "ui_parameq_settings_pane.h"

#include "platform/dsp/parametriceq.h"

namespace dj::audio {

namespace {

const ZPKitFilter::Record kParamEqTable[] = {
    {0, 20.0f, 1000.0f, 20000.0f, false, false},
    {1, 0.1f, 12.0f, 24.0f, false, false},
    {2, -24.0f, 0.0f, 24.0f, false, false},
};

// Per EQ type: uses FC, uses Q, uses gain.
struct Usage {
  int type;
  bool fc, q, gain;
};
// Rows are found by position, not by their type field, so they must stand in type order. Row 5,
// for example, uses FC and gain but not Q, so its Q slider is disabled.
constexpr Usage kUsage[dsp::ParametricEq::kTypes] = {
    {0, true, false, false}, {1, true, true, false},  {2, true, false, false},
    {3, true, true, false},  {4, true, true, false},  {5, true, false, true},
    {6, true, true, true},   {7, true, false, true},  {8, true, true, true},
    {9, true, true, true},   {10, true, true, false}, {11, true, false, false},
    {12, true, true, false},
};

// The cast holds because the constructor gives the base ParametricEq::make to create the kit with.
dsp::ParametricEq* eqOf(dsp::EffectKit& kit) { return static_cast<dsp::ParametricEq*>(&kit); }

}  // namespace

ZPFilterPramEQ::ZPFilterPramEQ(float sampleRate, int channels)
    : ZPKitFilter(sampleRate, channels, kParamEqTable, &dsp::ParametricEq::make) {}

ZPFilterPramEQ::~ZPFilterPramEQ() = default;

ZPFilterBase* ZPFilterPramEQ::clone() {
  auto* copy = new ZPFilterPramEQ(sampleRate(), channelCount());
  copy->cloneFrom(*this);
  return copy;
}

bool ZPFilterPramEQ::usesParam(int type, int index) {
  if (type < 0 || type >= dsp::ParametricEq::kTypes) return false;
  const Usage& u = kUsage[type];
  switch (index) {
    case 0:
      return u.fc;
    case 1:
      return u.q;
    case 2:
      return u.gain;
    default:
      return false;
  }
}

int ZPFilterPramEQ::setParam(int index, float value) noexcept {
  // The graph follows from the control side (updateGraph); the mixing
  // thread only sets the value.
  return ZPKitFilter::setParam(index, value);
}

int ZPFilterPramEQ::eqType() {
  const int type = withKit([](dsp::EffectKit& kit) { return eqOf(kit)->getType(); });
  // Without a kit the default type stands in, so the status code is not taken for a type by the
  // combo box or the XML.
  return type == dsp::kKitNoInstance ? dsp::ParametricEq::kDefaultType : type;
}

int ZPFilterPramEQ::setEqType(int type) {
  const int status = withKit([type](dsp::EffectKit& kit) { return eqOf(kit)->setType(type); });
  setStatus(status);
  return status;
}

bool ZPFilterPramEQ::noiseAddition() {
  return withKit([](dsp::EffectKit& kit) { return int(eqOf(kit)->getNoiseAddition()); }) == 1;
}

double ZPFilterPramEQ::response(double frequency) {
  // The level leaves the lambda through this variable, because withKit's own result is a status.
  // Without a kit it stays 0, which draws a flat line.
  double value = 0.0;
  withKit([&](dsp::EffectKit& kit) {
    value = eqOf(kit)->response(frequency);
    return int(dsp::kKitOk);
  });
  return value;
}

namespace {
// The graph's floor: gains below -120 dB (and non-finite levels) show as -120 dB.
constexpr double kCurveFloorDb = 120.0;
}  // namespace

QVector<QPointF> ZPFilterPramEQ::responseCurve() {
  QVector<QPointF> curve;
  const double half = sampleRate() / 2.0;
  // At 48000 Hz this takes 2400 points, from 1 to 23991 Hz, and each one is a separate call into
  // the kit.
  for (double f = 1.0; f < half; f += 10.0) {
    const double level = response(f);
    // std::clamp brings infinities to the limits but passes NaN through, hence the separate test.
    // Levels are attenuations, so the value used for NaN, +120, is the gain's floor and not a
    // boost.
    curve << QPointF(
        f, std::isnan(level) ? kCurveFloorDb : std::clamp(level, -kCurveFloorDb, kCurveFloorDb));
  }
  return curve;
}

void ZPFilterPramEQ::updateGraph() {
  // Only the source writes into its pane; its copies compute no curve.
  if (isClone()) return;
  FilterPane* pane = paneControls();
  if (!pane) return;
  const QVector<QPointF> curve = responseCurve();
  QPainterPath path;
  // A QPainterPath starts at (0, 0); without this move the curve would begin with a line from the
  // origin.
  if (!curve.isEmpty()) path.moveTo(curve.first());
  for (const QPointF& point : curve) path.lineTo(point);
  static_cast<Ui::parameq_settings_pane*>(pane->form.get())
      ->_graphWidget->setResponse(path, getParam(0));
}

QWidget* ZPFilterPramEQ::createEditorWidget(QWidget* parent) {
  // This must be read before the base call, which makes the pane. A pane that already exists has
  // its graph kept up to date by paramChanged and receiveEQTypeChanged.
  const bool built = paneControls() != nullptr;
  QWidget* widget = ZPKitFilter::createEditorWidget(parent);
  if (!built) updateGraph();
  return widget;
}

QWidget* ZPFilterPramEQ::makePane(FilterPane& pane) {
  auto form = std::make_shared<Ui::parameq_settings_pane>();
  auto* widget = new QWidget;
  form->setupUi(widget);
  pane.enabled = form->_filterEnabledGroupBox;
  pane.reset = form->_resetFilterPushButton;
  pane.groups = {
      {0, 20.0f, 20000.0f, form->_param1HorizontalSlider, form->_param1ValueLabel,
       form->_param1UIDComboBox},
      {1, 0.1f, 24.0f, form->_param2HorizontalSlider, form->_param2ValueLabel,
       form->_param2UIDComboBox},
      {2, -24.0f, 24.0f, form->_param3HorizontalSlider, form->_param3ValueLabel,
       form->_param3UIDComboBox},
  };
  pane.form = form;
  return widget;
}

void ZPFilterPramEQ::fillPaneExtras(FilterPane& pane) {
  auto* form = static_cast<Ui::parameq_settings_pane*>(pane.form.get());
  const int type = eqType();
  // The box's entries must stand in the order of the kit's type numbers, since
  // receiveEQTypeChanged passes the index on as the type.
  form->_eqTypeComboBox->setCurrentIndex(type);
  form->_enableNosieAdditionCheckBox->setChecked(noiseAddition());
  // A parameter the type does not use keeps its value; its group waits.
  for (const FilterPane::Group& g : pane.groups) {
    // The label is replaced only for unused parameters; the others keep the text they already
    // have.
    const bool used = usesParam(type, g.param);
    g.slider->setEnabled(used);
    if (!used) g.label->setText(QStringLiteral("N/A"));
  }
}

void ZPFilterPramEQ::connectPaneExtras(FilterPane& pane) {
  auto* form = static_cast<Ui::parameq_settings_pane*>(pane.form.get());
  connect(form->_eqTypeComboBox, &QComboBox::currentIndexChanged, this,
          &ZPFilterPramEQ::receiveEQTypeChanged);
  connect(form->_enableNosieAdditionCheckBox, &QCheckBox::toggled, this,
          &ZPFilterPramEQ::receiveNosieAdditionChanged);
}

void ZPFilterPramEQ::paramChanged(int index, float value, float min, float max) {
  ZPKitFilter::paramChanged(index, value, min, max);
  // Drawn after the base has handled the change, so that the curve is taken with the new value.
  updateGraph();
}

QString ZPFilterPramEQ::paramElementName(int index) const {
  switch (index) {
    case 0:
      return QStringLiteral("paramFC");
    case 1:
      return QStringLiteral("paramQ");
    default:
      return QStringLiteral("paramGain");
  }
}

bool ZPFilterPramEQ::paramInXml(int index) const {
  // The answer depends on the type the kit has at the moment of the call, so the type must be set
  // before parameters are read. The const_cast is needed because eqType goes through withKit and
  // is not const.
  return usesParam(const_cast<ZPFilterPramEQ*>(this)->eqType(), index);
}

void ZPFilterPramEQ::saveAttributes(QDomElement& element) {
  element.setAttribute(QStringLiteral("eq-type"), eqType());
  element.setAttribute(QStringLiteral("noise-addition"), noiseAddition() ? 1 : 0);
}

bool ZPFilterPramEQ::loadAttributes(QDomElement& element) {
  int noise = 0;
  // Noise addition is applied before the type is checked, so it takes effect even when the type is
  // missing or bad and the method returns false.
  if (readInt(element, QStringLiteral("noise-addition"), &noise))
    withKit([noise](dsp::EffectKit& kit) { return eqOf(kit)->setNoiseAddition(noise != 0); });
  int type = 0;
  // Without a type, or with one outside the table, the kit keeps its type
  // and no parameter element is read.
  if (!readInt(element, QStringLiteral("eq-type"), &type)) return false;
  if (type < 0 || type >= dsp::ParametricEq::kTypes) return false;
  // Set before returning true, so that paramInXml picks the parameter elements by the new type and
  // not by the old one.
  setEqType(type);
  return true;
}

void ZPFilterPramEQ::receiveEQTypeChanged(int type) {
  // Qt sends -1 when the box has no current entry.
  if (type == -1) return;
  setEqType(type);
  // The whole pane is filled again because the new type may use a parameter whose label says N/A.
  // Going from type 5 to type 6, for example, brings Q back into use.
  if (!isClone()) fillPane();
  updateGraph();
}

// The kit's answer is not stored as the status, and the graph is not drawn again.
void ZPFilterPramEQ::receiveNosieAdditionChanged(bool on) {
  withKit([on](dsp::EffectKit& kit) { return eqOf(kit)->setNoiseAddition(on); });
}

}  // namespace dj::audio
