// Another program on the library file while the library has it open, as a
// DJ's backup script or a terminal would: its close must leave the
// library's log where it is, and what the library saves afterwards must
// be in the file for every other reader.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include "library/filecheck.h"
#include "library/libraryfilelook.h"
#include "library/savetodatabasethread.h"
#include "library/sqlitefileio.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/buildtree.h"

using namespace dj::dbase;

namespace {

// The first value of query on the file, read by another process.
QString readByAnotherProgram(const QString& path, const QString& query) {
  QProcess child;
  child.start(dj::test::buildFile(LIBRARY_SQLITE_CHILD), {"read", path, query});
  if (!child.waitForFinished(20000) || child.exitCode() != 0)
    return "failed: " + QString::fromLocal8Bit(child.readAllStandardError());
  return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

class SharedLibraryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = dj::test::libraryPath("shared.db", true);
    // A library as an earlier run left it: in write-ahead logging, closed.
    ASSERT_TRUE(db()->changeDatabase(m_path));
    ASSERT_TRUE(db()->saveTrack(dj::test::makeTrack("/music/a.mp3", "A", "120")));
    db()->unloadDatabase(nullptr, nullptr);
    ASSERT_FALSE(QFileInfo::exists(m_path + "-wal"));
    // Opened as the program's start opens it: checked and read ahead while
    // the library is made, then opened and loaded.
    FileCheckAhead::start(m_path);
    YPlaylistDatabase::readTracksAhead(m_path);
    // The start builds its engine and window meanwhile: the read ahead is
    // under way (its connection has the log's index open) when the library
    // opens the file.
    QDeadlineTimer begun(20000);
    while (!heldOpenHere(m_path + "-shm") && !begun.hasExpired()) QThread::msleep(1);
    ASSERT_TRUE(heldOpenHere(m_path + "-shm"));
    ASSERT_TRUE(db()->changeDatabase(m_path));
    QSignalSpy loaded(db(), &YPlaylistDatabase::tracksLoaded);
    db()->loadAllTracksInBackground();
    ASSERT_TRUE(loaded.wait(20000));
    ASSERT_TRUE(db()->getTrack("/music/a.mp3"));
  }
  void TearDown() override {
    SaveToDatabaseThread::setRetryTimes(SaveToDatabaseThread::kRetryPauseMs,
                                        SaveToDatabaseThread::kNoticeAfterMs);
    db()->unloadDatabase(nullptr, nullptr);
  }
  static YPlaylistDatabase* db() { return YPlaylistDatabase::instance(); }
  // Saves the track with a new BPM in the background, as an edit is saved,
  // and waits until another program reads it in the file.
  bool saveSeenByAnotherProgram(const QString& bpm) {
    const TrackPtr track = db()->getTrack("/music/a.mp3");
    track->setText(ColumnBpm, bpm);
    db()->saveTracks({track});
    const QString query = "SELECT bpm FROM tracks WHERE absolutepath = '/music/a.mp3'";
    QDeadlineTimer deadline(20000);
    while (readByAnotherProgram(m_path, query) != bpm) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }
  QString m_path;
};

TEST_F(SharedLibraryFile, AnotherProgramsReadLeavesTheLogAndLaterSavesReachTheFile) {
  EXPECT_EQ(readByAnotherProgram(m_path, "SELECT title FROM tracks"), "A");
  EXPECT_TRUE(QFileInfo::exists(m_path + "-wal"));
  EXPECT_TRUE(QFileInfo::exists(m_path + "-shm"));
  EXPECT_FALSE(heldLogGoneFromFolder(m_path));
  EXPECT_TRUE(saveSeenByAnotherProgram("128"));
}

TEST_F(SharedLibraryFile, AnotherProgramHoldingTheWriteLockThenCommittingLeavesTheLog) {
  SaveToDatabaseThread::setRetryTimes(20, 200);
  QSignalSpy told(db(), &YPlaylistDatabase::send_ui_action);
  QProcess holder;
  holder.start(
      dj::test::buildFile(LIBRARY_SQLITE_CHILD),
      {"hold", m_path, "INSERT INTO tracks (absolutepath, title) VALUES ('/music/b.mp3', 'B')"});
  ASSERT_TRUE(holder.waitForReadyRead(20000));
  ASSERT_EQ(holder.readAllStandardOutput().trimmed(), "locked");
  // The library's save waits for the lock, long enough to be said.
  const TrackPtr track = db()->getTrack("/music/a.mp3");
  track->setText(ColumnBpm, "131");
  db()->saveTracks({track});
  QDeadlineTimer deadline(20000);
  while (told.isEmpty() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_FALSE(told.isEmpty()) << "the waiting save was not said";
  holder.write("go\n");
  ASSERT_TRUE(holder.waitForFinished(20000));
  ASSERT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().toStdString();
  EXPECT_TRUE(QFileInfo::exists(m_path + "-wal"));
  EXPECT_FALSE(heldLogGoneFromFolder(m_path));
  EXPECT_EQ(readByAnotherProgram(m_path,
                                 "SELECT title FROM tracks WHERE absolutepath = "
                                 "'/music/b.mp3'"),
            "B");
  // The save that waited, and one after it, are in the file.
  const QString query = "SELECT bpm FROM tracks WHERE absolutepath = '/music/a.mp3'";
  deadline.setRemainingTime(20000);
  while (readByAnotherProgram(m_path, query) != "131" && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(readByAnotherProgram(m_path, query), "131");
  EXPECT_TRUE(saveSeenByAnotherProgram("132"));
}

// A user or a tool removes the log and its index while the library has
// them open: what is saved after it reaches the file, the DJ is told, and
// the line never says that a save into the removed log is in the file.
TEST_F(SharedLibraryFile, ALogRemovedFromItsFolderIsToldAndTheConnectionsOpenedAgain) {
  ASSERT_TRUE(saveSeenByAnotherProgram("124"));
  ASSERT_TRUE(QFile::remove(m_path + "-wal"));
  ASSERT_TRUE(QFile::remove(m_path + "-shm"));
  QStringList said;
  QObject::connect(
      db(), &YPlaylistDatabase::send_ui_action, db(),
      [&said](dj::UIActionEnum, int, const dj::control_value& value) { said << value.text; });
  EXPECT_TRUE(saveSeenByAnotherProgram("126"));
  EXPECT_TRUE(QFileInfo::exists(m_path + "-wal"));
  QDeadlineTimer deadline(20000);
  while (said.isEmpty() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(said.size(), 1) << said.join(" / ").toStdString();
  EXPECT_EQ(said.first(),
            "The log file beside library shared.db was removed by another program: the library "
            "opened its file again; what was saved is in the file.");
  // Further saves go on through the connections opened again, unsaid.
  EXPECT_TRUE(saveSeenByAnotherProgram("127"));
  QCoreApplication::processEvents();
  EXPECT_EQ(said.size(), 1) << said.join(" / ").toStdString();
}

// The queued writes of the library's own thread (a setting of the library
// file) meet the removed log as the track saves do.
TEST_F(SharedLibraryFile, AQueuedWriteAfterTheLogWasRemovedReachesTheFile) {
  ASSERT_TRUE(saveSeenByAnotherProgram("124"));
  ASSERT_TRUE(QFile::remove(m_path + "-wal"));
  ASSERT_TRUE(QFile::remove(m_path + "-shm"));
  db()->queueAdminValue("SHARED_TEST", "kept");
  const QString query = "SELECT keyval FROM tblAdmin WHERE key = 'SHARED_TEST'";
  QDeadlineTimer deadline(20000);
  while (readByAnotherProgram(m_path, query) != "kept" && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(readByAnotherProgram(m_path, query), "kept");
  EXPECT_TRUE(QFileInfo::exists(m_path + "-wal"));
}

// A look at the file that only reads removes the log and index it made
// itself, but not once another connection of the program uses them.
TEST(LibraryFileLook, AReadLeavesTheLogAnotherConnectionTookMeanwhile) {
  const QString path = dj::test::libraryPath("look.db", true);
  ASSERT_TRUE(dj::test::execOn(path, {"PRAGMA journal_mode = WAL", "CREATE TABLE t (x)"}));
  ASSERT_FALSE(QFileInfo::exists(path + "-wal"));
  {
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
    readWithoutWriting(path, "test", [&](QSqlQuery& query) {
      EXPECT_TRUE(query.exec("SELECT count(*) FROM t"));
      other.setDatabaseName(path);
      ASSERT_TRUE(other.open());
      EXPECT_TRUE(QSqlQuery(other).exec("SELECT count(*) FROM t"));
    });
    EXPECT_TRUE(QFileInfo::exists(path + "-wal"));
    EXPECT_TRUE(QFileInfo::exists(path + "-shm"));
    EXPECT_FALSE(heldLogGoneFromFolder(path));
    other.close();
  }
  QSqlDatabase::removeDatabase("other");
  // Alone, the look leaves the folder as it found it.
  readWithoutWriting(path, "test", [](QSqlQuery& query) { query.exec("SELECT count(*) FROM t"); });
  EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
}

}  // namespace
