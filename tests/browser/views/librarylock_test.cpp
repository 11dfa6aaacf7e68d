// The library panel's actions that write to the library file while another
// program holds the file's write lock (a second real connection in BEGIN
// IMMEDIATE, on a thread of its own): the GUI thread's event loop keeps
// turning throughout, and each write is in the file once the lock ends.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QThreadPool>
#include <functional>
#include <memory>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "browser/models/browsermodel.h"
#include "browser/views/browserview.h"
#include "browser/views/explorertreeview.h"
#include "browser/views/renamedlg.h"
#include "browser/views/tracklistview.h"
#include "library/playlistpaths.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/heldwritelock.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::FrameClock;
using dj::test::HeldWriteLock;
using dj::test::homeDir;
using dj::test::rowsOf;
using dj::view::browser_view;

namespace {

// The using-declarations make these members of browser_view public so the cases can drive them
// directly; the constructors are inherited unchanged.
class Panel : public browser_view {
 public:
  using browser_view::browser_view;
  using browser_view::repeatAction;
  using browser_view::trackTable;
  using browser_view::treeView;
};

// Polls done between short turns of the event loop, so queued slots and timers run while the test
// waits. done is checked before the deadline, so it is asked at least once, and a condition that
// already holds returns true without processing an event.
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
  // The panel goes first, since destroying it may still start work; both pools are then drained
  // before the base class takes down the library under them. The box answer, which the test sets
  // to Yes, goes back to 0.
  void TearDown() override {
    m_panel.reset();
    dj::test::installBoxAnswerer();
    dj::test::setBoxAnswer(0);
    QThreadPool::globalInstance()->waitForDone();
    libraryWorkPool()->waitForDone();
    OpenLibraryTest::TearDown();
  }
  // Built on first use and again after m_panel is reset, so a call after the panel was closed
  // yields a fresh one.
  Panel& panel() {
    if (!m_panel) m_panel = std::make_unique<Panel>(&m_parent, "default;Arial;#000000");
    return *m_panel;
  }
  BrowserModel& tree() { return *panel().treeView->browserModel(); }
  QModelIndex lastRoot() { return tree().index(tree().rowCount() - 1, 0); }
  // Reads through m_path instead of asking the panel, so it shows what has reached the file. A
  // missing key gives an empty string.
  QString admin(const QString& key) {
    return rowsOf(m_path, "SELECT keyval FROM tblAdmin WHERE key='" + key + "'").value(0);
  }
  QStringList playlistRows() { return rowsOf(m_path, "SELECT name, url FROM playlistdesc"); }
  QStringList folderRows() {
    return rowsOf(m_path, "SELECT FolderPath, DisplayName FROM tblFolderScan");
  }

  // Declared before m_panel so that it is destroyed after it: a parent widget deletes its
  // remaining children, which would delete the panel a second time.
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
  const QString night = playlistExportPath("Night", PlaylistM3U);
  dj::MessageBoxProvider::setDialogAnswerer([](QDialog& dialog) {
    auto* rename = qobject_cast<RenameDlg*>(&dialog);
    if (!rename) return int(QDialog::Rejected);
    rename->nameEdit->setText("Night");
    rename->accept();
    return int(QDialog::Accepted);
  });
  dj::test::setBoxAnswer(QMessageBox::Yes);
  // The cases run in order on one library and build on each other: the folder added by the second
  // is still expected in the third and fourth, and the playlist renamed in the fifth is the one
  // deleted in the sixth.
  const struct {
    const char* name;
    std::function<void()> before;  // while the file is free
    std::function<void()> action;
    std::function<bool()> landed;
  } cases[] = {
      {"a column shown or hidden in the track table", [] {},
       [&] {
         // Only the first space-separated field is the shown flag. A value starting "1 " gives
         // shown 1 and column "0"; a missing key converts to 0, so column becomes "1".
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
      {"a playlist renamed in the tree",
       [&] {
         db()->setWorkingPlaylist(1, {dj::test::makeTrack("/m/a.mp3")});
         panel().treeView->showPlaylistItem(db()->exportPlaylist(PlaylistM3U, "Party", 1), false);
       },
       [&] { panel().treeView->renamePlaylist(QModelIndex(), false); },
       [&] {
         // The tree's current item must have followed the rename too, because the next case
         // deletes without naming an index.
         return playlistRows() == QStringList{"Night.m3u|" + night} &&
                panel().treeView->currentIndex().data().toString() == "Night.m3u";
       }},
      {"a playlist deleted from the tree", [] {},
       [&] { panel().treeView->deletePlaylistItem(QModelIndex(), false); },
       [&] { return playlistRows().isEmpty() && !QFileInfo::exists(night); }},
      {"the panel closed with an option changed", [&] { panel(); },
       [&] {
         // The expected value is read before the reset, as the action is gone afterwards. The
         // check below reads only the file, since calling panel() there would build a new one.
         panel().repeatAction->toggle();
         repeat = panel().repeatAction->isChecked() ? "1" : "0";
         m_panel.reset();
       },
       [&] { return admin("REPEAT") == repeat; }},
  };
  // Built while the file is free, so that the first case measures the column change and not the
  // panel's construction under the lock.
  panel();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    HeldWriteLock lock(m_path, 3000);
    ASSERT_TRUE(lock.held());
    FrameClock clock;
    c.action();
    // While the lock is held, released() is false and landed() is not evaluated, so the file is
    // first read after the lock ends. A failure here is recorded without stopping the remaining
    // cases.
    EXPECT_TRUE(turnUntil([&] { return lock.released() && c.landed(); }, 30000));
    EXPECT_LT(clock.longestGapMs(), 1000);
  }
}

}  // namespace
