#include "tests/support/sessionbus.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QStandardPaths>

namespace dj::test {

namespace {
QString daemon() { return QStandardPaths::findExecutable("dbus-daemon"); }
}  // namespace

bool SessionBus::available() { return !daemon().isEmpty(); }

SessionBus::SessionBus() {
  if (!available()) return;
  // A test process the kernel kills takes its bus along: none is left
  // behind holding what the test inherited, such as the pipe a death
  // test's parent reads to its end.
  m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  m_process.start(daemon(), {"--session", "--nofork", "--print-address"});
  if (!m_process.waitForStarted(5000) || !m_process.waitForReadyRead(5000)) return;
  address = m_process.readLine().trimmed();
  qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

SessionBus::~SessionBus() {
  m_process.kill();
  m_process.waitForFinished(5000);
}

}  // namespace dj::test
