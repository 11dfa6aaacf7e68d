#pragma once

#include <QFrame>
#include <QPointer>

class QDoubleSpinBox;
class QLabel;
class CustomSlider;
class FloatTripleSlider;

// The one number pop-up of the triple sliders: shown above the handle being
// dragged, it shows the handle's number and takes a typed one. Return or a
// click elsewhere commits the typed number to the handle it was shown for;
// Escape and leaving the window drop it. It watches the whole application's
// events while it is shown.
class SinglePopUp : public QFrame {
  Q_OBJECT
 public:
  explicit SinglePopUp(QWidget* parent);
  ~SinglePopUp() override;

  // The shared pop-up, made on first use as a child of the host: the
  // settings window unless a host was given.
  static SinglePopUp* shared();
  // Where the next shared pop-up is made (tests give their own window);
  // null returns to the settings window.
  static void useHost(QWidget* host);
  static QWidget* host();

  // Shows the pop-up for one handle: a "Center" pop-up commits through the
  // triple slider's setCursorValue, a limit's through the handle itself.
  void showFor(CustomSlider* slider, FloatTripleSlider* owner, const QString& label, float value,
               bool integerMode);
  QString label() const;
  QDoubleSpinBox* spinBox() const { return m_spinBox; }

 signals:
  void sendUpdate(float value);

 public slots:
  void updateVal(float value);
  void updateCursor(float value, float, float);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void commitAndHide();
  void dropAndHide();

  QDoubleSpinBox* m_spinBox;
  QLabel* m_label;
  float m_value = 0.0f;
  QPointer<CustomSlider> m_slider;
};
