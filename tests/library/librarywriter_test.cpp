// The library's writer of the GUI thread's writes, on real library files:
// another connection holding the write lock, or no room to write.
#include <gtest/gtest.h>

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>

#include "library/librarywriter.h"
#include "library/playlistpaths.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/heldwritelock.h"
#include "tests/support/nofilegrowth.h"

using namespace dj::dbase;
using dj::test::rowsOf;

namespace {

class Writer : public dj::test::OpenLibraryTest {
 protected:
  void SetUp() override {
    OpenLibraryTest::SetUp();
    // A file refused for the first few tries is said at once.
    LibraryWriter::setRetryTimes(20, 200);
    QObject::connect(db(), &YPlaylistDatabase::send_ui_action, &m_listener,
                     [this](dj::UIActionEnum action, int, dj::control_value value) {
                       if (action == dj::UI_database_error) m_said << value.text;
                     });
  }
  void TearDown() override {
    OpenLibraryTest::TearDown();
    LibraryWriter::setRetryTimes(LibraryWriter::kRetryPauseMs, LibraryWriter::kNoticeAfterMs);
  }
  static bool answered() {
    return QTest::qWaitFor([] { return !db()->hasQueuedWrites(); }, 30000);
  }
  QStringList folders() {
    return rowsOf(m_path, "SELECT FolderPath, DisplayName FROM tblFolderScan");
  }
  QString admin(const QString& key) {
    return rowsOf(m_path, "SELECT keyval FROM tblAdmin WHERE key='" + key + "'").value(0, "(none)");
  }
  // Queues a folder's row, its new name and a setting, in that order.
  void queueThree(QString* id) {
    db()->queueWatchedFolder("/music/crates", "crates",
                             [id](const QString& stored) { *id = stored; });
    db()->queueWatchedFolderName("/music/crates", "Warm Up");
    db()->queueAdminValue("FADE LENGTH", "8s", "BROWSER");
  }

  QObject m_listener;
  QStringList m_said;
};

// While another connection holds the lock nothing is in the file, but the
// setting reads as asked; once it ends every write is there, in the order
// asked (the name follows the row it names), and the folder's answer is
// its row's id. Nothing is said: the wait was shorter than the busy
// time-out.
TEST_F(Writer, WritesWaitingForTheLockLandInTheirOrderOnceItEnds) {
  QString id = "(none)";
  {
    dj::test::HeldWriteLock lock(m_path, 2000);
    ASSERT_TRUE(lock.held());
    queueThree(&id);
    EXPECT_EQ(db()->getAdminValue("FADE LENGTH"), "8s");
    EXPECT_TRUE(folders().isEmpty());
    ASSERT_TRUE(answered());
    EXPECT_TRUE(lock.released());
  }
  EXPECT_EQ(folders(), QStringList{"/music/crates|Warm Up"});
  EXPECT_EQ(admin("FADE LENGTH"), "8s");
  EXPECT_EQ(rowsOf(m_path, "SELECT FolderID FROM tblFolderScan"), QStringList{id});
  EXPECT_TRUE(m_said.isEmpty()) << m_said.join('\n').toStdString();
}

// The file free, what the window asks for (a setting, a favourite folder,
// a playlist's rename) is in the library file itself, not only in its
// log, within a pause of the writer: a power cut, or a copy of the file
// taken meanwhile, keeps it; the program did not have to quit first.
TEST_F(Writer, WritesLandInTheFileItselfWithoutAQuit) {
  const QString playlist = db()->exportPlaylist(PlaylistM3U, "Warm", TrackList{});
  ASSERT_FALSE(playlist.isEmpty());
  QString id;
  queueThree(&id);
  bool renamed = false;
  db()->queuePlaylistRename(playlist, "Peak.m3u", [&](bool done) { renamed = done; });
  ASSERT_TRUE(answered());
  EXPECT_TRUE(renamed);
  // The file alone, as a copy of it without its log reads.
  const QString alone = m_path + ".alone";
  const auto fileAlone = [&](const QString& query) {
    QFile::remove(alone);
    return QFile::copy(m_path, alone) ? rowsOf(alone, query) : QStringList{"(no copy)"};
  };
  const QStringList wanted{"8s", "/music/crates|Warm Up", "Peak.m3u"};
  QStringList found;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        found = fileAlone("SELECT keyval FROM tblAdmin WHERE key='FADE LENGTH'") +
                fileAlone("SELECT FolderPath, DisplayName FROM tblFolderScan") +
                fileAlone("SELECT name FROM playlistdesc");
        return found == wanted;
      },
      5000))
      << found.join(", ").toStdString();
  QFile::remove(alone);
}

// No room to write: the writes wait, said once with their number and why;
// once there is room they land, and that is said too.
TEST_F(Writer, WritesTheFileRefusesAreSaidOnceAndLandWhenItTakesThem) {
  QString id = "(none)";
  {
    dj::test::NoFileGrowth noRoom;
    queueThree(&id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_said.isEmpty(); }, 30000));
    EXPECT_EQ(m_said, QStringList{"3 library changes not saved yet: the library file may grow no "
                                  "larger (file size limit)"});
    EXPECT_EQ(id, "(none)");
  }
  ASSERT_TRUE(answered());
  EXPECT_EQ(folders(), QStringList{"/music/crates|Warm Up"});
  EXPECT_EQ(admin("FADE LENGTH"), "8s");
  EXPECT_FALSE(id.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_said.size() == 2; }));
  EXPECT_EQ(m_said.last(), "The library changes not saved before are in the library file now.");
}

// A stop while the file still refuses: its last try fails, and the
// unload's answer says how many changes were not saved and why; nothing
// of them is in the file.
TEST_F(Writer, AStopTheFileStillRefusesSaysTheChangesNotSaved) {
  QString id = "(none)";
  {
    dj::test::NoFileGrowth noRoom;
    queueThree(&id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_said.isEmpty(); }, 30000));
    EXPECT_EQ(db()->unloadDatabase(nullptr, nullptr),
              "3 library changes not saved: the library file may grow no larger (file size "
              "limit)");
  }
  EXPECT_TRUE(folders().isEmpty());
  EXPECT_NE(admin("FADE LENGTH"), "8s");
}

// Writes asked for while one library was open, still waiting for its file
// when another library is opened, are given up and said: never written into
// the library opened since. What is asked for after the switch is written.
TEST(WriterSwitch, WritesAskedForInALibraryLeftAreGivenUpAndSaid) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("next.db");
  std::mutex openMutex;
  QString open = dir.filePath("left.db");
  std::atomic<bool> refusing{true};
  std::atomic<int> tries{0};
  LibraryWriter::setRetryTimes(20, 60000);
  QStringList said;
  {
    LibraryWriter writer(
        [&] {
          QSqlDatabase db = QSqlDatabase::contains("switch-writer")
                                ? QSqlDatabase::database("switch-writer", false)
                                : QSqlDatabase::addDatabase("QSQLITE", "switch-writer");
          if (!db.isOpen()) {
            db.setDatabaseName(file);
            db.open();
            QSqlQuery(db).exec("CREATE TABLE IF NOT EXISTS rows (name TEXT)");
          }
          return db;
        },
        [&] {
          std::lock_guard lock(openMutex);
          return open;
        });
    // Said from the writer's thread, read once it has ended.
    QObject::connect(
        &writer, &LibraryWriter::writeFailed, &writer,
        [&](const QString& message, const QString&) { said << message; }, Qt::DirectConnection);
    auto insert = [&](const QString& name) {
      return [&, name](QSqlDatabase& db, QSqlError& why) {
        ++tries;
        if (refusing.load()) return LibraryWriter::Outcome::Refused;
        QSqlQuery query(db);
        return LibraryWriter::outcomeOf(query.exec("INSERT INTO rows VALUES ('" + name + "')"), db,
                                        why, query.lastError());
      };
    };
    QStringList answers;
    auto record = [&](const QString& name) {
      return [&answers, name](bool written) { answers << name + (written ? " written" : " not"); };
    };
    writer.add(insert("left 1"), record("left 1"));
    writer.add(insert("left 2"), record("left 2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tries.load() > 0; }, 10000));
    {
      std::lock_guard lock(openMutex);
      open = file;
    }
    refusing = false;
    writer.add(insert("next"), record("next"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !writer.busy(); }, 10000));
    EXPECT_EQ(answers, (QStringList{"left 1 not", "left 2 not", "next written"}));
    EXPECT_EQ(writer.stop(), QString());
  }
  LibraryWriter::setRetryTimes(LibraryWriter::kRetryPauseMs, LibraryWriter::kNoticeAfterMs);
  QSqlDatabase::removeDatabase("switch-writer");
  EXPECT_EQ(said, QStringList{"2 library changes not saved: they were made in left.db, and another "
                              "library was opened before they could be written"});
  EXPECT_EQ(rowsOf(file, "SELECT name FROM rows"), QStringList{"next"});
}

}  // namespace
