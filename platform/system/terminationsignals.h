#pragma once

#include <QObject>

class QSocketNotifier;

namespace dj::platform {

// Turns SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal)
// into a signal on the thread that owns this object, so that the program
// goes down its ordinary close path and keeps what the user did. The
// handler only writes a byte into a pipe; a notifier on the other end
// emits received. A second such signal ends the process at once, for when
// the close path itself hangs.
//
// One instance at a time; the dispositions return to the default when it
// is destroyed.
class TerminationSignals : public QObject {
  Q_OBJECT
 public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

  // False when the pipe could not be made: the signals keep their default.
  bool isInstalled() const { return m_notifier != nullptr; }

 signals:
  void received(int signal);

 private:
  void readPipe();

  QSocketNotifier* m_notifier = nullptr;
};

}  // namespace dj::platform
