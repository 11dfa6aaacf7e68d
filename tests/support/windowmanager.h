#pragma once

#include <QProcess>
#include <QString>

class QWidget;

namespace dj::test {

// A window manager for one test case: openbox on the display the harness
// gave the case, with a private copy of openbox's default configuration
// (its default bindings, so Alt+F4 closes the active window). start()
// returns once openbox owns the screen and manages windows; the manager
// ends by its pid when the object goes.
class WindowManager {
 public:
  WindowManager() = default;
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // False with the reason in `why` (openbox missing, another manager on
  // the display, openbox not up within its time-out).
  bool start(QString* why = nullptr);
  void stop();
  qint64 pid() const { return m_process.processId(); }

  // Has the manager bring back a minimised window and make it active. A
  // frameless window carries no desktop of its own, which activation asks
  // for, so it is put on the first desktop first.
  bool restore(const QWidget* window);

 private:
  QProcess m_process;
};

}  // namespace dj::test
