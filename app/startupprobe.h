#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QEvent;

namespace dj::main {

// Measures one start of the program for a benchmark. Once the window named
// `windowName` has painted for the first time and the GUI thread's event
// loop then waits for events, it writes one line to its file:
//
//   <milliseconds since the process started> ms <resident memory> kB
//
// and does nothing more. The process's start is the kernel's (its start time
// in /proc/self/stat), so loading the program and its libraries counts.
// Work the window shows once it is done (the library's tracks, read on a
// worker) holds the line back until it is released.
class StartupProbe : public QObject {
  Q_OBJECT
 public:
  // Watches the application's events from now on.
  StartupProbe(QString path, QString windowName, QObject* parent = nullptr);
  ~StartupProbe() override;

  // The probe ORVATO_STARTUP_PROBE=<file> asks for; null without it.
  static std::unique_ptr<StartupProbe> fromEnvironment(const QString& windowName);

  // Milliseconds since the kernel started this process; -1 when unknown.
  static qint64 millisecondsSinceProcessStart();
  // The process's resident memory (VmRSS) in kB; -1 when unknown.
  static qint64 residentKilobytes();

  bool written() const { return m_written; }

  // One more piece of work the line waits for, and its end.
  void hold() { ++m_holds; }
  void release();

 signals:
  void lineWritten();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void write();

  QString m_path;
  QString m_windowName;
  bool m_painted = false;
  bool m_written = false;
  int m_holds = 0;
  QMetaObject::Connection m_idle;
};

}  // namespace dj::main
