#pragma once

#include <QSlider>

// A horizontal slider over a float range: the integer positions map
// linearly onto the float range, and a value set with setNewValue is kept
// exactly (not rounded to a position). With limits enabled the position
// stays between two limit positions, whose values are reported exactly.
// One of the three sliders of a FloatTripleSlider.
class CustomSlider : public QSlider {
  Q_OBJECT
 public:
  explicit CustomSlider(QWidget* parent = nullptr);

  bool limitsEnabled() const { return m_limitsEnabled; }
  void setLimitsEnabled(bool enabled) { m_limitsEnabled = enabled; }
  bool integerValues() const { return m_integerValues; }
  void setIntegerValues(bool on) { m_integerValues = on; }
  float floatValue() const { return m_floatValue; }
  float floatMinimum() const { return m_floatMinimum; }
  float floatMaximum() const { return m_floatMaximum; }
  float lowerLimitPosition() const { return m_lowerLimitPosition; }
  float upperLimitPosition() const { return m_upperLimitPosition; }

 signals:
  void floatValueChanged(float value);

 public slots:
  // Clamps a finite value into the float range and moves there; NaN is
  // ignored.
  void setNewValue(float value);
  // Every integer value change.
  void newValue(int position);
  // Orders the two ends; non-finite ends are ignored.
  void setFloatRange(float a, float b);
  void setLimit(float positionA, float positionB, float valueA, float valueB);

 protected:
  void sliderChange(SliderChange change) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  float valueAt(float position) const;

  bool m_limitsEnabled = false;
  bool m_integerValues = false;
  float m_floatValue;
  float m_position;
  float m_floatMinimum;
  float m_floatMaximum;
  float m_lowerLimitPosition;
  float m_upperLimitPosition;
  float m_lowerLimitValue;
  float m_upperLimitValue;
  bool m_internalMove = false;
};
