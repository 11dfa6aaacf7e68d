// The library panel's actions that write to the library file while another
// program holds the file's write lock (a second real connection in BEGIN
// IMMEDIATE, on a thread of its own): the GUI thread's event loop keeps
// turning throughout, and each write is in the file once the lock ends.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/appsettings.h"
#include "browser/models/browsermodel.h"
#include "browser/views/browserview.h"
#include "browser/views/explorertreeview.h"
#include "browser/views/tracklistview.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::homeDir;
using dj::test::rowsOf;
using dj::view::browser_view;

namespace {

class Panel : public browser_view {
 public:
  using browser_view::browser_view;
  using browser_view::repeatAction;
  using browser_view::trackTable;
  using browser_view::treeView;
};

// The write lock of the file, taken by a connection on a thread of its
// own and let go after holdMs: the GUI thread never has to turn for the
// lock to end.
class HeldWriteLock {
 public:
  HeldWriteLock(const QString& path, int holdMs) {
    m_thread = std::thread([this, path, holdMs] {
      {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "held-write-lock");
        db.setDatabaseName(path);
        const bool held = db.open() && QSqlQuery(db).exec("BEGIN IMMEDIATE");
        {
          std::unique_lock lock(m_mutex);
          m_state = held ? State::Held : State::Failed;
          m_changed.notify_all();
          m_changed.wait_for(lock, std::chrono::milliseconds(holdMs),
                             [this] { return m_state == State::Ending; });
        }
        if (held) QSqlQuery(db).exec("COMMIT");
        db.close();
      }
      QSqlDatabase::removeDatabase("held-write-lock");
      m_released.store(true);
    });
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_state != State::Taking; });
  }
  ~HeldWriteLock() {
    {
      std::lock_guard lock(m_mutex);
      m_state = State::Ending;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  bool held() {
    std::lock_guard lock(m_mutex);
    return m_state == State::Held;
  }
  bool released() const { return m_released.load(); }

 private:
  enum class State { Taking, Held, Failed, Ending };
  std::mutex m_mutex;
  std::condition_variable m_changed;
  State m_state = State::Taking;
  std::atomic<bool> m_released{false};
  std::thread m_thread;
};

// A timer firing every 16 ms on the GUI thread, as a frame's would: the
// longest time between two fires (or since the last one) is how long the
// GUI thread stood still.
class FrameClock {
 public:
  FrameClock() {
    m_since.start();
    QObject::connect(&m_timer, &QTimer::timeout,
                     [this] { m_longest = std::max(m_longest, m_since.restart()); });
    m_timer.start(16);
  }
  qint64 longestGapMs() const { return std::max(m_longest, m_since.elapsed()); }

 private:
  QTimer m_timer;
  QElapsedTimer m_since;
  qint64 m_longest = 0;
};

bool turnUntil(const std::function<bool()>& done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class LibraryLockTest : public dj::test::OpenLibraryTest {
 protected:
  void TearDown() override {
    m_panel.reset();
    QThreadPool::globalInstance()->waitForDone();
    libraryWorkPool()->waitForDone();
    OpenLibraryTest::TearDown();
  }
  Panel& panel() {
    if (!m_panel) m_panel = std::make_unique<Panel>(&m_parent, "default;Arial;#000000");
    return *m_panel;
  }
  BrowserModel& tree() { return *panel().treeView->browserModel(); }
  QModelIndex lastRoot() { return tree().index(tree().rowCount() - 1, 0); }
  QString admin(const QString& key) {
    return rowsOf(m_path, "SELECT keyval FROM tblAdmin WHERE key='" + key + "'").value(0);
  }
  QStringList folderRows() {
    return rowsOf(m_path, "SELECT FolderPath, DisplayName FROM tblFolderScan");
  }

  QWidget m_parent;
  std::unique_ptr<Panel> m_panel;
};

// Each action while the lock is held for 3 s: no stand-still of a second
// (the busy time-out's wait would be the whole lock), and the write in the
// file after the lock ended.
TEST_F(LibraryLockTest, PanelWritesWhileTheFileIsLockedNeitherStallTheWindowNorGetLost) {
  const QString crates = homeDir() + "/crates";
  const QString added = homeDir() + "/added";
  QDir().mkpath(crates);
  QDir().mkpath(added);
  QString column;  // the shown flag the comment column gets
  QString repeat;  // the repeat option as the panel leaves it
  const struct {
    const char* name;
    std::function<void()> before;  // while the file is free
    std::function<void()> action;
    std::function<bool()> landed;
  } cases[] = {
      {"a column shown or hidden in the track table", [] {},
       [&] {
         const int shown =
             admin("SHOWCOL" + QString::number(ColumnComment)).section(' ', 0, 0).toInt();
         column = QString::number(shown ? 0 : 1);
         panel().trackTable->showhidecolumn(ColumnComment);
       },
       [&] {
         return admin("SHOWCOL" + QString::number(ColumnComment)).section(' ', 0, 0) == column;
       }},
      {"a favourite folder added", [] {}, [&] { tree().addFavoriteFolder(added); },
       [&] { return folderRows() == QStringList{added + "|added"}; }},
      {"a favourite folder renamed",
       [&] {
         db()->addWatchedFolder(crates, "Crates");
         tree().addFavoriteFolder(crates);
       },
       [&] { tree().renameFavoriteFolder("Warm Up", lastRoot(), false); },
       [&] {
         return folderRows() == QStringList{added + "|added", crates + "|Warm Up"};
       }},
      {"a favourite folder removed", [] {}, [&] { tree().deleteFavoriteFolder(lastRoot()); },
       [&] { return folderRows() == QStringList{added + "|added"}; }},
      {"the panel closed with an option changed", [&] { panel(); },
       [&] {
         panel().repeatAction->toggle();
         repeat = panel().repeatAction->isChecked() ? "1" : "0";
         m_panel.reset();
       },
       [&] { return admin("REPEAT") == repeat; }},
  };
  panel();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    HeldWriteLock lock(m_path, 3000);
    ASSERT_TRUE(lock.held());
    FrameClock clock;
    c.action();
    EXPECT_TRUE(turnUntil([&] { return lock.released() && c.landed(); }, 30000));
    EXPECT_LT(clock.longestGapMs(), 1000);
  }
}

}  // namespace
