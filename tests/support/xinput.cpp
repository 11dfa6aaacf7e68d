/*
 * Plays queued pointer and key input into the X server through XTest, on a connection of its own
 * beside Qt's. The queueing calls only append steps; play() starts a timer and runs the Qt event
 * loop, so the widgets under test can react between ticks. A tick performs one action or checks
 * one condition, and a condition that holds lets the next step follow in the same tick. An empty
 * queue means the run is over, and since failures empty it too, m_failed tells the outcomes apart.
 */
#include "tests/support/xinput.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>

namespace dj::test {

namespace {

constexpr int kTickMs = 15;
// The limit for a single waiting step; play() has its own limit for the whole run.
constexpr int kWaitStepMs = 15000;

unsigned int xButton(Qt::MouseButton button) {
  switch (button) {
    case Qt::MiddleButton:
      return 2;
    case Qt::RightButton:
      return 3;
    default:
      return 1;
  }
}

// These modifier names are not X keysym names, so they are mapped by hand. Other names must be
// spelled as X spells them, such as Return or F4.
KeySym keySym(const QString& name) {
  if (name == QLatin1String("Alt")) return XK_Alt_L;
  if (name == QLatin1String("Ctrl") || name == QLatin1String("Control")) return XK_Control_L;
  if (name == QLatin1String("Shift")) return XK_Shift_L;
  return XStringToKeysym(name.toLatin1().constData());
}

Window nativeWindow(const QWidget* window) {
  // 0 means no window: a null widget, or one without a window handle.
  return window && window->windowHandle() ? Window(window->windowHandle()->winId()) : 0;
}

}  // namespace

XInput::XInput() {
  Display* display = XOpenDisplay(nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  // A server without XTest is treated like a missing display: m_display stays null and start()
  // reports the failure.
  if (display && !XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    display = nullptr;
  }
  m_display = display;
  // The first moveBy() counts from where the pointer really is.
  if (m_display) m_queuedPointer = pointer();
  m_timer.setInterval(kTickMs);
  QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

XInput::~XInput() {
  if (m_display) XCloseDisplay(m_display);
}

XInput& XInput::queue(Step step) {
  m_steps.push_back(std::move(step));
  return *this;
}

XInput& XInput::moveTo(QPoint screenPos) {
  // Kept up to date while queueing, not while playing, so a moveBy() queued after this starts at
  // the right point.
  m_queuedPointer = screenPos;
  return queue(
      {[this, screenPos] { XTestFakeMotionEvent(m_display, -1, screenPos.x(), screenPos.y(), 0); },
       {},
       QStringLiteral("move to (%1, %2)").arg(screenPos.x()).arg(screenPos.y())});
}

XInput& XInput::moveBy(QPoint delta, int stepPixels) {
  const QPoint from = m_queuedPointer;
  const int longest = std::max(std::abs(delta.x()), std::abs(delta.y()));
  // Rounds up, with at least one step. A delta of (25, 10) at 10 pixels a step takes (25 + 9) / 10
  // = 3 steps, to offsets (8, 3), (16, 6) and (25, 10). Each is worked out from the start, so
  // rounding does not add up and the last lands exactly.
  const int steps = std::max(1, (longest + stepPixels - 1) / std::max(1, stepPixels));
  for (int i = 1; i <= steps; ++i)
    moveTo(from + QPoint(delta.x() * i / steps, delta.y() * i / steps));
  return *this;
}

XInput& XInput::press(Qt::MouseButton button) {
  return queue({[this, button] {
                  // Crossings already waiting are read before the count is zeroed; otherwise a
                  // grab from before this press would satisfy waitForGrab().
                  readEvents();
                  m_grabs = 0;
                  XTestFakeButtonEvent(m_display, xButton(button), True, 0);
                },
                {},
                QStringLiteral("press")});
}

XInput& XInput::release(Qt::MouseButton button) {
  return queue({[this, button] { XTestFakeButtonEvent(m_display, xButton(button), False, 0); },
                {},
                QStringLiteral("release")});
}

QList<unsigned char> XInput::keyCodes(const QString& chord) const {
  QList<unsigned char> codes;
  for (const QString& name : chord.split(QLatin1Char('+')))
    codes.append(XKeysymToKeycode(m_display, keySym(name)));
  return codes;
}

XInput& XInput::keyClick(const QString& chord) {
  return queue({[this, chord] {
                  QList<unsigned char> codes = keyCodes(chord);
                  for (KeyCode code : codes) XTestFakeKeyEvent(m_display, code, True, 0);
                  // Keys go up in reverse order: Ctrl+A presses Ctrl then A, and releases A then
                  // Ctrl, so the modifier covers the whole click.
                  std::reverse(codes.begin(), codes.end());
                  for (KeyCode code : codes) XTestFakeKeyEvent(m_display, code, False, 0);
                },
                {},
                QStringLiteral("key ") + chord});
}

XInput& XInput::keyClicks(const QStringList& chords) {
  return queue({[this, chords] {
                  // All the chords go out within one tick, unlike repeated keyClick() calls, which
                  // take a tick each.
                  for (const QString& chord : chords) {
                    QList<unsigned char> codes = keyCodes(chord);
                    for (KeyCode code : codes) XTestFakeKeyEvent(m_display, code, True, 0);
                    std::reverse(codes.begin(), codes.end());
                    for (KeyCode code : codes) XTestFakeKeyEvent(m_display, code, False, 0);
                  }
                },
                {},
                QStringLiteral("%1 key clicks").arg(chords.size())});
}

XInput& XInput::keyDown(const QString& chord) {
  return queue({[this, chord] {
                  for (KeyCode code : keyCodes(chord)) XTestFakeKeyEvent(m_display, code, True, 0);
                },
                {},
                QStringLiteral("key down ") + chord});
}

XInput& XInput::keyUp(const QString& chord) {
  return queue({[this, chord] {
                  QList<unsigned char> codes = keyCodes(chord);
                  std::reverse(codes.begin(), codes.end());
                  for (KeyCode code : codes) XTestFakeKeyEvent(m_display, code, False, 0);
                },
                {},
                QStringLiteral("key up ") + chord});
}

XInput& XInput::waitUntil(std::function<bool()> condition) {
  // The empty action marks the step as a wait; tick() tells the two kinds apart by it.
  return queue({{}, std::move(condition), QStringLiteral("condition")});
}

void XInput::watchGrabs(const QWidget* window) {
  m_watched = nativeWindow(window);
  if (!m_display || !m_watched) return;
  // X keeps an event mask per client, so this selection does not disturb Qt's own on the same
  // window. The sync puts it into effect before the function returns.
  XSelectInput(m_display, m_watched, EnterWindowMask | LeaveWindowMask);
  XSync(m_display, False);
}

XInput& XInput::waitForGrab() {
  return queue({{}, [this] { return m_grabs > 0; }, QStringLiteral("the pointer grabbed away")});
}

XInput& XInput::waitForPointerFree() {
  return queue({{},
                [this] {
                  // Tries the grab itself: it fails while another client holds the pointer. A
                  // successful grab is given up at once, and the sync makes sure the server has
                  // released it before the next step.
                  const int grabbed =
                      XGrabPointer(m_display, DefaultRootWindow(m_display), False, 0, GrabModeAsync,
                                   GrabModeAsync, None, None, CurrentTime);
                  if (grabbed == GrabSuccess) XUngrabPointer(m_display, CurrentTime);
                  XSync(m_display, False);
                  return grabbed == GrabSuccess;
                },
                QStringLiteral("the pointer free")});
}

void XInput::readEvents() {
  // XNextEvent blocks on an empty queue, so it is called only when XPending reports an event.
  while (XPending(m_display)) {
    XEvent event;
    XNextEvent(m_display, &event);
    if (event.type != LeaveNotify && event.type != EnterNotify) continue;
    if (event.xcrossing.window != m_watched) continue;
    // NotifyGrab marks a leave caused by a grab starting, as opposed to the pointer moving out.
    if (event.type == LeaveNotify && event.xcrossing.mode == NotifyGrab) ++m_grabs;
  }
}

void XInput::start() {
  m_failed = false;
  m_failure.clear();
  m_waitStarted = false;
  if (!m_display) {
    m_failed = true;
    m_failure = QStringLiteral("no X display");
    // With no steps left, play() stops waiting at once and returns false.
    m_steps.clear();
    return;
  }
  m_timer.start();
}

void XInput::tick() {
  if (m_steps.empty()) {
    m_timer.stop();
    return;
  }
  Step& step = m_steps.front();
  if (step.action) {
    step.action();
    // The server has processed the input before the next tick. The step is removed only after its
    // action has run.
    XSync(m_display, False);
    m_steps.pop_front();
    return;
  }
  readEvents();
  if (!m_waitStarted) {
    // The wait is timed from its first check, not from when it was queued.
    m_waitStarted = true;
    m_waiting.start();
  }
  if (step.condition()) {
    // Lets the next waiting step start a clock of its own.
    m_waitStarted = false;
    m_steps.pop_front();
    // The next step follows at once: what was waited for may not last.
    tick();
    return;
  }
  // Looked at only after the condition, so one that comes true late still passes.
  if (m_waiting.elapsed() > kWaitStepMs) {
    m_failed = true;
    m_failure = QStringLiteral("waited %1 ms for %2").arg(kWaitStepMs).arg(step.what);
    m_steps.clear();
    m_timer.stop();
  }
}

bool XInput::play(int timeoutMs) {
  start();
  // Also true when tick() gave up and cleared the steps, which is why the result comes from
  // m_failed.
  if (!QTest::qWaitFor([this] { return m_steps.empty(); }, timeoutMs)) {
    m_failed = true;
    m_failure = QStringLiteral("the steps took over %1 ms").arg(timeoutMs);
    m_steps.clear();
    m_timer.stop();
  }
  return !m_failed;
}

QRect XInput::serverGeometry(const QWidget* window) const {
  const Window native = nativeWindow(window);
  if (!m_display || !native) return {};
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(m_display, native, &root, &x, &y, &width, &height, &border, &depth)) return {};
  // XGetGeometry gives a position relative to the parent, which may be a window manager's frame.
  // Translating the window's own origin to the root replaces it with the screen position: at (1,
  // 20) inside a frame at (100, 100) it is (101, 120).
  if (!XTranslateCoordinates(m_display, native, root, 0, 0, &x, &y, &child)) return {};
  return QRect(x, y, int(width), int(height));
}

QPoint XInput::pointer() const {
  if (!m_display) return {};
  Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy, &mask);
  return {x, y};
}

}  // namespace dj::test
