#include "platform/system/touchkeyboard.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

namespace dj::platform {

namespace {

const char kService[] = "org.onboard.Onboard";
const char kPath[] = "/org/onboard/Onboard/Keyboard";
const char kInterface[] = "org.onboard.Onboard.Keyboard";
// The keyboard is asked from the GUI thread: a service that hangs must not
// freeze the program.
constexpr int kCallTimeoutMs = 1000;

// The session bus when the keyboard's service is on it.
bool serviceAvailable(QDBusConnection& bus) {
  if (!bus.isConnected() || !bus.interface()) return false;
  const QDBusReply<bool> registered =
      bus.interface()->isServiceRegistered(QString::fromLatin1(kService));
  return registered.isValid() && registered.value();
}

}  // namespace

void TouchKeyboard::show() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (serviceAvailable(bus)) {
    bus.call(QDBusMessage::createMethodCall(kService, kPath, kInterface, "Show"), QDBus::NoBlock);
    return;
  }
  // Not running yet: start it once; it shows itself when it starts.
  if (m_started) return;
  const QString program = QStandardPaths::findExecutable(QStringLiteral("onboard"));
  if (program.isEmpty()) return;
  m_started = true;
  QProcess::startDetached(program, {});
}

void TouchKeyboard::hide() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!serviceAvailable(bus)) return;
  bus.call(QDBusMessage::createMethodCall(kService, kPath, kInterface, "Hide"), QDBus::NoBlock);
}

bool TouchKeyboard::isVisible() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!serviceAvailable(bus)) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath,
                                                    "org.freedesktop.DBus.Properties", "Get");
  get << QString::fromLatin1(kInterface) << QStringLiteral("Visible");
  const QDBusReply<QDBusVariant> reply = bus.call(get, QDBus::Block, kCallTimeoutMs);
  return reply.isValid() && reply.value().variant().toBool();
}

}  // namespace dj::platform
