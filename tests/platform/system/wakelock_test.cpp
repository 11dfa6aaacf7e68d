#include "platform/system/wakelock.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtGlobal>
#include <QElapsedTimer>
#include <atomic>
#include <memory>
#include <thread>

#include "tests/support/freshprocess.h"

// Qt connects to the session bus once per process, to the bus of that
// moment, and keeps the connection: each case runs in a process of its own.

namespace {

// The test machines have no session bus: the lock holds nothing and neither
// taking nor releasing it fails or blocks.
TEST(WakeLock, WithoutASessionBusHoldsNothingQuietly) {
  dj::test::inFreshProcess([&] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=/nonexistent/bus"));
    dj::platform::WakeLock lock("test");
    EXPECT_FALSE(lock.held());
  });
}

// Stands in for the desktop's screen saver service.
class ScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  int inhibited = 0;
  uint lastCookie = 0;
 public slots:
  Q_SCRIPTABLE uint Inhibit(const QString&, const QString& reason) {
    ++inhibited;
    lastReason = reason;
    return 77;
  }
  Q_SCRIPTABLE void UnInhibit(uint cookie) {
    --inhibited;
    lastCookie = cookie;
  }

 public:
  QString lastReason;
};

TEST(WakeLock, InhibitsTheScreenSaverWhileHeld) {
  const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
  if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  dj::test::inFreshProcess([&] {
    QProcess bus;
    bus.start(daemon, {"--session", "--nofork", "--print-address"});
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    const QByteArray address = bus.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    {
      // A second connection plays the service, so the lock's calls really
      // travel over the bus.
      QDBusConnection service = QDBusConnection::connectToBus(QString(address), "screensaver");
      ASSERT_TRUE(service.isConnected());
      ScreenSaver saver;
      ASSERT_TRUE(service.registerObject("/org/freedesktop/ScreenSaver", &saver,
                                         QDBusConnection::ExportScriptableSlots));
      ASSERT_TRUE(service.registerService("org.freedesktop.ScreenSaver"));
      // The service answers on this thread's event loop while the lock waits,
      // so the lock is taken from another thread.
      std::unique_ptr<dj::platform::WakeLock> lock;
      std::atomic<bool> taken{false};
      std::thread taker([&] {
        lock = std::make_unique<dj::platform::WakeLock>("Playing music");
        taken = true;
      });
      while (!taken) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      taker.join();
      EXPECT_TRUE(lock->held());
      EXPECT_EQ(saver.inhibited, 1);
      EXPECT_EQ(saver.lastReason, "Playing music");
      lock.reset();
      QElapsedTimer waited;
      waited.start();
      while (saver.inhibited != 0 && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      }
      EXPECT_EQ(saver.inhibited, 0);
      EXPECT_EQ(saver.lastCookie, 77u);
      QDBusConnection::disconnectFromBus("screensaver");
    }
    bus.kill();
    bus.waitForFinished(5000);
  });
}

}  // namespace

#include "wakelock_test.moc"
