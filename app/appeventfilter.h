#pragma once

#include <QObject>
#include <memory>

namespace dj::platform {
class TouchKeyboard;
}

// Watches every event of the application to open the on-screen keyboard for
// text fields once the program has been used by touch: a text field that
// asks for an input panel, or is tapped, opens it; one that closes its
// panel or loses the focus hides it. Until the first touch reaches the
// program it does nothing, so a mouse user never sees the keyboard. It
// never swallows an event.
class AppEventFilter : public QObject {
  Q_OBJECT
 public:
  // Drives the desktop's on-screen keyboard.
  explicit AppEventFilter(QObject* parent = nullptr);
  AppEventFilter(std::unique_ptr<dj::platform::TouchKeyboard> keyboard,
                 QObject* parent = nullptr);
  ~AppEventFilter() override;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<dj::platform::TouchKeyboard> m_keyboard;
};
