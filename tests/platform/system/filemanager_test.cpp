// Showing a file in the file manager over a private session bus: the
// file's URI reaches a stand-in FileManager1 service; without the service,
// or without a bus, the folder goes to the desktop's URL handler.
#include "platform/system/filemanager.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include "tests/support/freshprocess.h"
#include "tests/support/sessionbus.h"
#include "tests/support/testenv.h"

// Qt connects to the session bus once per process, to the bus of that
// moment, and keeps the connection: each case runs in a process of its own.

namespace {

using dj::test::SessionBus;

// Stands in for the file manager's service.
class FileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  QStringList shown() const {
    QMutexLocker lock(&m_mutex);
    return m_shown;
  }
 public slots:
  Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString&) {
    QMutexLocker lock(&m_mutex);
    m_shown << uris;
  }

 private:
  mutable QMutex m_mutex;
  QStringList m_shown;
};

// The desktop's handler of file URLs.
class UrlHandler : public QObject {
  Q_OBJECT
 public:
  UrlHandler() { QDesktopServices::setUrlHandler("file", this, "open"); }
  ~UrlHandler() override { QDesktopServices::unsetUrlHandler("file"); }
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

// A file whose name holds a blank and a comma.
QString awkwardFile(const QTemporaryDir& dir) {
  const QString path = dir.filePath("my sets/intro, take 2.mp3");
  EXPECT_TRUE(dj::test::writeFile(path, "x"));
  return path;
}

TEST(FileManager, ShowItemsReceivesTheFilesUri) {
  if (!SessionBus::available()) GTEST_SKIP() << "no dbus-daemon";
  dj::test::inFreshProcess([&] {
    SessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    // The service answers on a thread of its own, as a separate process would.
    QThread serviceThread;
    serviceThread.start();
    FileManager manager;
    manager.moveToThread(&serviceThread);
    QDBusConnection service = QDBusConnection::connectToBus(QString(bus.address), "filemanager");
    ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &manager,
                                       QDBusConnection::ExportScriptableContents));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
    UrlHandler handler;
    QTemporaryDir dir;
    const QString path = awkwardFile(dir);

    dj::showInFileManager(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.shown().isEmpty(); }, 10000));
    const QString uri = manager.shown().value(0);
    EXPECT_EQ(manager.shown().size(), 1);
    EXPECT_TRUE(uri.endsWith("/my%20sets/intro,%20take%202.mp3")) << uri.toStdString();
    EXPECT_EQ(QUrl(uri).toLocalFile(), path);
    // The answer came: the folder is not opened besides.
    QTest::qWait(100);
    EXPECT_TRUE(handler.opened.isEmpty());

    QDBusConnection::disconnectFromBus("filemanager");
    serviceThread.quit();
    serviceThread.wait();
  });
}

TEST(FileManager, WithoutTheServiceTheFolderOpens) {
  if (!SessionBus::available()) GTEST_SKIP() << "no dbus-daemon";
  dj::test::inFreshProcess([&] {
    SessionBus bus;  // a bus without the service
    ASSERT_FALSE(bus.address.isEmpty());
    UrlHandler handler;
    QTemporaryDir dir;
    const QString path = awkwardFile(dir);
    dj::showInFileManager(path);
    // Asked, not yet answered: the call did not wait for the bus.
    EXPECT_TRUE(handler.opened.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handler.opened.isEmpty(); }, 10000));
    EXPECT_EQ(handler.opened, QList<QUrl>{QUrl::fromLocalFile(dir.filePath("my sets"))});
  });
}

TEST(FileManager, WithoutABusTheFolderOpens) {
  dj::test::inFreshProcess([&] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    UrlHandler handler;
    QTemporaryDir dir;
    const QString path = awkwardFile(dir);
    dj::showInFileManager(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handler.opened.isEmpty(); }, 10000));
    EXPECT_EQ(handler.opened, QList<QUrl>{QUrl::fromLocalFile(dir.filePath("my sets"))});
  });
}

}  // namespace

#include "filemanager_test.moc"
