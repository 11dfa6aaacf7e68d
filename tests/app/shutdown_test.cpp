// The way down: the library stored on the controller's thread behind the
// progress dialog, and the real program closed by a termination signal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <thread>

#include "app/folders.h"
#include "app/maincontroller.h"
#include "app/settingsmanager.h"
#include "app/shutdownprogress.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/buildtree.h"
#include "tests/support/testenv.h"

namespace {

using dj::main::MainController;

dj::ShutdownProgress* progressDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<dj::ShutdownProgress*>(widget)) return dialog;
  }
  return nullptr;
}

// Holds the library file's write lock from a connection of the test's own,
// so that the saves queued meanwhile are still waiting when the shutdown
// starts.
class WriteLock {
 public:
  explicit WriteLock(const QString& path) {
    m_db = QSqlDatabase::addDatabase("QSQLITE", "writelock");
    m_db.setDatabaseName(path);
    m_db.open();
    QSqlQuery(m_db).exec("BEGIN IMMEDIATE");
  }
  ~WriteLock() { release(); }
  void release() {
    if (!m_db.isOpen()) return;
    QSqlQuery(m_db).exec("COMMIT");
    m_db.close();
  }

 private:
  QSqlDatabase m_db;
};

// Records whether a widget was ever shown.
class ShowSpy : public QObject {
 public:
  bool shown = false;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) shown = true;
    return false;
  }
};

QByteArray configText() {
  QFile file(dj::settings_manager::configPath());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Shutdown, NothingToStoreShowsNoDialogAndWritesConfig) {
  auto* controller = new MainController(nullptr);
  ASSERT_TRUE(controller->init());
  dj::ShutdownProgress* dialog = progressDialog();
  ASSERT_NE(dialog, nullptr);
  ShowSpy spy;
  dialog->installEventFilter(&spy);
  delete controller;
  EXPECT_FALSE(spy.shown);
  EXPECT_TRUE(configText().contains("<master-volume>"));
}

// With 200 saves waiting, Cancel (or closing the dialog) while the first
// track is reported stops the storing before the second; config.xml is
// written anyway.
void cancelWhileStoring(bool byButton) {
  {
    auto* controller = new MainController(nullptr);
    ASSERT_TRUE(controller->init());
    dj::dbase::YPlaylistDatabase* library = dj::dbase::YPlaylistDatabase::instance();
    const QString path = library->databaseName();
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(dj::test::execOn(path, {"DELETE FROM tracks"}));
    QFile::remove(dj::settings_manager::configPath());

    auto lock = std::make_unique<WriteLock>(path);
    dj::dbase::TrackList tracks;
    for (int n = 0; n < 200; ++n)
      tracks << dj::test::makeTrack(QString("/m/t%1.mp3").arg(n), QString("T%1").arg(n));
    library->saveTracks(tracks);

    // The lock goes once the stop has begun, so every save is still waiting.
    std::thread release;
    QObject::connect(
        controller, &MainController::sendDatabaseBeginUnload, controller,
        [&] {
          release = std::thread([&] {
            QThread::msleep(300);
            lock->release();
          });
        },
        Qt::DirectConnection);
    // The first report waits on the storing thread until the GUI thread has
    // shown the dialog and the user has cancelled.
    QSemaphore cancelled;
    std::atomic<int> reports{0};
    QObject::connect(
        controller, &MainController::sendShutdownProgress, controller,
        [&](float) {
          if (reports.fetch_add(1) == 0) cancelled.tryAcquire(1, 10000);
        },
        Qt::DirectConnection);
    dj::ShutdownProgress* dialog = progressDialog();
    ASSERT_NE(dialog, nullptr);
    bool hiddenAtOnce = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      if (!dialog->isVisible()) return;
      if (byButton)
        dialog->findChild<QPushButton*>("cancelPushButton")->click();
      else
        dialog->close();
      hiddenAtOnce = dialog->isHidden() && dialog->isCancelled();
      user.stop();
      cancelled.release();
    });
    user.start(5);

    delete controller;
    release.join();
    lock.reset();

    EXPECT_TRUE(hiddenAtOnce);
    EXPECT_EQ(reports.load(), 1);
    EXPECT_EQ(dj::test::rowsOf(path, "SELECT count(*) FROM tracks"), QStringList{"1"});
    EXPECT_TRUE(configText().contains("<master-volume>"));
  }
}

}  // namespace

TEST(Shutdown, CancelStopsTheStoringBeforeTheNextTrack) { cancelWhileStoring(true); }

TEST(Shutdown, ClosingTheDialogCancelsLikeTheButton) { cancelWhileStoring(false); }

// A logout or Ctrl+C takes the close path of the real program.
TEST(Shutdown, TerminationSignalClosesTheProgramKeepingItsState) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    QFile::remove(dj::settings_manager::configPath());
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(dj::test::buildFile(ORVATO_BINARY), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    // The pads' settings are there once the engine's start has made them.
    const QByteArray started = "END__: dj::audio::BassControl::receivePerformRealInit";
    while (!(output.contains("Main window shown") && output.contains(started)) &&
           timer.elapsed() < 20000 && program.state() == QProcess::Running) {
      program.waitForReadyRead(500);
      output += program.readAll();
    }
    ASSERT_TRUE(output.contains("Main window shown")) << output.data();
    ASSERT_TRUE(output.contains(started)) << output.data();
    const QDir data(dj::data_folder());
    const QString pending = QString("crash_pending-%1.txt").arg(program.processId());
    EXPECT_TRUE(data.exists(pending));

    ::kill(static_cast<pid_t>(program.processId()), signal);
    const bool finished = program.waitForFinished(10000);
    output += program.readAll();
    if (!finished) program.kill();
    ASSERT_TRUE(finished) << output.data();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.data();
    EXPECT_EQ(program.exitCode(), 0);

    const QByteArray config = configText();
    for (const char* key : {"<resolution>", "<master-volume>", "<sample1-1"})
      EXPECT_TRUE(config.contains(key)) << key;
    EXPECT_FALSE(data.exists(pending));
    EXPECT_TRUE(data.entryList({"crash_pending-*"}).isEmpty());
  }
}

// Starts the program and sends it SIGTERM once its output holds `asking`
// (logged as a box that waits is made; the signal is read in the box's own
// loop): the whole output, and whether the program ended of itself with 0.
QByteArray terminatedWhileAsking(const QByteArray& asking, bool* endedWell) {
  QProcess program;
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(dj::test::buildFile(ORVATO_BINARY), {});
  *endedWell = false;
  if (!program.waitForStarted(5000)) return "(not started)";
  QByteArray output;
  QElapsedTimer timer;
  timer.start();
  while (!output.contains(asking) && timer.elapsed() < 20000 &&
         program.state() == QProcess::Running) {
    program.waitForReadyRead(500);
    output += program.readAll();
  }
  if (!output.contains(asking)) {
    program.kill();
    program.waitForFinished(5000);
    return output + "\n(never asked)";
  }
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  const bool finished = program.waitForFinished(10000);
  output += program.readAll();
  if (!finished) {
    program.kill();
    program.waitForFinished(5000);
  }
  *endedWell = finished && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
  return output;
}

QByteArray bytesOfFile(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// A termination signal while the start asks, in a box that waits, what to
// do about a library it could not open (here one from a newer version)
// ends the program as "Quit" does: no window, no new library, the file
// byte for byte as it was.
TEST(Shutdown, TerminationSignalWhileTheStartAsksAboutTheLibraryEndsIt) {
  using dj::dbase::YPlaylistDatabase;
  const QString path = YPlaylistDatabase::defaultFilePath();
  {
    YPlaylistDatabase* library = YPlaylistDatabase::instance();
    ASSERT_TRUE(library->changeToLibraryFile(path));
    library->unloadDatabase(nullptr, nullptr);
  }
  ASSERT_TRUE(
      dj::test::execOn(path, {"UPDATE tblAdmin SET keyval = '0.050' WHERE key = 'DB_VERSION'"}));
  const QByteArray before = bytesOfFile(path);
  const QDir folder = QFileInfo(path).absoluteDir();
  const QStringList librariesBefore = folder.entryList({"*.db*"}, QDir::Files);
  QFile::remove(dj::settings_manager::configPath());

  bool endedWell = false;
  const QByteArray output =
      terminatedWhileAsking("The start asks whether to start a new library or quit", &endedWell);
  EXPECT_TRUE(endedWell) << output.data();
  EXPECT_TRUE(output.contains("No library opened; the program was closed while it asked"))
      << output.data();
  EXPECT_FALSE(output.contains("Main window shown")) << output.data();
  EXPECT_EQ(bytesOfFile(path), before);
  EXPECT_EQ(folder.entryList({"*.db*"}, QDir::Files), librariesBefore);
  EXPECT_TRUE(QDir(dj::data_folder()).entryList({"*new library*"}).isEmpty());
}

// The same while it asks whether to go back to a refused library that
// opens again or keep the new one started in its place, which holds work:
// neither is chosen nor opened, and the next start asks again.
TEST(Shutdown, TerminationSignalWhileTheStartAsksWhichLibraryToKeepEndsIt) {
  using dj::dbase::YPlaylistDatabase;
  const QString path = YPlaylistDatabase::defaultFilePath();
  const QString standIn = QFileInfo(path).absolutePath() + "/Orvato (new library).db";
  for (const QString& library : {path, standIn}) {
    YPlaylistDatabase* db = YPlaylistDatabase::instance();
    ASSERT_TRUE(dj::test::writeFile(library, QByteArray()));
    ASSERT_TRUE(db->changeToLibraryFile(library));
    db->insertSampleRow("/music/" + QFileInfo(library).baseName() + ".wav");
    db->unloadDatabase(nullptr, nullptr);
  }
  const QByteArray before = bytesOfFile(path), standInBefore = bytesOfFile(standIn);
  dj::settings_manager* settings = dj::settings_manager::instance();
  settings->setValue(Settings_Browser, "database-path", standIn);
  settings->setValue(Settings_Browser, "refused-database-path", path);
  ASSERT_TRUE(settings->save());

  bool endedWell = false;
  const QByteArray output =
      terminatedWhileAsking("The start asks whether to go back to", &endedWell);
  EXPECT_TRUE(endedWell) << output.data();
  EXPECT_TRUE(output.contains("No library opened; the program was closed while it asked"))
      << output.data();
  EXPECT_FALSE(output.contains("Main window shown")) << output.data();
  EXPECT_EQ(bytesOfFile(path), before);
  EXPECT_EQ(bytesOfFile(standIn), standInBefore);
  const QByteArray config = configText();
  EXPECT_TRUE(config.contains("<database-path>" + standIn.toUtf8() + "</database-path>"))
      << config.data();
  EXPECT_TRUE(
      config.contains("<refused-database-path>" + path.toUtf8() + "</refused-database-path>"))
      << config.data();
  EXPECT_FALSE(config.contains("other-libraries")) << config.data();
}
