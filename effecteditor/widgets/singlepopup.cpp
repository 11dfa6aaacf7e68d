/*
 * Shows and edits one handle's number in a small frame shared by the triple sliders. showFor
 * connects sendUpdate to a single receiver, and commitAndHide emits the typed number to it before
 * dropAndHide cuts the connection. An event filter on the application decides when to commit or
 * drop, so it must be installed for as long as the pop-up lives.
 */
#include "effecteditor/widgets/singlepopup.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "app/settingsmanager.h"
#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/effecteditorstyles.h"
#include "effecteditor/widgets/floattripleslider.h"

namespace {

// Both pointers turn null when their widget is deleted, so a pop-up destroyed with its host is
// made anew by shared().
QPointer<SinglePopUp> g_popUp;
QPointer<QWidget> g_host;

}  // namespace

SinglePopUp::SinglePopUp(QWidget* parent)
    : QFrame(parent), m_spinBox(new QDoubleSpinBox(this)), m_label(new QLabel(this)) {
  resize(100, 45);
  setFrameStyle(QFrame::Box | QFrame::Raised);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setStyleSheet(QString::fromLatin1(dj::audio::styles::kPopUp));
  m_label->setGeometry(5, 5, 40, 15);
  m_label->setBuddy(m_spinBox);
  m_spinBox->setGeometry(5, 20, 90, 20);
  m_spinBox->setRange(-90000.0, 90000.0);
  m_spinBox->setDecimals(4);
  m_spinBox->setStyleSheet(QString::fromLatin1(dj::audio::styles::kPopUpSpinBox));
  // A child that was not hidden explicitly would appear together with its host.
  hide();
  qApp->installEventFilter(this);
}

SinglePopUp::~SinglePopUp() {
  if (qApp) qApp->removeEventFilter(this);
}

SinglePopUp* SinglePopUp::shared() {
  if (!g_popUp) {
    QWidget* parent = host();
    if (!parent) return nullptr;
    g_popUp = new SinglePopUp(parent);
  }
  return g_popUp;
}

// The earlier pop-up is forgotten, not deleted: it stays a child of its old host, and sliders
// built before keep using it.
void SinglePopUp::useHost(QWidget* host) {
  if (g_host == host) return;
  g_host = host;
  // The next triple slider makes a pop-up in the new host.
  if (g_popUp && g_popUp->parentWidget() != host) g_popUp = nullptr;
}

QWidget* SinglePopUp::host() {
  if (g_host) return g_host;
  dj::settings_window_base* window = dj::settings_manager::instance()->window_base();
  return window ? window->widget() : nullptr;
}

QString SinglePopUp::label() const { return m_label->text(); }

void SinglePopUp::showFor(CustomSlider* slider, FloatTripleSlider* owner, const QString& label,
                          float value, bool integerMode) {
  // Decimals come before the value because setValue rounds to them: with 0 left from an integer
  // slider, 2.75 would become 3.
  m_spinBox->setDecimals(integerMode ? 0 : 4);
  // Without this, a typed number would also go to the handle shown before.
  disconnect(this, &SinglePopUp::sendUpdate, nullptr, nullptr);
  m_slider = slider;
  m_label->setText(label);
  m_spinBox->setValue(double(value));
  m_value = value;
  if (label == QLatin1String("Center"))
    connect(this, &SinglePopUp::sendUpdate, owner, &FloatTripleSlider::setCursorValue);
  else
    connect(this, &SinglePopUp::sendUpdate, slider, &CustomSlider::setNewValue);
  show();
}

void SinglePopUp::updateVal(float value) { m_spinBox->setValue(double(value)); }

void SinglePopUp::updateCursor(float value, float, float) { m_spinBox->setValue(double(value)); }

void SinglePopUp::commitAndHide() {
  // Takes in text still being edited, so that value() matches what is on screen.
  m_spinBox->interpretText();
  const float typed = float(m_spinBox->value());
  // m_value is the number given to showFor; updateVal and updateCursor leave it alone.
  if (typed != m_value) emit sendUpdate(typed);
  dropAndHide();
}

void SinglePopUp::dropAndHide() {
  disconnect(this, &SinglePopUp::sendUpdate, nullptr, nullptr);
  hide();
}

bool SinglePopUp::eventFilter(QObject* watched, QEvent* event) {
  // Every event of the program passes here: nothing to do while hidden.
  if (!isVisible()) return QFrame::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* press = static_cast<QMouseEvent*>(event);
      // Compared in global coordinates, as the press may be meant for another widget. An outside
      // press commits but is not consumed, so it still reaches its target.
      const QRect global(mapToGlobal(QPoint(0, 0)), size());
      if (!global.contains(press->globalPosition().toPoint())) commitAndHide();
      break;
    }
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        commitAndHide();
        // Consumed, so that Return does not also trigger something in the window, such as a
        // default button.
        return true;
      }
      if (key == Qt::Key_Escape) {
        dropAndHide();
        return true;
      }
      break;
    }
    case QEvent::WindowDeactivate:
      dropAndHide();
      break;
    default:
      break;
  }
  return QFrame::eventFilter(watched, event);
}

void SinglePopUp::paintEvent(QPaintEvent* event) {
  {
    // The inner block ends this painter before QFrame opens its own, as a widget takes one active
    // painter at a time.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x59, 0x59, 0x59));
  }
  QFrame::paintEvent(event);
}
