#pragma once

#include <QPointer>
#include <QSignalMapper>
#include <QString>
#include <QWidget>
#include <memory>

#include "effecteditor/widgets/singlepopup.h"

class CustomSlider;

namespace Ui {
class FloatTripleSlider;
}

// One filter parameter as three stacked sliders on one float range: its
// lower limit (bottom), its value (middle) and its upper limit (top). The
// value stays between the two limits; a light green band shows the span
// between them. Every change is reported once through signalChangeValue,
// whose `changed` bits say what moved: 1 the value, 2 the minimum, 4 the
// maximum. While a handle is dragged the shared pop-up shows its number.
//
// The owner fills the slider with setRangeAndValues (which also ends the
// quiet state the slider starts in), then setIntegerMode and
// setLimitsEnabled.
class FloatTripleSlider : public QWidget {
  Q_OBJECT
 public:
  explicit FloatTripleSlider(QWidget* parent = nullptr);
  ~FloatTripleSlider() override;

  void setRangeAndValues(float rangeLow, float rangeHigh, float minimum, float maximum,
                         float value);
  void setIntegerMode(bool on);
  bool integerMode() const { return m_integerMode; }
  void setLimitsEnabled(bool enabled);

  float value() const;
  float minimumValue() const;
  float maximumValue() const;
  CustomSlider* minimumSlider() const;
  CustomSlider* valueSlider() const;
  CustomSlider* maximumSlider() const;
  SinglePopUp* popUp() const { return m_popUp; }

 signals:
  void signalChangeValue(float value, float minimum, float maximum, int changed);
  void signalChangeThePopUp(float value, float minimum, float maximum);
  void updateValLimit(float minimumPosition, float maximumPosition, float minimum, float maximum);

 public slots:
  void setPopUpMin(float value);
  void setPopUpMax(float value);
  void setPopUpVal(float value);
  void popUpOn(int slider);
  // A number typed for the value.
  void setCursorValue(float value);
  void setLimitCursorValue(float value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  enum Changed { ValueChanged = 1, MinimumChanged = 2, MaximumChanged = 4 };

  // The value held between the two limit handles.
  float clamped(float value) const;
  bool anyHeld() const;
  void placePopUp(CustomSlider* slider, float value);
  // Shows the pop-up for a handle unless it already shows it, the slider
  // is quiet or no handle is held.
  void offerPopUp(CustomSlider* slider, const QString& label, float value);
  void limitMoved(CustomSlider* slider, float value, float& last, int bit, const char* label);

  QPointer<QWidget> m_popUpHost;
  QString m_popUpLabel;
  QPointer<SinglePopUp> m_popUp;
  float m_lastValue = 0.0f;
  float m_lastMinimum = 999999.0f;
  float m_lastMaximum = -999999.0f;
  QSignalMapper m_mapper;
  int m_changed = 0;
  bool m_quiet = true;
  bool m_integerMode = false;
  std::unique_ptr<Ui::FloatTripleSlider> m_form;
};
