#include "tests/support/sessionbus.h"

#include <QStandardPaths>

namespace dj::test {

namespace {
QString daemon() { return QStandardPaths::findExecutable("dbus-daemon"); }
}  // namespace

bool SessionBus::available() { return !daemon().isEmpty(); }

SessionBus::SessionBus() {
  if (!available()) return;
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
