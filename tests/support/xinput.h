#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>

class QWidget;
struct _XDisplay;  // Xlib's Display

namespace dj::test {

// "(x, y) w x h", for failure messages about window geometry.
inline std::string describe(const QRect& r) {
  return QStringLiteral("(%1, %2) %3 x %4")
      .arg(r.x())
      .arg(r.y())
      .arg(r.width())
      .arg(r.height())
      .toStdString();
}

// Real pointer and key events on the test's X display, made by the XTEST
// extension: the server sends them wherever real ones would go, to the
// window manager while it holds the pointer, to a modal box, to a popup.
// Steps are queued, then played from a timer, one a tick, so they go on
// inside nested event loops (a move the manager holds, a modal box).
//
//   XInput input;
//   input.watchGrabs(&window);
//   input.moveTo(p).press().waitForGrab().moveBy({60, 20}, 5).release();
//   ASSERT_TRUE(input.play());
class XInput {
 public:
  XInput();
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  // False when $DISPLAY cannot be opened or has no XTEST extension.
  bool isOpen() const { return m_display != nullptr; }

  XInput& moveTo(QPoint screenPos);
  // A straight path from where the queued steps leave the pointer, in
  // steps of at most stepPixels along each axis; the last step lands
  // exactly on the end.
  XInput& moveBy(QPoint delta, int stepPixels);
  XInput& press(Qt::MouseButton button = Qt::LeftButton);
  XInput& release(Qt::MouseButton button = Qt::LeftButton);
  // A chord of X key names joined by "+", pressed in order and released in
  // reverse: "Alt+F4", "Escape", "Return"; "Alt", "Ctrl" and "Shift" name
  // the left modifier keys.
  XInput& keyClick(const QString& chord);
  // The chords clicked one after another in a single step: a burst as
  // fast as the server takes them.
  XInput& keyClicks(const QStringList& chords);
  // The chord's keys pressed in order and held; keyUp releases them in
  // reverse order.
  XInput& keyDown(const QString& chord);
  XInput& keyUp(const QString& chord);
  // Holds the next steps until the condition is true.
  XInput& waitUntil(std::function<bool()> condition);

  // Follows the pointer grabs that take the pointer from a top-level
  // window: the server tells every client that asked when another client's
  // grab takes the pointer from a window and gives it back. The window
  // manager grabs the pointer while it moves or resizes a window. A grab
  // test of our own would race the manager's grab and could make it fail.
  void watchGrabs(const QWidget* window);
  // Holds the next steps until, since the last press, another client's
  // grab took the pointer from the watched window.
  XInput& waitForGrab();
  // Holds the next steps until no client holds the pointer: a grab of our
  // own succeeds (and ends at once). Safe once the button is up, when the
  // manager no longer grabs, only ends its grab.
  XInput& waitForPointerFree();

  // Starts playing the queued steps and returns at once.
  void start();
  // Whether every queued step was played.
  bool finished() const { return m_steps.empty() && !m_failed; }
  // A wait step that timed out drops the rest; the reason is kept.
  bool failed() const { return m_failed; }
  QString failure() const { return m_failure; }
  // Starts the steps and returns true once all are played, false when a
  // wait step or the whole run timed out.
  bool play(int timeoutMs = 60000);

  // The top-level window's frame on the server, in screen coordinates.
  QRect serverGeometry(const QWidget* window) const;
  // The pointer's position on the screen.
  QPoint pointer() const;

 private:
  struct Step {
    std::function<void()> action;     // a step that does something
    std::function<bool()> condition;  // or one that waits
    QString what;
  };
  XInput& queue(Step step);
  QList<unsigned char> keyCodes(const QString& chord) const;
  void tick();
  void readEvents();

  ::_XDisplay* m_display = nullptr;
  std::deque<Step> m_steps;
  QTimer m_timer;
  QElapsedTimer m_waiting;  // since the current wait step began
  bool m_waitStarted = false;
  QPoint m_queuedPointer;  // where the queued steps leave the pointer
  unsigned long m_watched = 0;
  int m_grabs = 0;  // grabs taken from the watched window since the last press
  bool m_failed = false;
  QString m_failure;
};

}  // namespace dj::test
