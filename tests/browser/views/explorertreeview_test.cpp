// The library tree view over a real library file and listing thread:
// sections shown as the settings say, what choosing an item announces,
// folder checks, the import menu, favourite and playlist edits with their
// dialogs answered through the seam, replays of another panel's edits and
// volumes that come and go. Offscreen: models, signals and synthetic clicks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "browser/views/explorertreeview.h"
#include "browser/views/exportformatpopup.h"
#include "browser/views/renamedlg.h"
#include "library/playlistpaths.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"
#include "platform/system/volumemonitor.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/qtprinters.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::MessageBoxProvider;
using dj::test::homeDir;
using dj::test::writeFile;
using dj::view::ExplorerTreeView;

namespace {

void setSections(std::array<bool, 6> on) {
  dj::app_settings::update([&](dj::published_settings& s) {
    cfg_browser& b = s.browser_options;
    b.showExplorer = on[0];
    b.showSoundLibraries = on[1];
    b.showPlaylists = on[2];
    b.showRecordings = on[3];
    b.showITunes = on[4];
    b.showHistory = on[5];
  });
}

// Sets a folder's modification time (seconds since the epoch).
bool setFolderTime(const QString& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

struct Announcement {
  QString text;
  CATEGORY category;
  QVariant payload;
};

class TreeViewTest : public dj::test::OpenLibraryTest {
 protected:
  void SetUp() override {
    OpenLibraryTest::SetUp();
    m_dir = homeDir() + "/tree-" + QString::number(++s_case);
    ASSERT_TRUE(QDir().mkpath(m_dir));
  }
  void TearDown() override {
    m_other.reset();
    m_view.reset();
    setSections({true, true, true, true, true, true});
    dj::test::installBoxAnswerer();
    dj::test::setBoxAnswer(0);
    QThreadPool::globalInstance()->waitForDone();
    dj::dbase::libraryWorkPool()->waitForDone();
    QDir(m_dir).removeRecursively();
    OpenLibraryTest::TearDown();
  }

  ExplorerTreeView& view() {
    if (!m_view) m_view = makeView();
    return *m_view;
  }
  std::unique_ptr<ExplorerTreeView> makeView() {
    auto tree = std::make_unique<ExplorerTreeView>(QFont("DejaVu Sans", 9), nullptr, 0);
    tree->resize(300, 700);
    tree->show();
    QObject::connect(tree.get(), &ExplorerTreeView::updateTracksTable, tree.get(),
                     [this](QString text, CATEGORY category, QVariant payload) {
                       m_announced.push_back({text, category, payload});
                     });
    return tree;
  }
  BrowserModel& model() { return *view().browserModel(); }
  BrowserTreeItem* item(const QModelIndex& index) { return model().itemFor(index); }
  QModelIndex section(CATEGORY category) { return model().sectionIndex(category); }

  // Opens the item in the view and waits until its rows are in.
  bool expandAndWait(ExplorerTreeView& tree, const QModelIndex& index) {
    tree.expand(index);
    BrowserTreeItem* node = tree.browserModel()->itemFor(index);
    return QTest::qWaitFor([&] {
      tree.browserModel()->rowCount(index);
      return node->populated && !node->loading;
    });
  }
  bool expandAndWait(const QModelIndex& index) { return expandAndWait(view(), index); }
  QStringList names(const QModelIndex& parent) {
    QStringList list;
    for (int row = 0; row < parent.model()->rowCount(parent); ++row)
      list << parent.model()->index(row, 0, parent).data().toString();
    return list;
  }
  QModelIndex childNamed(const QModelIndex& parent, const QString& name) {
    for (int row = 0; row < parent.model()->rowCount(parent); ++row) {
      const QModelIndex child = parent.model()->index(row, 0, parent);
      if (child.data(BrowserModel::FileNameRole).toString() == name ||
          child.data().toString() == name)
        return child;
    }
    return QModelIndex();
  }
  QModelIndex lastRoot() { return model().index(model().rowCount() - 1, 0); }
  void choose(const QModelIndex& index) {
    view().selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }
  // An exported playlist of the library, and its file.
  QString exportPlaylist(const QString& name) {
    db()->setWorkingPlaylist(1, {dj::test::makeTrack("/m/a.mp3")});
    return db()->exportPlaylist(PlaylistM3U, name, 1);
  }
  QStringList descRows() { return dj::test::rowsOf(m_path, "SELECT name, url FROM playlistdesc"); }
  // Until the library's writer has answered the tree's edits.
  static bool edited() {
    return QTest::qWaitFor([] { return !YPlaylistDatabase::instance()->hasQueuedWrites(); });
  }

  static inline int s_case = 0;
  QString m_dir;
  std::unique_ptr<ExplorerTreeView> m_view;
  std::unique_ptr<ExplorerTreeView> m_other;
  std::vector<Announcement> m_announced;
};

TEST_F(TreeViewTest, SectionsShownAsTheSettingsSayAndTheNextVisibleRow) {
  const struct {
    std::array<bool, 6> on;
    QList<int> hidden;
    QList<std::array<int, 3>> next;  // row, backwards, expected
  } cases[] = {
      {{true, true, true, false, false, true}, {3, 4}, {{2, 0, 5}, {5, 1, 2}, {0, 0, 1}}},
      {{false, false, false, false, false, false},
       {0, 1, 2, 3, 4, 5},
       {{0, 0, -1}, {5, 1, -1}, {-1, 0, -1}}},
      {{true, true, true, true, true, true}, {}, {{5, 0, -1}, {0, 1, -1}, {6, 1, 5}}},
  };
  for (const auto& c : cases) {
    setSections(c.on);
    view().applyRootVisibility();
    for (int row = 0; row < 6; ++row)
      EXPECT_EQ(view().isRowHidden(row, QModelIndex()), c.hidden.contains(row)) << row;
    for (const auto& [row, backwards, expected] : c.next)
      EXPECT_EQ(view().nextVisibleRootRow(row, backwards), expected)
          << row << (backwards ? " backwards" : " forwards");
  }
  // A favourite follows the sections; once deleted it is offered no more.
  QDir().mkpath(m_dir + "/crates");
  db()->addWatchedFolder(m_dir + "/crates", "Crates");
  m_view.reset();
  view().applyRootVisibility();
  EXPECT_EQ(view().nextVisibleRootRow(5, false), 6);
  view().deleteFavoriteFolder(lastRoot());
  EXPECT_EQ(model().rowCount(), 6);
  EXPECT_EQ(view().nextVisibleRootRow(5, false), -1);
  EXPECT_EQ(view().rootIndexAt(2).data().toString(), "Playlists");
}

TEST_F(TreeViewTest, ChoosingAnItemAnnouncesItsSource) {
  TrackPtr track = dj::test::makeTrack("/m/anna.mp3");
  track->setText(ColumnGenre, "House");
  track->setText(ColumnArtist, "Anna");
  db()->insertTrack("/m/anna.mp3", track);
  QDir().mkpath(m_dir + "/crates");
  db()->addWatchedFolder(m_dir + "/crates", "Crates");
  const QString playlist = exportPlaylist("Party");
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);

  const QModelIndex library = section(SoundLibrariesCategory);
  ASSERT_TRUE(expandAndWait(library));
  ASSERT_TRUE(expandAndWait(childNamed(library, "Genre")));
  ASSERT_TRUE(expandAndWait(childNamed(library, "Artist")));
  ASSERT_TRUE(expandAndWait(section(HistoryCategory)));
  ASSERT_TRUE(expandAndWait(section(PlaylistsCategory)));
  const QModelIndex explorer = section(ExplorerCategory);
  ASSERT_TRUE(expandAndWait(explorer));
  const QModelIndex desktopItem = childNamed(explorer, "Desktop");
  ASSERT_TRUE(expandAndWait(desktopItem));

  const struct {
    QModelIndex index;
    QString text;
    CATEGORY category;
    bool automix;
  } cases[] = {
      {childNamed(childNamed(library, "Genre"), "House"), "House", GenreCategory, false},
      {childNamed(childNamed(library, "Artist"), "Anna"), "Anna", ArtistCategory, false},
      {childNamed(library, "All Songs"), "", AllSongsCategory, false},
      {childNamed(section(HistoryCategory), "Today"), "Today", HistoryGroupCategory, false},
      {childNamed(section(PlaylistsCategory), "Party.m3u"), playlist, PlaylistFileCategory, true},
      {lastRoot(), m_dir + "/crates", FavoriteFolderCategory, false},
      {childNamed(desktopItem, "Computer"), desktop, ComputerCategory, false},
      {desktopItem, desktop, DesktopCategory, false},
      {childNamed(section(PlaylistsCategory), "Party.m3u"), playlist, PlaylistFileCategory, true},
      {section(RecordingsCategory), "", RecordingsCategory, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.index.isValid()) << c.text.toStdString();
    m_announced.clear();
    choose(c.index);
    ASSERT_EQ(m_announced.size(), 1u) << c.text.toStdString();
    EXPECT_EQ(m_announced[0].text, c.text);
    EXPECT_EQ(m_announced[0].category, c.category) << c.text.toStdString();
    EXPECT_FALSE(m_announced[0].payload.isValid());
    // A playlist is the automix source until something else is chosen.
    EXPECT_EQ(db()->automixEnabled(), c.automix) << c.text.toStdString();
  }
  // Made current by the model: announced once, also when it was current.
  m_announced.clear();
  view().SelectIndex(section(RecordingsCategory), false);
  view().SelectIndex(section(HistoryCategory), true);
  ASSERT_EQ(m_announced.size(), 2u);
  EXPECT_EQ(m_announced[1].category, HistoryCategory);
}

TEST_F(TreeViewTest, AFolderChangedOnDiskIsListedAgainAtItsNextOpening) {
  const QString folder = m_dir + "/sets";
  QDir().mkpath(folder + "/a");
  ASSERT_TRUE(setFolderTime(folder, 1'600'000'000));
  db()->addWatchedFolder(folder, "Sets");
  const QPersistentModelIndex favourite(lastRoot());
  ASSERT_TRUE(expandAndWait(favourite));
  EXPECT_EQ(names(favourite), QStringList{"a"});
  // Watched while open.
  EXPECT_EQ(db()->folderWatcher()->directories(), QStringList{folder});
  view().collapse(favourite);
  EXPECT_TRUE(db()->folderWatcher()->directories().isEmpty());

  // A sub-folder comes, the folder's time is put back: unchanged.
  QDir().mkpath(folder + "/b");
  ASSERT_TRUE(setFolderTime(folder, 1'600'000'000));
  view().activateItem(favourite);
  EXPECT_EQ(view().pendingFolderChecks(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view().pendingFolderChecks() == 0; }));
  EXPECT_TRUE(item(favourite)->populated);
  view().expand(favourite);
  QCoreApplication::processEvents();
  EXPECT_FALSE(item(favourite)->loading);
  EXPECT_EQ(names(favourite), QStringList{"a"});
  view().collapse(favourite);

  // Its time changed: listed again when opened.
  ASSERT_TRUE(setFolderTime(folder, 1'700'000'000));
  view().activateItem(favourite);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view().pendingFolderChecks() == 0; }));
  EXPECT_FALSE(item(favourite)->populated);
  ASSERT_TRUE(expandAndWait(favourite));
  EXPECT_EQ(names(favourite), (QStringList{"a", "b"}));

  // Opened while its check runs: listed again as soon as the check says so.
  view().collapse(favourite);
  QDir().mkpath(folder + "/c");
  view().activateItem(favourite);
  view().expand(favourite);
  ASSERT_TRUE(QTest::qWaitFor([&] { return names(favourite).contains("c"); }));

  // A folder removed during its check, and an item gone before its result.
  const QPersistentModelIndex a(childNamed(favourite, "a"));
  ASSERT_TRUE(expandAndWait(a));
  view().collapse(a);
  view().activateItem(a);
  QDir(folder + "/a").removeRecursively();
  view().deleteFavoriteFolder(favourite);
  EXPECT_FALSE(a.isValid());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view().pendingFolderChecks() == 0; }));
}

TEST_F(TreeViewTest, OnlyTheArrowBandStartsACheckOnAClick) {
  const QString folder = m_dir + "/sets";
  QDir().mkpath(folder + "/a");
  db()->addWatchedFolder(folder, "Sets");
  const QPersistentModelIndex favourite(lastRoot());
  ASSERT_TRUE(expandAndWait(favourite));
  view().collapse(favourite);
  const QRect rect = view().visualRect(favourite);
  QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, rect.center());
  EXPECT_EQ(view().pendingFolderChecks(), 0);
  view().collapse(favourite);
  QTest::mouseClick(view().viewport(), Qt::LeftButton, {},
                    QPoint(rect.left() - 10, rect.center().y()));
  EXPECT_EQ(view().pendingFolderChecks(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view().pendingFolderChecks() == 0; }));
}

TEST_F(TreeViewTest, RightPressImportMenuAndImport) {
  // The music folder is there before the tree lists it.
  const QString loose = QDir(homeDir() + "/Music").absoluteFilePath("loose.mp3");
  ASSERT_TRUE(writeFile(loose, "x"));
  const QString folder = m_dir + "/music";
  ASSERT_TRUE(writeFile(folder + "/import/one.mp3", "x"));
  ASSERT_TRUE(writeFile(folder + "/analyze/two.mp3", "x"));
  db()->addWatchedFolder(folder, "Music");
  const QPersistentModelIndex favourite(lastRoot());
  ASSERT_TRUE(expandAndWait(favourite));
  const QPersistentModelIndex import(childNamed(favourite, "import"));
  const QPersistentModelIndex analyze(childNamed(favourite, "analyze"));
  ASSERT_TRUE(import.isValid() && analyze.isValid());
  choose(section(HistoryCategory));
  const QModelIndex current = view().currentIndex();

  // The menu answerer picks the item of that text.
  QString pick;
  QStringList shown;
  MessageBoxProvider::setMenuAnswerer([&](QMenu& menu, QPoint) -> QAction* {
    shown.clear();
    QAction* chosen = nullptr;
    for (QAction* action : menu.actions()) {
      shown << action->text();
      if (action->text() == pick) chosen = action;
    }
    return chosen;
  });
  const auto rightClick = [&](const QModelIndex& index) {
    shown = {"(none)"};
    QTest::mousePress(view().viewport(), Qt::RightButton, {}, view().visualRect(index).center());
    QTest::mouseRelease(view().viewport(), Qt::RightButton, {}, view().visualRect(index).center());
    view().treeContextMenu(view().visualRect(index).center());
  };
  // No menu for favourites, sections or playlists.
  for (const QModelIndex& index : {QModelIndex(favourite), section(PlaylistsCategory)}) {
    rightClick(index);
    EXPECT_EQ(shown, QStringList{"(none)"});
  }
  EXPECT_EQ(view().currentIndex(), current);
  EXPECT_EQ(view().selectionModel()->selectedRows(), QModelIndexList{current});

  pick = "Import to Song Library";
  rightClick(import);
  EXPECT_EQ(shown, (QStringList{"Import to Song Library", "Import to Library and Analyze"}));
  pick = "Import to Library and Analyze";
  rightClick(analyze);
  EXPECT_EQ(view().currentIndex(), current);
  EXPECT_EQ(view().selectionModel()->selectedRows(), QModelIndexList{current});

  const QString one = import.data(BrowserModel::FilePathRole).toString() + "/one.mp3";
  const QString two = analyze.data(BrowserModel::FilePathRole).toString() + "/two.mp3";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QStringList stored =
            dj::test::rowsOf(m_path, "SELECT absolutepath FROM tracks ORDER BY absolutepath");
        return stored.contains(one) && stored.contains(two);
      },
      60000));

  // "Computer" and "Desktop" offer the menu too.
  const QModelIndex explorer = section(ExplorerCategory);
  ASSERT_TRUE(expandAndWait(explorer));
  const QModelIndex desktop = childNamed(explorer, "Desktop");
  ASSERT_TRUE(expandAndWait(desktop));
  pick.clear();
  for (const QModelIndex& index : {desktop, childNamed(desktop, "Computer")}) {
    rightClick(index);
    EXPECT_EQ(shown.size(), 2);
  }

  // So does "My Music", and it imports the tracks kept straight in it.
  const QModelIndex music = childNamed(explorer, "My Music");
  ASSERT_TRUE(music.isValid()) << names(explorer).join(", ").toStdString();
  pick = "Import to Song Library";
  rightClick(music);
  EXPECT_EQ(shown, (QStringList{"Import to Song Library", "Import to Library and Analyze"}));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return dj::test::rowsOf(m_path, "SELECT absolutepath FROM tracks").contains(loose); },
      60000));
}

TEST_F(TreeViewTest, FavouriteEditsOnTheLibraryFile) {
  QDir().mkpath(m_dir + "/crates");
  QDir().mkpath(m_dir + "/other");
  db()->addWatchedFolder(m_dir + "/crates", "Crates");
  db()->addWatchedFolder(m_dir + "/other", "Other");
  // Rename through the dialog, answered through the seam.
  QString entered = "Warm Up";
  MessageBoxProvider::setDialogAnswerer([&](QDialog& dialog) {
    auto* rename = qobject_cast<RenameDlg*>(&dialog);
    if (!rename) return int(QDialog::Rejected);
    EXPECT_EQ(rename->windowTitle(), "Rename Favorite Folder");
    rename->nameEdit->setText(entered);
    rename->accept();
    return int(QDialog::Accepted);
  });
  choose(model().index(6, 0));
  view().renameFavoriteFolder(QModelIndex(), false);
  EXPECT_EQ(model().index(6, 0).data().toString(), "Warm Up");
  // The rows as the file holds them once the tree's writes are in (the
  // library writes them on a thread of its own).
  const auto folderRows = [&] {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !db()->hasQueuedWrites(); }));
    return dj::test::rowsOf(m_path, "SELECT FolderPath, DisplayName FROM tblFolderScan");
  };
  EXPECT_EQ(folderRows(), (QStringList{m_dir + "/crates|Warm Up", m_dir + "/other|Other"}));

  // Delete on a folder does nothing; on a favourite it goes.
  ASSERT_TRUE(expandAndWait(section(ExplorerCategory)));
  choose(childNamed(section(ExplorerCategory), "My Music"));
  QTest::keyClick(&view(), Qt::Key_Delete);
  EXPECT_EQ(model().rowCount(), 8);
  choose(model().index(6, 0));
  QTest::keyClick(&view(), Qt::Key_Delete);
  EXPECT_EQ(model().rowCount(), 7);
  EXPECT_EQ(folderRows(), QStringList{m_dir + "/other|Other"});
}

TEST_F(TreeViewTest, PlaylistEditsOnTheLibraryFile) {
  const QString party = exportPlaylist("Party");
  const QString kept = exportPlaylist("Kept");
  // A second "Party.m3u" of the user's own, registered after it.
  const QString own = homeDir() + "/Music/Party.m3u";
  ASSERT_TRUE(writeFile(own, "#EXTM3U\n/m/a.mp3\n"));
  db()->registerPlaylist(own, "Party.m3u", {"/m/a.mp3"});
  const QModelIndex playlists = section(PlaylistsCategory);
  ASSERT_TRUE(expandAndWait(playlists));
  ASSERT_EQ(names(playlists), (QStringList{"Party.m3u", "Kept.m3u", "Party.m3u"}));

  QStringList offered;
  QString entered;
  MessageBoxProvider::setDialogAnswerer([&](QDialog& dialog) {
    auto* rename = qobject_cast<RenameDlg*>(&dialog);
    if (!rename) return int(QDialog::Rejected);
    offered << rename->windowTitle() + ":" + rename->nameEdit->text();
    rename->nameEdit->setText(entered);
    rename->accept();
    return int(QDialog::Accepted);
  });
  // The first "Party.m3u" (the export) becomes Night.m3u: rows, tree, disk;
  // the user's own of the same name stays.
  const QPersistentModelIndex first(model().index(0, 0, playlists));
  choose(first);
  entered = "Night";
  view().renamePlaylist(QModelIndex(), false);
  ASSERT_TRUE(edited());
  EXPECT_EQ(offered, QStringList{"Rename Playlist:Party"});
  const QString night = playlistExportPath("Night", PlaylistM3U);
  EXPECT_EQ(descRows(),
            (QStringList{"Night.m3u|" + night, "Kept.m3u|" + kept, "Party.m3u|" + own}));
  EXPECT_EQ(first.data().toString(), "Night.m3u");
  EXPECT_EQ(first.data(BrowserModel::FilePathRole).toString(), night);
  EXPECT_TRUE(QFileInfo::exists(night));
  EXPECT_FALSE(QFileInfo::exists(party));
  EXPECT_TRUE(QFileInfo::exists(own));

  // A PLS playlist keeps its format: renamed to a .pls file.
  db()->setWorkingPlaylist(2, {dj::test::makeTrack("/m/b.mp3")});
  const QString pls = db()->exportPlaylist(PlaylistPLS, "Mix", 2);
  ASSERT_FALSE(pls.isEmpty());
  view().showPlaylistItem(pls, false);
  const QPersistentModelIndex mix(view().currentIndex());
  ASSERT_EQ(mix.data().toString(), "Mix.pls");
  entered = "Late";
  view().renamePlaylist(QModelIndex(), false);
  ASSERT_TRUE(edited());
  EXPECT_EQ(mix.data().toString(), "Late.pls");
  EXPECT_TRUE(QFileInfo::exists(playlistExportPath("Late", PlaylistPLS)));
  ASSERT_TRUE(db()->deletePlaylistFile(playlistExportPath("Late", PlaylistPLS)));
  view().deletePlaylistItem(mix, true);
  choose(first);

  // Onto a file that is there, or with names that are no file names:
  // neither rows, tree nor disk change.
  const QStringList rowsBefore = descRows();
  for (const QString& bad : {QString("Kept"), QString("a/b"), QString(".."), QString("../x"),
                             QString("a") + QChar(0) + "b"}) {
    entered = bad;
    view().renamePlaylist(QModelIndex(), false);
    ASSERT_TRUE(edited());
    EXPECT_EQ(descRows(), rowsBefore) << bad.toStdString();
    EXPECT_EQ(first.data().toString(), "Night.m3u");
    EXPECT_TRUE(QFileInfo::exists(night));
    EXPECT_TRUE(QFileInfo::exists(kept));
  }

  // Delete asks first: no keeps rows and file, yes removes both.
  dj::test::clearAnsweredBoxes();
  dj::test::setBoxAnswer(QMessageBox::No);
  QTest::keyClick(&view(), Qt::Key_Delete);
  EXPECT_EQ(dj::test::answeredBoxes(), QStringList{"Delete the playlist \"Night.m3u\"?"});
  EXPECT_EQ(descRows(), rowsBefore);
  EXPECT_TRUE(first.isValid());
  dj::test::setBoxAnswer(QMessageBox::Yes);
  QTest::keyClick(&view(), Qt::Key_Delete);
  ASSERT_TRUE(edited());
  EXPECT_FALSE(first.isValid());
  EXPECT_FALSE(QFileInfo::exists(night));
  EXPECT_EQ(descRows(), (QStringList{"Kept.m3u|" + kept, "Party.m3u|" + own}));
  EXPECT_EQ(names(playlists), (QStringList{"Kept.m3u", "Party.m3u"}));
  EXPECT_EQ(view().currentIndex(), playlists);

  // An item gone while its confirmation was open: nothing is deleted.
  const QStringList rowsLeft = descRows();
  choose(model().index(0, 0, playlists));
  MessageBoxProvider::setAnswerer([&](QMessageBox&) {
    view().removePlaylistItems();
    return int(QMessageBox::Yes);
  });
  QTest::keyClick(&view(), Qt::Key_Delete);
  ASSERT_TRUE(edited());
  EXPECT_EQ(descRows(), rowsLeft);
  EXPECT_TRUE(QFileInfo::exists(kept));
}

TEST_F(TreeViewTest, TheSavePlaylistDialogFillsTheModelsPendingName) {
  QString entered;
  MessageBoxProvider::setDialogAnswerer([&](QDialog& dialog) {
    auto* popup = qobject_cast<ExportFormatPopup*>(&dialog);
    if (!popup) return int(QDialog::Rejected);
    if (entered.isEmpty()) return int(QDialog::Rejected);
    popup->nameEdit->setText(entered);
    popup->accept();
    return popup->result();
  });
  model().pendingPlaylistName = "before";
  view().SavePlaylist();  // cancelled
  EXPECT_EQ(model().pendingPlaylistName, "before");
  entered = "Set1";
  emit model().showSavePlaylistDlg();
  EXPECT_EQ(model().pendingPlaylistName, "Set1");
  EXPECT_EQ(model().pendingPlaylistFormat, 0);
}

TEST_F(TreeViewTest, ReplaysOfAnotherPanelNameItemsByPath) {
  const QString party = exportPlaylist("Party");
  const QString kept = exportPlaylist("Kept");
  QDir().mkpath(m_dir + "/crates");
  db()->addWatchedFolder(m_dir + "/crates", "Crates");
  // This panel, and another one over the same library.
  view();
  m_other = makeView();
  BrowserModel& other = *m_other->browserModel();
  const QModelIndex playlists = section(PlaylistsCategory);
  const QModelIndex otherPlaylists = other.sectionIndex(PlaylistsCategory);
  ASSERT_TRUE(expandAndWait(playlists));
  ASSERT_TRUE(expandAndWait(*m_other, otherPlaylists));

  // Replays the library does not bear out change nothing.
  view().renamePlaylist(party);
  view().deletePlaylistItem(party);
  view().deleteFavoriteFolder(m_dir + "/crates");
  view().addFavoriteFolder(m_dir + "/elsewhere");
  EXPECT_EQ(names(playlists), (QStringList{"Party.m3u", "Kept.m3u"}));
  EXPECT_EQ(model().rowCount(), 7);

  // The other panel renames and deletes; this one follows by path.
  ASSERT_TRUE(db()->renamePlaylistFile(party, "Night.m3u"));
  view().renamePlaylist(party);
  EXPECT_EQ(names(playlists), (QStringList{"Night.m3u", "Kept.m3u"}));
  ASSERT_TRUE(db()->deletePlaylistFile(kept));
  view().deletePlaylistItem(kept);
  EXPECT_EQ(names(playlists), QStringList{"Night.m3u"});

  db()->renameWatchedFolder(m_dir + "/crates", "Warm Up");
  view().renameFavoriteFolder(m_dir + "/crates");
  EXPECT_EQ(lastRoot().data().toString(), "Warm Up");
  QDir().mkpath(m_dir + "/peak");
  db()->addWatchedFolder(m_dir + "/peak", "Peak");
  view().addFavoriteFolder(m_dir + "/peak");
  view().addFavoriteFolder(m_dir + "/peak");  // once only
  EXPECT_EQ(model().rowCount(), 8);
  EXPECT_EQ(lastRoot().data(BrowserModel::FilePathRole).toString(), m_dir + "/peak");
  db()->removeWatchedFolder(model().index(6, 0).data(BrowserModel::ItemIdRole).toString());
  view().deleteFavoriteFolder(m_dir + "/crates");
  EXPECT_EQ(model().rowCount(), 7);
  // The other panel's own tree was never touched by these.
  EXPECT_EQ(names(otherPlaylists), (QStringList{"Party.m3u", "Kept.m3u"}));
}

TEST_F(TreeViewTest, VolumesComeAndGo) {
  const QModelIndex explorer = section(ExplorerCategory);
  ASSERT_TRUE(expandAndWait(explorer));
  const QModelIndex desktop = childNamed(explorer, "Desktop");
  ASSERT_TRUE(expandAndWait(desktop));
  const QModelIndex computer = childNamed(desktop, "Computer");
  ASSERT_TRUE(expandAndWait(computer));
  ASSERT_TRUE(childNamed(explorer, "/").isValid());
  ASSERT_TRUE(childNamed(computer, "/").isValid());
  emit view().volumeMonitor()->volumeRemoved("/");
  EXPECT_FALSE(childNamed(explorer, "/").isValid());
  EXPECT_FALSE(childNamed(computer, "/").isValid());
  emit view().volumeMonitor()->volumeAdded("/media/stick");
  ASSERT_TRUE(QTest::qWaitFor([&] { return childNamed(explorer, "/").isValid(); }));
}

}  // namespace
