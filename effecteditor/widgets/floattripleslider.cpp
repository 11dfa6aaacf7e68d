/*
 * Keeps a value between two limit handles and turns the moves of the three handles into reports
 * for the owner. A limit's floatValueChanged ends in limitMoved, which records a bit in m_changed
 * and rechecks the value through setLimitCursorValue; the value handle comes in through
 * setPopUpVal and a typed value through setCursorValue. Correcting the value moves its handle,
 * which calls back into setPopUpVal, so the order in which m_lastValue and m_changed are set
 * decides what is reported. Until the first setRangeAndValues ends, limit moves collect their bits
 * without a report.
 */
#include "effecteditor/widgets/floattripleslider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/effecteditorstyles.h"
#include "effecteditor/widgets/singlepopup.h"
#include "ui_floattripleslider.h"

namespace {

const QString kMin = QStringLiteral("Min");
const QString kMax = QStringLiteral("Max");
// SinglePopUp::showFor compares the label with this exact text to route a typed number to
// setCursorValue, so both spellings must stay equal.
const QString kCenter = QStringLiteral("Center");

}  // namespace

FloatTripleSlider::FloatTripleSlider(QWidget* parent)
    : QWidget(parent), m_form(std::make_unique<Ui::FloatTripleSlider>()) {
  m_form->setupUi(this);
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_form->_valFloatSlider->setLimitsEnabled(true);
  m_popUp = SinglePopUp::shared();
  m_popUpHost = m_popUp ? m_popUp->parentWidget() : nullptr;
  // With no host window there is no pop-up and the sliders work alone. The value handle is not
  // wired to updateVal: its number arrives through signalChangeThePopUp, after setPopUpVal has
  // held it between the limits.
  if (m_popUp) {
    connect(this, &FloatTripleSlider::signalChangeThePopUp, m_popUp, &SinglePopUp::updateCursor);
    connect(m_form->_minFloatSlider, &CustomSlider::floatValueChanged, m_popUp,
            &SinglePopUp::updateVal);
    connect(m_form->_maxFloatSlider, &CustomSlider::floatValueChanged, m_popUp,
            &SinglePopUp::updateVal);
  }
  connect(this, &FloatTripleSlider::updateValLimit, m_form->_valFloatSlider,
          &CustomSlider::setLimit);
  const QString sheet = QString::fromLatin1(dj::audio::styles::kTripleSliderPart);
  for (CustomSlider* s :
       {m_form->_minFloatSlider, m_form->_maxFloatSlider, m_form->_valFloatSlider}) {
    // Set before the setPopUp slots are connected below, so this first range change cannot reach
    // them.
    s->setRange(0, 10000);
    s->setStyleSheet(sheet);
  }
  connect(m_form->_minFloatSlider, &CustomSlider::floatValueChanged, this,
          &FloatTripleSlider::setPopUpMin);
  connect(m_form->_maxFloatSlider, &CustomSlider::floatValueChanged, this,
          &FloatTripleSlider::setPopUpMax);
  connect(m_form->_valFloatSlider, &CustomSlider::floatValueChanged, this,
          &FloatTripleSlider::setPopUpVal);
  // These ids are the cases popUpOn switches on.
  m_mapper.setMapping(m_form->_minFloatSlider, 0);
  m_mapper.setMapping(m_form->_maxFloatSlider, 1);
  m_mapper.setMapping(m_form->_valFloatSlider, 2);
  for (CustomSlider* s :
       {m_form->_minFloatSlider, m_form->_maxFloatSlider, m_form->_valFloatSlider})
    connect(s, &QSlider::sliderPressed, &m_mapper, qOverload<>(&QSignalMapper::map));
  connect(&m_mapper, &QSignalMapper::mappedInt, this, &FloatTripleSlider::popUpOn);
}

// Defined here because unique_ptr needs the complete Ui class to delete it, and the header only
// declares that class.
FloatTripleSlider::~FloatTripleSlider() = default;

CustomSlider* FloatTripleSlider::minimumSlider() const { return m_form->_minFloatSlider; }
CustomSlider* FloatTripleSlider::valueSlider() const { return m_form->_valFloatSlider; }
CustomSlider* FloatTripleSlider::maximumSlider() const { return m_form->_maxFloatSlider; }
float FloatTripleSlider::value() const { return m_form->_valFloatSlider->floatValue(); }
float FloatTripleSlider::minimumValue() const { return m_form->_minFloatSlider->floatValue(); }
float FloatTripleSlider::maximumValue() const { return m_form->_maxFloatSlider->floatValue(); }

void FloatTripleSlider::setRangeAndValues(float rangeLow, float rangeHigh, float minimum,
                                          float maximum, float value) {
  CustomSlider* sliders[] = {m_form->_minFloatSlider, m_form->_maxFloatSlider,
                             m_form->_valFloatSlider};
  // In integer mode one step is one unit: a range of 0 to 12 gives steps 0 to 12. Infinite and NaN
  // bounds are kept out, since converting them to int is undefined.
  if (m_integerMode && std::isfinite(rangeLow) && std::isfinite(rangeHigh)) {
    for (CustomSlider* s : sliders) s->setRange(int(rangeLow), int(rangeHigh));
  }
  for (CustomSlider* s : sliders) s->setFloatRange(rangeLow, rangeHigh);
  // The limits go before the value, because setPopUpVal holds an arriving value between the limits
  // that stand at that moment.
  m_form->_minFloatSlider->setNewValue(minimum);
  m_form->_maxFloatSlider->setNewValue(maximum);
  m_form->_valFloatSlider->setNewValue(value);
  m_quiet = false;
}

void FloatTripleSlider::setIntegerMode(bool on) {
  m_integerMode = on;
  CustomSlider* sliders[] = {m_form->_minFloatSlider, m_form->_maxFloatSlider,
                             m_form->_valFloatSlider};
  if (on) {
    CustomSlider* v = m_form->_valFloatSlider;
    if (v->minimum() != int(v->floatMinimum()) || v->maximum() != int(v->floatMaximum())) {
      // The numbers are read before setRange, which bounds each handle to the new steps: with a
      // range of 0 to 100, a handle at step 5000 would land on 100. Fractions are cut toward zero,
      // so 12.7 becomes 12.
      const float minimum = std::trunc(m_form->_minFloatSlider->floatValue());
      const float maximum = std::trunc(m_form->_maxFloatSlider->floatValue());
      const float value = std::trunc(v->floatValue());
      const int low = int(v->floatMinimum());
      const int high = int(v->floatMaximum());
      for (CustomSlider* s : sliders) s->setRange(low, high);
      m_form->_minFloatSlider->setNewValue(minimum);
      m_form->_maxFloatSlider->setNewValue(maximum);
      v->setNewValue(value);
    }
    for (CustomSlider* s : sliders) {
      s->setIntegerValues(true);
      s->setPageStep(1);
    }
  } else {
    for (CustomSlider* s : sliders) {
      s->setIntegerValues(false);
      s->setRange(0, 10000);
      s->setPageStep(10);
    }
  }
}

void FloatTripleSlider::setLimitsEnabled(bool enabled) {
  m_form->_minFloatSlider->setEnabled(enabled);
  m_form->_maxFloatSlider->setEnabled(enabled);
}

// The limits may cross, and std::clamp is undefined for a low bound above the high one. With a
// minimum of 8 and a maximum of 3, 10 becomes 8, 1 becomes 3 and 5 stays.
float FloatTripleSlider::clamped(float value) const {
  const float m = m_form->_minFloatSlider->floatValue();
  const float M = m_form->_maxFloatSlider->floatValue();
  if (M >= m) return std::clamp(value, m, M);
  if (value > m) return m;
  if (value < M) return M;
  return value;
}

bool FloatTripleSlider::anyHeld() const {
  return m_form->_minFloatSlider->isSliderDown() || m_form->_maxFloatSlider->isSliderDown() ||
         m_form->_valFloatSlider->isSliderDown();
}

void FloatTripleSlider::setPopUpVal(float value) {
  CustomSlider* slider = m_form->_valFloatSlider;
  const float held = clamped(value);
  if (held != value) {
    // The value handle reports the held value through here again.
    slider->setNewValue(held);
    return;
  }
  if (value != m_lastValue && !m_quiet) {
    m_changed |= ValueChanged;
    emit signalChangeValue(value, minimumValue(), maximumValue(), m_changed);
    m_changed = 0;
  }
  // While a limit is dragged the pop-up belongs to that limit, so the value must not overwrite its
  // number.
  if (m_form->_minFloatSlider->isSliderDown() || m_form->_maxFloatSlider->isSliderDown() ||
      value == m_lastValue)
    return;
  emit signalChangeThePopUp(value, minimumValue(), maximumValue());
  m_lastValue = value;
  offerPopUp(slider, kCenter, value);
}

void FloatTripleSlider::limitMoved(CustomSlider* slider, float value, float& last, int bit,
                                   const char* label) {
  // A press without a move arrives here with an unchanged number: it reports nothing and only
  // offers the pop-up.
  if (value != last) {
    last = value;
    m_changed |= bit;
    // Can push the value along: with a value of 4, dragging the minimum from 2 to 6 moves the
    // value to 6, and setPopUpVal sends one report with bits 1 and 2 set, so 3.
    setLimitCursorValue(m_form->_valFloatSlider->floatValue());
    emit updateValLimit(float(m_form->_minFloatSlider->value()),
                        float(m_form->_maxFloatSlider->value()), minimumValue(), maximumValue());
  }
  offerPopUp(slider, QString::fromLatin1(label), value);
}

void FloatTripleSlider::setPopUpMin(float value) {
  limitMoved(m_form->_minFloatSlider, value, m_lastMinimum, MinimumChanged, "Min");
}

void FloatTripleSlider::setPopUpMax(float value) {
  limitMoved(m_form->_maxFloatSlider, value, m_lastMaximum, MaximumChanged, "Max");
}

void FloatTripleSlider::offerPopUp(CustomSlider* slider, const QString& label, float value) {
  if (!m_popUp) return;
  // Placed on each call, so a pop-up already showing follows its handle although showFor is not
  // called again.
  placePopUp(slider, value);
  if (m_popUp->isVisible() && m_popUpLabel == label) return;
  if (m_quiet || !anyHeld()) return;
  m_popUpLabel = label;
  m_popUp->showFor(slider, this, label, value, m_integerMode);
  m_popUp->raise();
}

void FloatTripleSlider::popUpOn(int slider) {
  switch (slider) {
    case 0:
      setPopUpMin(m_form->_minFloatSlider->floatValue());
      break;
    case 1:
      setPopUpMax(m_form->_maxFloatSlider->floatValue());
      break;
    case 2:
      // Goes straight to offerPopUp, since setPopUpVal returns early for a value equal to
      // m_lastValue and a plain press would show nothing.
      offerPopUp(m_form->_valFloatSlider, kCenter, value());
      break;
    default:
      break;
  }
}

void FloatTripleSlider::setLimitCursorValue(float value) {
  // The value before holding is remembered first, so that setPopUpVal sees the held one as a
  // change and reports it.
  m_lastValue = value;
  const float held = clamped(value);
  if (held != value) {
    // The move reports through setPopUpVal, with the limit's bit.
    m_form->_valFloatSlider->setNewValue(held);
    return;
  }
  if (m_quiet) return;  // the bits stay for the first report after filling
  emit signalChangeValue(value, minimumValue(), maximumValue(), m_changed);
  m_changed &= ~(MinimumChanged | MaximumChanged);
}

void FloatTripleSlider::setCursorValue(float value) {
  // NaN compares unequal to everything, so it would pass the check against m_lastValue and be
  // reported.
  if (std::isnan(value)) return;
  value = clamped(value);
  if (value == m_lastValue) return;
  m_changed |= ValueChanged;
  // Remembered and reported before the handle moves: when the handle then reports this same
  // number, setPopUpVal finds it equal to m_lastValue and stays silent. With limits 2 and 8, a
  // typed 9 goes out once, as 8.
  m_lastValue = value;
  emit signalChangeValue(value, minimumValue(), maximumValue(), m_changed);
  m_changed = 0;
  m_form->_valFloatSlider->setNewValue(value);
}

void FloatTripleSlider::placePopUp(CustomSlider* slider, float value) {
  if (!m_popUp || !m_popUpHost) return;
  // The pop-up is a child of the host, so move() needs host coordinates.
  const QPoint p = m_popUpHost->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
  const float low = slider->floatMinimum();
  const float high = slider->floatMaximum();
  // For a range of 0 to 10, a value of 5, a width of 200 and p.x() of 30, x is 100 + 30 - 20 =
  // 110. An empty range would divide by zero and takes the left end.
  const int x =
      low == high
          ? p.x() - 20
          : int((value - low) * float(slider->width()) / (high - low) + float(p.x()) - 20.0f);
  m_popUp->move(x, p.y() - m_popUp->height());
}

void FloatTripleSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // WA_OpaquePaintEvent leaves the background to this function, so the whole area is filled first.
  painter.fillRect(rect(), QColor(0x59, 0x59, 0x59));
  const CustomSlider* low = m_form->_minFloatSlider;
  const CustomSlider* high = m_form->_maxFloatSlider;
  // Steps become pixels: 2500 of 10000 on a width of 200 gives 50.
  const int a =
      QStyle::sliderPositionFromValue(low->minimum(), low->maximum(), low->value(), width(), false);
  const int b = QStyle::sliderPositionFromValue(high->minimum(), high->maximum(), high->value(),
                                                width(), false);
  const QColor band = a > b ? QColor(142, 229, 183) : QColor(144, 238, 144);
  // Crossed limits swap the ends and change the colour. A QRect made from two points includes
  // both, hence height() - 1.
  painter.fillRect(QRect(QPoint(std::min(a, b), 0), QPoint(std::max(a, b), height() - 1)), band);
}
