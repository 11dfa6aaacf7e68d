#include "app/appeventfilter.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "app/appsettings.h"
#include "platform/system/touchkeyboard.h"

namespace {

// Set by the first touch that reaches the program, for the whole process;
// never cleared.
bool touchSeen = false;

// Qt 6 widgets open an input panel through QInputMethod, and the
// application no longer passes the input-panel events of widgets to its
// filters, so the tap itself (a left release made from a touch) stands for
// the request and the loss of focus for the close.
bool isTapRelease(const QEvent* event) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const auto* mouse = static_cast<const QMouseEvent*>(event);
  return mouse->button() == Qt::LeftButton && mouse->source() != Qt::MouseEventNotSynthesized;
}

}  // namespace

AppEventFilter::AppEventFilter(QObject* parent)
    : AppEventFilter(std::make_unique<dj::platform::TouchKeyboard>(), parent) {}

AppEventFilter::AppEventFilter(std::unique_ptr<dj::platform::TouchKeyboard> keyboard,
                               QObject* parent)
    : QObject(parent), m_keyboard(std::move(keyboard)) {}

AppEventFilter::~AppEventFilter() = default;

bool AppEventFilter::eventFilter(QObject* watched, QEvent* event) {
  if (!touchSeen) {
    if (event->type() != QEvent::TouchBegin) return QObject::eventFilter(watched, event);
    touchSeen = true;
    // The settings window and other views take their touch look from here.
    dj::app_settings::update([](dj::published_settings& s) { s.touch_used = true; });
  }
  const bool isLineEdit = qobject_cast<QLineEdit*>(watched) != nullptr;
  if (isLineEdit && (event->type() == QEvent::RequestSoftwareInputPanel || isTapRelease(event))) {
    m_keyboard->show();
  } else if (event->type() == QEvent::CloseSoftwareInputPanel ||
             (isLineEdit && event->type() == QEvent::FocusOut)) {
    if (m_keyboard->isVisible()) m_keyboard->hide();
  }
  return QObject::eventFilter(watched, event);
}
