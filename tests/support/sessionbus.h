#pragma once

#include <QByteArray>
#include <QProcess>

namespace dj::test {

// A private session bus (a dbus-daemon of the test's own) for one test:
// DBUS_SESSION_BUS_ADDRESS names it while it lives. address stays empty
// when no daemon could be started; the caller then skips.
class SessionBus {
 public:
  SessionBus();
  // Whether a daemon can be started at all.
  static bool available();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  QByteArray address;

 private:
  QProcess m_process;
};

}  // namespace dj::test
