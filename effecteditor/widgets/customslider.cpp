/*
 * Keeps a float value beside QSlider's integer position. setNewValue turns a value into a
 * position, while newValue receives the position changes and either keeps the value just set or
 * works one out with valueAt. m_internalMove tells the two cases apart. Enabled limits are applied
 * both in sliderChange and in newValue, which send a position outside them to the nearer limit.
 */
#include "effecteditor/widgets/customslider.h"

#include <QMouseEvent>
#include <algorithm>
#include <cmath>

CustomSlider::CustomSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent),
      m_floatValue(float(value())),
      m_position(float(value())),
      m_floatMinimum(float(minimum())),
      m_floatMaximum(float(maximum())),
      m_lowerLimitPosition(float(minimum())),
      m_upperLimitPosition(float(maximum())),
      m_lowerLimitValue(float(minimum())),
      m_upperLimitValue(float(maximum())) {
  connect(this, &QSlider::valueChanged, this, &CustomSlider::newValue);
}

// With positions 0 to 99 and a float range of -12 to 12, position 33 gives 33 * 24 / 99 - 12 = -4.
// Equal end positions would divide by zero, so they give the minimum.
float CustomSlider::valueAt(float position) const {
  if (maximum() == minimum()) return m_floatMinimum;
  return (position - float(minimum())) * (m_floatMaximum - m_floatMinimum) /
             float(maximum() - minimum()) +
         m_floatMinimum;
}

void CustomSlider::setNewValue(float value) {
  if (std::isnan(value)) return;
  // Halves round up: 2.5 becomes 3 and -2.5 becomes -2.
  if (m_integerValues) value = std::floor(value + 0.5f);
  value = std::clamp(value, m_floatMinimum, m_floatMaximum);
  // On positions 0 to 99 over a range of 0 to 1, 0.25 falls on 24.75 and goes to position 25,
  // while m_floatValue stays 0.25. A range of no width would divide by zero.
  const float position = m_floatMaximum == m_floatMinimum
                             ? float(minimum())
                             : std::floor(float(minimum()) +
                                          float(maximum() - minimum()) * (value - m_floatMinimum) /
                                              (m_floatMaximum - m_floatMinimum) +
                                          0.5f);
  m_position = position;
  m_floatValue = value;
  // QSlider emits nothing for an unchanged position, so a value change smaller than one step has
  // to be reported here.
  if (this->value() == int(position)) {
    emit floatValueChanged(value);
    return;
  }
  // The position change comes back through newValue, which keeps the exact
  // value; a change refused by the range or the limits leaves no mark.
  m_internalMove = true;
  setValue(int(position));
  m_internalMove = false;
}

void CustomSlider::newValue(int position) {
  if (m_limitsEnabled &&
      (float(position) < m_lowerLimitPosition || float(position) > m_upperLimitPosition)) {
    // The corrected position comes back here and reports the limit's value.
    m_internalMove = false;
    setValue(
        int(float(position) < m_lowerLimitPosition ? m_lowerLimitPosition : m_upperLimitPosition));
    return;
  }
  m_position = float(position);
  if (m_internalMove) {
    m_internalMove = false;
  } else {
    m_floatValue = valueAt(float(position));
    if (m_limitsEnabled && float(position) == m_lowerLimitPosition)
      m_floatValue = m_lowerLimitValue;
    else if (m_limitsEnabled && float(position) == m_upperLimitPosition)
      m_floatValue = m_upperLimitValue;
  }
  // The parent paints the band behind the handles, so it has to repaint when one moves.
  if (parentWidget()) parentWidget()->update();
  emit floatValueChanged(m_floatValue);
}

// The value drops to the new minimum without moving the handle or emitting a signal, so set the
// value again afterwards.
void CustomSlider::setFloatRange(float a, float b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return;
  m_floatMinimum = std::min(a, b);
  m_floatMaximum = std::max(a, b);
  m_floatValue = m_floatMinimum;
}

// Positions and values are sorted separately, so 80, 20 with 5, 1 gives position 20 the value 1
// and position 80 the value 5. The present position isn't checked until its next change.
void CustomSlider::setLimit(float positionA, float positionB, float valueA, float valueB) {
  if (std::isnan(positionA) || std::isnan(positionB) || std::isnan(valueA) || std::isnan(valueB))
    return;
  m_lowerLimitPosition = std::min(positionA, positionB);
  m_upperLimitPosition = std::max(positionA, positionB);
  m_lowerLimitValue = std::min(valueA, valueB);
  m_upperLimitValue = std::max(valueA, valueB);
  update();
}

// QSlider calls this before it emits valueChanged. The nested setValue comes back here with the
// limit's position and passes on to the base class.
void CustomSlider::sliderChange(SliderChange change) {
  if (m_limitsEnabled && change == SliderValueChange) {
    if (float(value()) < m_lowerLimitPosition) {
      setValue(int(m_lowerLimitPosition));
      return;
    }
    if (float(value()) > m_upperLimitPosition) {
      setValue(int(m_upperLimitPosition));
      return;
    }
  }
  QSlider::sliderChange(change);
}

void CustomSlider::mouseMoveEvent(QMouseEvent* event) {
  // Dragged onto an end, the slider reports that end's value exactly.
  if (isSliderDown()) {
    const float low = m_limitsEnabled ? m_lowerLimitPosition : float(minimum());
    const float high = m_limitsEnabled ? m_upperLimitPosition : float(maximum());
    const float at = float(value());
    // Needed because an end position can hold another value: 0.998 on a range of 0 to 1 also sits
    // at position 99, and dragging there emits no valueChanged.
    if (at == low || at == high) {
      const bool lowEnd = at == low;
      m_floatValue = m_limitsEnabled ? (lowEnd ? m_lowerLimitValue : m_upperLimitValue)
                                     : (lowEnd ? m_floatMinimum : m_floatMaximum);
      emit floatValueChanged(m_floatValue);
    }
  }
  QSlider::mouseMoveEvent(event);
}
