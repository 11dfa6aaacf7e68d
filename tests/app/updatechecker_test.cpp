#include "app/updatechecker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/maincontroller.h"
#include "app/settingscategory.h"
#include "app/settingsmanager.h"
#include "app/updatetransfer.h"
#include "tests/support/testenv.h"

namespace {

using dj::common::updateChecker;

// Runs the event loop until done() holds; false when the watchdog (30 s)
// ran out first.
bool waitUntil(const std::function<bool()>& done) {
  QElapsedTimer watchdog;
  watchdog.start();
  while (!done()) {
    if (watchdog.elapsed() > 30000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Delivers the signals already on their way. Called once the transfer in
// question has ended: the checker joins a transfer's thread before its state
// moves on, so whatever that thread sent is in this thread's queue by then.
void drainEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// tests/app/updateserver.py serving a folder of its own on 127.0.0.1.
class UpdateServer {
 public:
  explicit UpdateServer(const QStringList& tls = {}) {
    const QString script = qEnvironmentVariable("ORVATO_SOURCE_DIR") + "/tests/app/updateserver.py";
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start("python3", QStringList{script, "--dir", m_root.path()} + tls);
    if (!m_process.waitForReadyRead(30000)) return;
    const QByteArray line = m_process.readLine().trimmed();
    if (line.startsWith("port ")) m_port = line.mid(5).toInt();
  }
  ~UpdateServer() {
    m_process.kill();
    m_process.waitForFinished(5000);
  }
  bool running() const { return m_port > 0; }
  QString url(const QString& scheme = "http") const {
    return QString("%1://127.0.0.1:%2/").arg(scheme).arg(m_port);
  }
  bool put(const QString& name, const QByteArray& data) {
    return dj::test::writeFile(m_root.path() + "/" + name, data);
  }
  // Waits for a line the server prints about a client ("closed", ...).
  bool saw(const QByteArray& line) {
    return waitUntil([&] {
      m_output += m_process.readAllStandardOutput();
      return m_output.split('\n').contains(line);
    });
  }

 private:
  QTemporaryDir m_root;
  QProcess m_process;
  QByteArray m_output;
  int m_port = 0;
};

QByteArray sha256Hex(const QByteArray& data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

void setUpdateUrl(const QString& url) {
  dj::settings_manager::instance()->setValue(Settings_General, "update-url", url);
}

// Every file below the downloads folder.
QStringList downloadedFiles() {
  QStringList files;
  QDirIterator it(updateChecker::downloadsFolder(), QDir::Files | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  return files;
}

// Stands in for the desktop's handler of local files.
class Opener : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

// Runs a version check to its end.
void check(updateChecker& checker) {
  checker.get_new_version();
  ASSERT_TRUE(waitUntil([&] { return checker.state() != updateChecker::VersionRequested; }));
  drainEvents();
}

TEST(UpdateChecker, ComparesTheServersVersionWithTheProgramsOne) {
  UpdateServer server;
  ASSERT_TRUE(server.running());
  setUpdateUrl(server.url());
  const QByteArray huge = "2.0." + QByteArray(10000, '9');
  QByteArray binary;
  for (int i = 0; i < 256; ++i) binary += char(i);
  struct Case {
    QByteArray file;
    int state;
    const char* found;  // nullptr: no new_version_found
    int errors;         // send_error with an empty text
  } const cases[] = {
      {"Orvato 2.0.84 pkg.deb", updateChecker::VersionHandled, nullptr, 0},
      {"Orvato 2.0.85 pkg.deb", updateChecker::VersionHandled, "2.0.85", 0},
      {"Orvato 2.1 pkg.deb", updateChecker::VersionHandled, "2.1", 0},
      {"Orvato 2.0.8 pkg.deb", updateChecker::VersionHandled, nullptr, 0},
      {"Orvato 1.9.99 pkg.deb", updateChecker::VersionHandled, nullptr, 0},
      {"Orvato 2.0.84.1 pkg.deb", updateChecker::VersionHandled, "2.0.84.1", 0},
      {"Orvato 0002.00.084 pkg.deb", updateChecker::VersionHandled, nullptr, 0},
      {"Orvato 2.0.x pkg.deb", updateChecker::Failed, nullptr, 1},
      {"Orvato 2.0.-1 pkg.deb", updateChecker::Failed, nullptr, 1},
      {"Orvato " + huge + " pkg.deb", updateChecker::VersionHandled, huge.constData(), 0},
      {"Orvato", updateChecker::Failed, nullptr, 0},
      {"", updateChecker::Failed, nullptr, 0},
      {binary, updateChecker::Failed, nullptr, 1},
      {"Orvato 9.0 " + QByteArray(1024 * 1024, 'a'), updateChecker::Failed, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.left(40).constData());
    ASSERT_TRUE(server.put("orvato.txt", c.file));
    updateChecker checker;
    QSignalSpy found(&checker, &updateChecker::new_version_found);
    QSignalSpy errors(&checker, &updateChecker::send_error);
    QSignalSpy finished(&checker, &updateChecker::check_finished);
    check(checker);
    EXPECT_EQ(checker.state(), c.state);
    // Every check ends with one answer; only a version file read is a success.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toBool(), c.state == updateChecker::VersionHandled);
    ASSERT_EQ(found.count(), c.found ? 1 : 0);
    if (c.found) {
      EXPECT_EQ(found.at(0).at(0).toString(), QString::fromLatin1(c.found));
    }
    ASSERT_EQ(errors.count(), c.errors);
    if (c.errors) {
      EXPECT_EQ(errors.at(0).at(0).toString(), QString());
    }
  }
}

TEST(UpdateChecker, PassesOnEvery21stProgressTheHalfAndTheEnd) {
  auto passedOn = [](qint64 total, qint64 chunks) {
    updateChecker checker;
    QSignalSpy progress(&checker, &updateChecker::transfer_progress);
    for (qint64 done = 1; done <= chunks; ++done) checker.data_transfer_progress(done, total);
    QList<qint64> passed;
    for (const QList<QVariant>& args : progress) {
      EXPECT_EQ(args.at(1).toLongLong(), total);
      passed << args.at(0).toLongLong();
    }
    return passed;
  };
  QList<qint64> expected;
  for (qint64 done = 21; done < 500; done += 21) expected << done;
  for (qint64 done = 500; done < 1000; done += 21) expected << done;
  expected << 1000;
  EXPECT_EQ(passedOn(1000, 1000), expected);
  // An unknown size is no error: every 21st only.
  EXPECT_EQ(passedOn(0, 100), (QList<qint64>{21, 42, 63, 84}));

  updateChecker checker;
  QSignalSpy errors(&checker, &updateChecker::send_error);
  checker.data_transfer_progress(5, -1);
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.at(0).at(0).toString(), QString());
}

bool libcurlMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("/libcurl.so") != std::string::npos) return true;
  return false;
}

// libcurl and the libraries behind it come in with the first transfer, not
// with the program: a start that checks for no update never maps them. They
// are loaded on the transfer's thread when it runs, not on the thread that
// makes the transfer (the GUI's).
TEST(UpdateChecker, LoadsLibcurlWithTheFirstTransferOnly) {
  // Alone in its process, as ctest runs it; after other cases, one of them
  // may have made a transfer.
  if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1 && libcurlMapped())
    GTEST_SKIP() << "an earlier case of this process may have made a transfer";
  setUpdateUrl(QString());
  {
    updateChecker checker;
    checker.get_new_version();
    drainEvents();
  }
  EXPECT_FALSE(libcurlMapped());
  dj::common::UpdateTransfer transfer(QUrl("http://127.0.0.1:1/"), {});
  EXPECT_FALSE(libcurlMapped());
  transfer.start();
  ASSERT_TRUE(transfer.wait(QDeadlineTimer(30000)));
  EXPECT_TRUE(libcurlMapped());
}

TEST(UpdateChecker, WithoutAServerTouchesNoNetwork) {
  for (const QString& url : {QString(), QString("http://192.0.2.1/"), QString("file:///tmp/"),
                             QString("http://user:secret@127.0.0.1:1/")}) {
    SCOPED_TRACE(url.toStdString());
    setUpdateUrl(url);
    updateChecker checker;
    QSignalSpy found(&checker, &updateChecker::new_version_found);
    QSignalSpy finished(&checker, &updateChecker::check_finished);
    checker.get_new_version();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    // Nothing was started: the state is final at once.
    EXPECT_EQ(checker.state(), url.isEmpty() ? updateChecker::Idle : updateChecker::Failed);
    EXPECT_FALSE(checker.download_setup());
    drainEvents();
    EXPECT_EQ(found.count(), 0);
  }
}

TEST(UpdateChecker, DownloadsAVerifiedPackageIntoAPrivateFolderAndHandsItToTheDesktop) {
  UpdateServer server;
  ASSERT_TRUE(server.running());
  setUpdateUrl(server.url() + "pub");
  const QByteArray package(300 * 1024, 'p');
  ASSERT_TRUE(server.put("pub/files/orvato 2.1.deb", package));
  ASSERT_TRUE(server.put("pub/orvato.txt",
                         "Orvato 2.1 files/orvato 2.1.deb sha256:" + sha256Hex(package) + "\n"));

  // The main controller opens the package through the desktop.
  dj::main::MainController controller(nullptr);
  Opener opener;
  QDesktopServices::setUrlHandler("file", &opener, "open");

  updateChecker checker;
  QObject::connect(&checker, &updateChecker::setup_downloaded, &controller,
                   &dj::main::MainController::install_update);
  QSignalSpy found(&checker, &updateChecker::new_version_found);
  QSignalSpy downloaded(&checker, &updateChecker::setup_downloaded);
  QSignalSpy progress(&checker, &updateChecker::transfer_progress);
  QSignalSpy errors(&checker, &updateChecker::send_error);
  check(checker);
  ASSERT_EQ(found.count(), 1);
  EXPECT_EQ(found.at(0).at(0).toString(), "2.1");

  ASSERT_TRUE(checker.download_setup());
  EXPECT_EQ(checker.state(), updateChecker::Downloading);
  ASSERT_TRUE(waitUntil([&] { return !downloaded.isEmpty() || !errors.isEmpty(); }));
  ASSERT_EQ(errors.count(), 0) << errors.at(0).at(0).toString().toStdString();
  EXPECT_EQ(checker.state(), updateChecker::Downloaded);
  const QString path = downloaded.at(0).at(0).toString();
  EXPECT_EQ(QFileInfo(path).fileName(), "orvato 2.1.deb");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(sha256Hex(file.readAll()), sha256Hex(package));
  struct stat folder {};
  ASSERT_EQ(::stat(QFileInfo(path).path().toLocal8Bit().constData(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_TRUE(QFileInfo(path).path().startsWith(updateChecker::downloadsFolder() + "/"));
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_EQ(progress.last().at(0).toLongLong(), package.size());
  EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
  QDesktopServices::unsetUrlHandler("file");

  // The program now knows 2.1: the same server has nothing newer.
  check(checker);
  EXPECT_EQ(found.count(), 1);
  EXPECT_EQ(checker.version(), "2.1");

  // The next start clears what earlier runs downloaded.
  updateChecker nextStart;
  EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(UpdateChecker, RefusesAndDeletesPackagesThatAreNotTheAnnouncedOne) {
  UpdateServer server;
  ASSERT_TRUE(server.running());
  setUpdateUrl(server.url());
  const QByteArray package(1000, 'p');
  ASSERT_TRUE(server.put("pkg.deb", package));
  ASSERT_TRUE(server.put("folder/inside.deb", package));
  const QByteArray sum = " sha256:" + sha256Hex(package);
  const QString unverified = "The update could not be verified.";
  const QString timeout = "Connection to host timeout!";
  struct Case {
    QByteArray path;  // the version file's words after the version
    bool starts;      // whether download_setup starts a transfer
    QString error;
  } const cases[] = {
      {"pkg.deb sha256:" + QByteArray(64, '0'), true, unverified},
      {"pkg.deb", true, unverified},
      {"missing.deb" + sum, true, timeout},
      {"short/pkg.deb" + sum, true, timeout},
      {"long/pkg.deb sha256:" + sha256Hex(QByteArray(100, 'x')), true, unverified},
      {"to-http/pkg.deb" + sum, true, timeout},
      {"to-file/pkg.deb" + sum, true, timeout},
      {"folder" + sum, true, timeout},  // a redirect to "folder/" over plain http
      {"../pkg.deb" + sum, false, QString()},
      {"folder/../../pkg.deb" + sum, false, QString()},
      {"%2e%2e/pkg.deb" + sum, false, QString()},
      {"file:///etc/hostname" + sum, false, QString()},
      {"http://192.0.2.1/pkg.deb" + sum, false, QString()},
      {"folder/" + sum, false, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.constData());
    ASSERT_TRUE(server.put("orvato.txt", "Orvato 3.0 " + c.path));
    updateChecker checker;
    QSignalSpy downloaded(&checker, &updateChecker::setup_downloaded);
    QSignalSpy errors(&checker, &updateChecker::send_error);
    check(checker);
    ASSERT_EQ(checker.state(), updateChecker::VersionHandled);
    ASSERT_EQ(checker.download_setup(), c.starts);
    if (c.starts) {
      ASSERT_TRUE(waitUntil([&] { return !downloaded.isEmpty() || !errors.isEmpty(); }));
      ASSERT_EQ(errors.count(), 1);
      EXPECT_EQ(errors.at(0).at(0).toString(), c.error);
    }
    drainEvents();
    EXPECT_EQ(downloaded.count(), 0);
    EXPECT_EQ(downloadedFiles(), QStringList());
  }
}

TEST(UpdateChecker, AStallingServerTimesOut) {
  UpdateServer server;
  ASSERT_TRUE(server.running());
  {
    // The check fails without an error box, but says it failed.
    setUpdateUrl(server.url() + "stall");
    updateChecker checker;
    checker.setStallTimeout(1);
    QSignalSpy found(&checker, &updateChecker::new_version_found);
    QSignalSpy errors(&checker, &updateChecker::send_error);
    QSignalSpy finished(&checker, &updateChecker::check_finished);
    checker.get_new_version();
    ASSERT_TRUE(server.saw("closed"));
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    drainEvents();
    EXPECT_EQ(found.count() + errors.count(), 0);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(checker.state(), updateChecker::VersionRequested);
  }
  // The download reports the time-out and leaves nothing behind.
  setUpdateUrl(server.url());
  ASSERT_TRUE(server.put("orvato.txt", "Orvato 3.0 stall/pkg.deb sha256:" + QByteArray(64, 'a')));
  updateChecker checker;
  checker.setStallTimeout(1);
  QSignalSpy errors(&checker, &updateChecker::send_error);
  check(checker);
  ASSERT_TRUE(checker.download_setup());
  ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
  EXPECT_EQ(errors.at(0).at(0).toString(), "Connection to host timeout!");
  EXPECT_EQ(checker.state(), updateChecker::TimedOut);
  EXPECT_EQ(downloadedFiles(), QStringList());
}

TEST(UpdateChecker, CancelStopsTheDownloadAndDeletesWhatArrived) {
  UpdateServer server;
  ASSERT_TRUE(server.running());
  setUpdateUrl(server.url());
  ASSERT_TRUE(server.put("orvato.txt", "Orvato 3.0 trickle/pkg.deb sha256:" + QByteArray(64, 'a')));
  updateChecker checker;
  check(checker);
  ASSERT_TRUE(checker.download_setup());
  // The first bytes are on disk.
  ASSERT_TRUE(waitUntil([] {
    const QStringList files = downloadedFiles();
    return files.size() == 1 && QFileInfo(files.first()).size() == 1000;
  }));
  QSignalSpy downloaded(&checker, &updateChecker::setup_downloaded);
  QSignalSpy progress(&checker, &updateChecker::transfer_progress);
  QSignalSpy errors(&checker, &updateChecker::send_error);
  checker.cancel_commands();
  EXPECT_EQ(downloadedFiles(), QStringList());
  ASSERT_TRUE(server.saw("closed"));
  drainEvents();
  EXPECT_EQ(downloaded.count() + progress.count() + errors.count(), 0);
}

TEST(UpdateChecker, HttpsNeedsACertificateItTrusts) {
  QTemporaryDir keys;
  const QString cert = keys.filePath("cert.pem");
  const QString key = keys.filePath("key.pem");
  QProcess openssl;
  openssl.start("openssl",
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                 "-addext", "subjectAltName=IP:127.0.0.1"});
  ASSERT_TRUE(openssl.waitForFinished(30000));
  ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();

  UpdateServer server({"--cert", cert, "--key", key});
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(server.put("orvato.txt", "Orvato 2.1 pkg.deb"));
  setUpdateUrl(server.url("https"));
  {
    updateChecker checker;
    QSignalSpy found(&checker, &updateChecker::new_version_found);
    QSignalSpy finished(&checker, &updateChecker::check_finished);
    checker.get_new_version();
    ASSERT_TRUE(server.saw("tls-refused"));
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    drainEvents();
    EXPECT_EQ(found.count(), 0);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
  }
  updateChecker checker;
  checker.setTrustedAuthorities(cert);
  QSignalSpy found(&checker, &updateChecker::new_version_found);
  check(checker);
  EXPECT_EQ(found.count(), 1);
}

}  // namespace

#include "updatechecker_test.moc"
