#include "tests/support/windowmanager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace dj::test {

namespace {

constexpr int kStartTimeoutMs = 20000;

bool windowHasProperty(Display* display, Window window, const char* name) {
  const Atom atom = XInternAtom(display, name, True);
  if (atom == 0) return false;
  int count = 0;
  Atom* atoms = XListProperties(display, window, &count);
  const bool found = std::find(atoms, atoms + count, atom) != atoms + count;
  if (atoms) XFree(atoms);
  return found;
}

bool runTool(const QString& program, const QStringList& arguments) {
  QProcess tool;
  tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  tool.setStandardOutputFile(QProcess::nullDevice());
  tool.start(program, arguments);
  return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit &&
         tool.exitCode() == 0;
}

}  // namespace

WindowManager::~WindowManager() { stop(); }

bool WindowManager::start(QString* why) {
  const auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  const QString openbox = QStringLiteral(ORVATO_OPENBOX);
  if (openbox.isEmpty() || !QFile::exists(openbox)) return fail("openbox is not installed");
  Display* display = XOpenDisplay(nullptr);
  if (!display) return fail("no X display");
  const Atom screenOwner = XInternAtom(display, "WM_S0", False);
  if (XGetSelectionOwner(display, screenOwner) != 0) {
    XCloseDisplay(display);
    return fail("another window manager owns the screen");
  }

  // The defaults, copied, so that no configuration of the machine's user
  // takes part and the test's home keeps what openbox writes.
  const QString configDir = QDir::homePath() + "/openbox-test";
  QDir().mkpath(configDir);
  const QString config = configDir + "/rc.xml";
  QFile::remove(config);
  if (!QFile::copy(QStringLiteral("/etc/xdg/openbox/rc.xml"), config)) {
    XCloseDisplay(display);
    return fail("openbox's default configuration /etc/xdg/openbox/rc.xml is missing");
  }
  m_process.setProcessChannelMode(QProcess::MergedChannels);
  m_process.setStandardOutputFile(configDir + "/openbox.log");
  m_process.start(openbox, {"--sm-disable", "--config-file", config});
  if (!m_process.waitForStarted()) {
    XCloseDisplay(display);
    return fail("openbox could not be started");
  }

  // openbox takes the screen's selection well before it manages windows,
  // and a window mapped in between is never managed. So a window of our
  // own is mapped, again every half second, until openbox has taken it in
  // (it sets WM_STATE on the windows it manages).
  const Window probe =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 8, 8, 0, 0, 0);
  XMapWindow(display, probe);
  XSync(display, False);
  QElapsedTimer sinceMap;
  sinceMap.start();
  const bool up = QTest::qWaitFor(
      [&] {
        if (m_process.state() != QProcess::Running) return true;
        if (windowHasProperty(display, probe, "WM_STATE")) return true;
        if (sinceMap.elapsed() > 500) {
          XUnmapWindow(display, probe);
          XMapWindow(display, probe);
          XSync(display, False);
          sinceMap.restart();
        }
        return false;
      },
      kStartTimeoutMs);
  XDestroyWindow(display, probe);
  XSync(display, False);
  XCloseDisplay(display);
  if (m_process.state() != QProcess::Running) return fail("openbox exited at start");
  if (!up) {
    stop();
    return fail(QStringLiteral("openbox was not up within %1 ms").arg(kStartTimeoutMs));
  }
  // Qt learns what the manager supports from the root window's properties.
  QGuiApplication::sync();
  return true;
}

void WindowManager::stop() {
  if (m_process.state() == QProcess::NotRunning) return;
  m_process.terminate();
  if (!m_process.waitForFinished(5000)) {
    m_process.kill();
    m_process.waitForFinished(5000);
  }
}

bool WindowManager::restore(const QWidget* window) {
  const QString xdotool = QStringLiteral(ORVATO_XDOTOOL);
  if (xdotool.isEmpty() || !window || !window->windowHandle()) return false;
  const QString id = QString::number(window->windowHandle()->winId());
  return runTool(xdotool, {"set_desktop_for_window", id, "0"}) &&
         runTool(xdotool, {"windowactivate", id});
}

}  // namespace dj::test
