/*
 * Holds an idle inhibition for the object's lifetime: the constructor asks the screen saver
 * service for one and keeps the cookie from its reply, and the destructor hands that cookie back.
 * The cookie is the only state, with zero meaning nothing is held.
 */
#include "platform/system/wakelock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace dj::platform {

namespace {
const char* const kWakeLockService = "org.freedesktop.ScreenSaver";
const char* const kWakeLockPath = "/org/freedesktop/ScreenSaver";
const char* const kWakeLockInterface = "org.freedesktop.ScreenSaver";
constexpr int kTimeoutMs = 500;  // never hold start-up up for a slow bus
}  // namespace

WakeLock::WakeLock(const char* reason) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return;
  if (!bus.interface()->isServiceRegistered(QString::fromLatin1(kWakeLockService))) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kWakeLockService, kWakeLockPath,
                                                     kWakeLockInterface, "Inhibit");
  call << QCoreApplication::applicationName() << QString::fromUtf8(reason);
  const QDBusReply<uint> reply = bus.call(call, QDBus::Block, kTimeoutMs);
  // An error or a timeout leaves the cookie at zero, so the destructor sends nothing.
  if (reply.isValid()) m_cookie = reply.value();
}

WakeLock::~WakeLock() {
  if (m_cookie == 0) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kWakeLockService, kWakeLockPath,
                                                     kWakeLockInterface, "UnInhibit");
  call << m_cookie;
  // Sent without waiting for a reply, so a slow service does not hold up destruction.
  bus.call(call, QDBus::NoBlock);
}

}  // namespace dj::platform
