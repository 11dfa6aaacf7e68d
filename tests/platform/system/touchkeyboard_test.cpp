#include "platform/system/touchkeyboard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>

#include "tests/support/freshprocess.h"
#include "tests/support/sessionbus.h"

// Qt connects to the session bus once per process, to the bus of that
// moment, and keeps the connection: each case runs in a process of its own.

namespace {

using dj::test::SessionBus;

bool waitUntil(const std::function<bool()>& done) {
  QElapsedTimer watchdog;
  watchdog.start();
  while (!done()) {
    if (watchdog.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Stands in for the on-screen keyboard's service.
class Onboard : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.onboard.Onboard.Keyboard")
  Q_PROPERTY(bool Visible READ visible SCRIPTABLE true)
 public:
  std::atomic<int> shows{0};
  std::atomic<int> hides{0};
  bool visible() const { return shows > hides; }
 public slots:
  Q_SCRIPTABLE void Show() { ++shows; }
  Q_SCRIPTABLE void Hide() { ++hides; }
};

// Puts a fake "onboard" first on PATH that notes each start in a file.
class FakeOnboardProgram {
 public:
  FakeOnboardProgram() {
    QFile script(m_dir.filePath("onboard"));
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\necho started >> '" + starts().toLocal8Bit() + "'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", m_dir.path().toLocal8Bit() + ":" + qgetenv("PATH"));
  }
  QString starts() const { return m_dir.filePath("starts"); }
  int startCount() const {
    QFile file(starts());
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
  }

 private:
  QTemporaryDir m_dir;
};

TEST(TouchKeyboard, ShowAndHideReachTheKeyboardsService) {
  if (!SessionBus::available()) GTEST_SKIP() << "no dbus-daemon";
  dj::test::inFreshProcess([&] {
    SessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    FakeOnboardProgram program;  // must not be started while the service runs
    // The service answers on a thread of its own, as a separate process would.
    QThread serviceThread;
    serviceThread.start();
    Onboard onboard;
    onboard.moveToThread(&serviceThread);
    QDBusConnection service = QDBusConnection::connectToBus(QString(bus.address), "onboard");
    ASSERT_TRUE(service.registerObject("/org/onboard/Onboard/Keyboard", &onboard,
                                       QDBusConnection::ExportScriptableContents));
    ASSERT_TRUE(service.registerService("org.onboard.Onboard"));

    dj::platform::TouchKeyboard keyboard;
    EXPECT_FALSE(keyboard.isVisible());
    keyboard.show();
    ASSERT_TRUE(waitUntil([&] { return onboard.shows == 1; }));
    EXPECT_TRUE(keyboard.isVisible());
    keyboard.hide();
    ASSERT_TRUE(waitUntil([&] { return onboard.hides == 1; }));
    EXPECT_FALSE(keyboard.isVisible());
    EXPECT_EQ(program.startCount(), 0);

    QDBusConnection::disconnectFromBus("onboard");
    serviceThread.quit();
    serviceThread.wait();
  });
}

TEST(TouchKeyboard, WithoutTheServiceTheProgramIsStartedOnce) {
  dj::test::inFreshProcess([&] {
    SessionBus bus;  // a bus without the service
    FakeOnboardProgram program;
    dj::platform::TouchKeyboard keyboard;
    keyboard.show();
    keyboard.show();
    keyboard.hide();
    EXPECT_FALSE(keyboard.isVisible());
    ASSERT_TRUE(waitUntil([&] { return program.startCount() >= 1; }));
    // A second start would have been under way before show() returned.
    QElapsedTimer grace;
    grace.start();
    while (grace.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(program.startCount(), 1);
  });
}

TEST(TouchKeyboard, WithoutOnboardOrABusNothingHappens) {
  dj::test::inFreshProcess([&] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    qputenv("PATH", "/nonexistent");
    dj::platform::TouchKeyboard keyboard;
    keyboard.show();
    keyboard.hide();
    EXPECT_FALSE(keyboard.isVisible());
  });
}

TEST(TouchKeyboard, AServiceThatNeverAnswersDoesNotHang) {
  if (!SessionBus::available()) GTEST_SKIP() << "no dbus-daemon";
  dj::test::inFreshProcess([&] {
    SessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    // The service lives on this thread, which is busy waiting for the call:
    // the question is never answered.
    Onboard onboard;
    QDBusConnection service = QDBusConnection::connectToBus(QString(bus.address), "onboard");
    ASSERT_TRUE(service.registerObject("/org/onboard/Onboard/Keyboard", &onboard,
                                       QDBusConnection::ExportScriptableContents));
    ASSERT_TRUE(service.registerService("org.onboard.Onboard"));
    dj::platform::TouchKeyboard keyboard;
    auto asked = std::async(std::launch::async, [&] {
      keyboard.show();
      return keyboard.isVisible();
    });
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(asked.get());
    QDBusConnection::disconnectFromBus("onboard");
  });
}

}  // namespace

#include "touchkeyboard_test.moc"
