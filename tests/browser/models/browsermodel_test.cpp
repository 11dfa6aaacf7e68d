// The tree of track sources over a real library file and the library's own
// listing thread: sections, listings, favourites, drives, playlists and the
// iTunes section, with Qt's model checker watching every change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "app/folders.h"
#include "browser/models/browsermodel.h"
#include "browser/models/itunesimporter.h"
#include "browser/models/playliststore.h"
#include "library/dirthread.h"
#include "library/playlistpaths.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/qtprinters.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::homeDir;
using dj::test::makeTrack;
using dj::test::writeFile;

namespace {

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class BrowserModelTest : public dj::test::OpenLibraryTest {
 protected:
  void SetUp() override {
    OpenLibraryTest::SetUp();
    m_tree = homeDir() + "/tree-" + QString::number(++s_case);
    ASSERT_TRUE(QDir().mkpath(m_tree));
  }
  void TearDown() override {
    m_tester.reset();
    m_model.reset();
    QDir(m_tree).removeRecursively();
    OpenLibraryTest::TearDown();
  }

  // The model under Qt's checker. The checker walks every node after each
  // change, which would list the whole disk through the mounts: "Explorer"
  // is left unlisted unless a case asks for it.
  BrowserModel& model() {
    if (!m_model) {
      m_model = std::make_unique<BrowserModel>(nullptr, 0);
      if (!m_listMounts) m_model->section(ExplorerCategory)->populated = true;
      check();
    }
    return *m_model;
  }
  void check() {
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  bool m_listMounts = false;
  BrowserTreeItem* item(const QModelIndex& index) { return model().itemFor(index); }

  // Asks for the rows as a view does and waits until they are in.
  bool populate(const QModelIndex& index) {
    BrowserTreeItem* node = item(index);
    return QTest::qWaitFor([&] {
      model().rowCount(index);
      return node->populated && !node->loading;
    });
  }
  // Waits until the listing thread has answered everything asked before
  // and its answers reached the GUI thread.
  bool flushListings() {
    const QString marker = "/flush-" + QString::number(++m_flushes);
    bool answered = false;
    QObject receiver;
    QObject::connect(db()->dirThread(), &DirThread::itemReady, &receiver,
                     [&](BrowserTreeInfoPtr info) { answered |= info->path == marker; });
    DirRequest request;
    request.path = marker;
    db()->dirThread()->addRequest(request);
    return QTest::qWaitFor([&] { return answered; });
  }
  int m_flushes = 0;
  QStringList names(const QModelIndex& parent) {
    QStringList list;
    for (int row = 0; row < model().rowCount(parent); ++row)
      list << model().index(row, 0, parent).data(BrowserModel::FileNameRole).toString();
    return list;
  }
  QModelIndex childNamed(const QModelIndex& parent, const QString& name) {
    for (int row = 0; row < model().rowCount(parent); ++row) {
      const QModelIndex child = model().index(row, 0, parent);
      if (child.data(BrowserModel::FileNameRole).toString() == name) return child;
    }
    return QModelIndex();
  }
  QModelIndex section(CATEGORY category) { return model().sectionIndex(category); }

  static inline int s_case = 0;
  QString m_tree;
  std::unique_ptr<BrowserModel> m_model;
  std::unique_ptr<QAbstractItemModelTester> m_tester;
};

QStringList sections() {
  return {"Explorer", "Sound Libraries", "Playlists", "Recordings", "iTunes", "History"};
}

TEST_F(BrowserModelTest, RootSectionsAndGeneratedChildren) {
  QDir().mkpath(m_tree + "/b");
  const QString idA = db()->addWatchedFolder(m_tree + "/gone", "Gone");
  const QString idB = db()->addWatchedFolder(m_tree + "/b", "Bee");
  EXPECT_EQ(names({}), (sections() + QStringList{"Gone", "Bee"}));
  EXPECT_EQ(model().headerData(0, Qt::Horizontal).toString(), "FOLDERS");
  EXPECT_EQ(model().headerData(0, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color(),
            QColor(Qt::white));
  EXPECT_EQ(model().rowOfRootSection("Playlists"), 2);
  EXPECT_EQ(model().rowOfRootSection("Nothing"), -1);

  const QModelIndex bee = model().index(7, 0);
  EXPECT_EQ(bee.data(BrowserModel::ItemIdRole).toString(), idB);
  EXPECT_EQ(bee.data(BrowserModel::CategoryRole).toInt(), int(FavoriteFolderCategory));
  EXPECT_EQ(bee.data(BrowserModel::FilePathRole).toString(), m_tree + "/b");
  EXPECT_TRUE(model().flags(bee) & Qt::ItemIsDragEnabled);
  EXPECT_FALSE(model().flags(section(PlaylistsCategory)) & Qt::ItemIsDragEnabled);
  EXPECT_EQ(model().index(6, 0).data(BrowserModel::ItemIdRole).toString(), idA);

  // A favourite whose folder is missing keeps its name and has no children.
  const QModelIndex gone = model().index(6, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] {
    model().rowCount(gone);
    return !item(gone)->loading && pendingListings.size() == 0;
  }));
  EXPECT_EQ(model().rowCount(gone), 0);
  EXPECT_EQ(gone.data().toString(), "Gone");

  const struct {
    CATEGORY section;
    QStringList children;
  } generated[] = {
      {SoundLibrariesCategory, {"Artist", "Genre", "All Songs", "All Samples"}},
      {RecordingsCategory, {"Mix", "Samples"}},
      {HistoryCategory, {"Today", "Last 7 days", "This month", "Older"}},
  };
  for (const auto& row : generated) {
    ASSERT_TRUE(populate(section(row.section)));
    EXPECT_EQ(names(section(row.section)), row.children) << int(row.section);
  }
}

TEST_F(BrowserModelTest, ExplorerDesktopAndComputerListMountsOffTheGuiThread) {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  QDir().mkpath(desktop + "/Sets");
  m_listMounts = true;
  m_model = std::make_unique<BrowserModel>(nullptr, 0);
  const QModelIndex explorer = section(ExplorerCategory);
  ASSERT_TRUE(populate(explorer));
  const QStringList shown = names(explorer);
  ASSERT_GE(shown.size(), 3);
  EXPECT_EQ(shown.mid(0, 2), (QStringList{"Desktop", "My Music"}));
  // The mounts follow: the root shows as "/", others by their last component.
  EXPECT_TRUE(shown.contains("/")) << shown.join(",").toStdString();
  const QModelIndex root = childNamed(explorer, "/");
  EXPECT_EQ(root.data().toString(), "/");

  const QModelIndex desktopIndex = model().index(0, 0, explorer);
  ASSERT_TRUE(populate(desktopIndex));
  EXPECT_EQ(names(desktopIndex).mid(0, 3),
            (QStringList{"Computer", dj::common::documents_folder().section('/', -1), "Sets"}));
  const QModelIndex computer = model().index(0, 0, desktopIndex);
  ASSERT_TRUE(populate(computer));
  EXPECT_TRUE(names(computer).contains("/"));

  // Under the checker from here, with the listed nodes left as they are.
  for (BrowserTreeItem* node : item(explorer)->children()) node->populated = true;
  check();
  // A mount taken away goes from "Explorer" and "Computer"; an unknown one
  // changes nothing.
  QSignalSpy tableUpdates(&model(), &BrowserModel::updateTracksTable);
  const int before = model().rowCount(explorer);
  model().removeDrive("/no/such/mount");
  EXPECT_EQ(model().rowCount(explorer), before);
  QPersistentModelIndex held(childNamed(explorer, "/"));
  model().removeDrive("/");
  EXPECT_EQ(model().rowCount(explorer), before - 1);
  EXPECT_FALSE(held.isValid());
  EXPECT_FALSE(names(computer).contains("/"));
  EXPECT_EQ(tableUpdates.count(), 2);
  // Listing the mounts again brings it back.
  m_tester.reset();
  model().refreshDrives();
  EXPECT_TRUE(QTest::qWaitFor([&] { return childNamed(explorer, "/").isValid(); }));
}

TEST_F(BrowserModelTest, FolderListingsRelistingsAndVanishedFolders) {
  for (const char* name : {"b", "A", "c d", ".hidden", "line\nbreak"})
    QDir().mkpath(m_tree + "/music/" + name);
  QDir().mkpath(m_tree + "/music/A/inner");
  writeFile(m_tree + "/music/track.mp3", "x");
  QByteArray latin = QFile::encodeName(m_tree + "/music/");
  latin += "caf\xe9";
  QDir().mkpath(QFile::decodeName(latin));

  model().addFavoriteFolder(m_tree + "/music");
  const QModelIndex favourite = model().index(6, 0);
  ASSERT_TRUE(populate(favourite));
  // Folders only, no hidden ones, by name ignoring case.
  const QStringList listed = names(favourite);
  EXPECT_EQ(listed.size(), 5) << listed.join(",").toStdString();
  EXPECT_EQ(listed.mid(0, 3), (QStringList{"A", "b", "c d"}));
  EXPECT_FALSE(listed.contains(".hidden"));
  EXPECT_FALSE(listed.contains("track.mp3"));
  EXPECT_TRUE(listed.contains("line\nbreak"));
  const QModelIndex a = model().index(0, 0, favourite);
  ASSERT_TRUE(populate(a));
  EXPECT_EQ(names(a), QStringList{"inner"});

  // The folder changed: a relisting shows the new sub-folder; the old
  // children's indexes are gone with them.
  QPersistentModelIndex oldChild(a);
  QDir().mkpath(m_tree + "/music/e");
  const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(m_tree + "/music").constData(), times, 0), 0);
  item(favourite)->populated = false;
  ASSERT_TRUE(populate(favourite));
  EXPECT_TRUE(names(favourite).contains("e"));
  EXPECT_FALSE(oldChild.isValid());

  // The folder vanishes (a stick pulled out): no children, not populated,
  // and it lists again once the folder is back.
  ASSERT_TRUE(QDir().rename(m_tree + "/music", m_tree + "/away"));
  item(favourite)->populated = false;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    model().rowCount(favourite);
    return item(favourite)->childCount() == 0 && !item(favourite)->loading;
  }));
  EXPECT_FALSE(item(favourite)->populated);
  ASSERT_TRUE(QDir().rename(m_tree + "/away", m_tree + "/music"));
  ASSERT_TRUE(populate(favourite));
  EXPECT_EQ(model().rowCount(favourite), 6);
}

// A long listing is made over several turns and joins the tree in one
// insertion; the rows it replaces leave at once and are deleted later, a
// slice at a time; a listing dropped half made leaves nothing behind.
TEST_F(BrowserModelTest, LongListingsJoinInOneInsertionAndLeaveInSlices) {
  constexpr int kFolders = 1200;
  const QString folder = m_tree + "/long";
  for (int i = 0; i < kFolders; ++i)
    ASSERT_TRUE(QDir().mkpath(QString("%1/f%2").arg(folder).arg(i, 4, 10, QChar('0'))));
  model().addFavoriteFolder(folder);
  const QModelIndex favourite = model().index(6, 0);
  QList<int> inserted;
  QObject::connect(&model(), &QAbstractItemModel::rowsInserted, &model(),
                   [&](const QModelIndex& parent, int first, int last) {
                     if (parent == favourite) inserted << first << last;
                   });
  ASSERT_TRUE(populate(favourite));
  EXPECT_EQ(inserted, (QList<int>{0, kFolders - 1}));
  EXPECT_EQ(model().index(0, 0, favourite).data(BrowserModel::FileNameRole), "f0000");
  EXPECT_EQ(model().index(kFolders - 1, 0, favourite).data(BrowserModel::FileNameRole), "f1199");

  // Listed again after a change: the old rows are gone from the model at
  // once, their items once the event loop has turned.
  const QPersistentModelIndex oldRow(model().index(10, 0, favourite));
  const QPointer<BrowserTreeItem> oldItem = item(oldRow);
  QDir().mkpath(folder + "/g");
  const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0);
  item(favourite)->populated = false;
  ASSERT_TRUE(populate(favourite));
  EXPECT_FALSE(oldRow.isValid());
  EXPECT_EQ(model().rowCount(favourite), kFolders + 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return oldItem.isNull(); }));

  // Deleted while its listing may be half made, and a model destroyed with
  // rows still to delete: nothing is touched after it is gone.
  item(favourite)->populated = false;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    model().rowCount(favourite);
    const BrowserTreeItem* node = item(favourite);
    return node->populated || (node->loading && !pendingListings.contains(folder, node));
  }));
  model().deleteFavoriteFolder(favourite);
  model().addFavoriteFolder(folder);
  const QModelIndex again = model().index(6, 0);
  ASSERT_TRUE(populate(again));
  item(again)->populated = false;
  item(again)->setChildren({});
  QCoreApplication::processEvents();
  m_tester.reset();
  m_model.reset();
}

TEST_F(BrowserModelTest, ListingsAreAskedOnceAndDeliveredOnce) {
  QDir().mkpath(m_tree + "/one/sub");
  model().addFavoriteFolder(m_tree + "/one");
  const QModelIndex favourite = model().index(6, 0);
  BrowserTreeItem* node = item(favourite);
  QAtomicInt answers;
  QObject counter;
  QObject::connect(
      db()->dirThread(), &DirThread::itemReady, &counter,
      [&](BrowserTreeInfoPtr info) {
        if (info->path == m_tree + "/one") answers.fetchAndAddOrdered(1);
      },
      Qt::DirectConnection);
  QSignalSpy applied(node, &BrowserTreeItem::updateItemView);
  for (int i = 0; i < 50; ++i) {
    model().rowCount(favourite);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
    if (node->populated) break;
    EXPECT_LE(pendingListings.size(), 1);
    EXPECT_TRUE(node->populated || pendingListings.contains(m_tree + "/one", node));
  }
  ASSERT_TRUE(populate(favourite));
  ASSERT_TRUE(flushListings());
  EXPECT_EQ(answers.loadAcquire(), 1);
  EXPECT_EQ(applied.count(), 1);
  EXPECT_FALSE(pendingListings.contains(m_tree + "/one", node));

  // Answers nobody waits for, twice over, or for a deleted item change nothing.
  auto stray = BrowserTreeInfoPtr::create();
  stray->path = m_tree + "/one";
  stray->entries << QFileInfo(m_tree + "/elsewhere");
  stray->lastModified = QDateTime::currentDateTime();
  model().DirReady(stray);
  model().DirReady(stray);
  stray->path = "/nobody/asked";
  model().DirReady(stray);
  EXPECT_EQ(names(favourite), QStringList{"sub"});
  node->populated = false;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    model().rowCount(favourite);
    return pendingListings.contains(m_tree + "/one", node);
  }));
  model().deleteFavoriteFolder(favourite);
  EXPECT_EQ(pendingListings.size(), 0);
  ASSERT_TRUE(flushListings());
}

TEST_F(BrowserModelTest, FavouritesAddMoveRenameAndDelete) {
  for (const char* name : {"x", "y", "z"}) QDir().mkpath(m_tree + "/" + name);
  const QString storedId = db()->addWatchedFolder(m_tree + "/x", "Stored X");
  model().addFavoriteFolder(m_tree + "/x");  // already stored: keeps its row
  model().addFavoriteFolder(m_tree + "/y");
  model().addFavoriteFolder(m_tree + "/z");
  EXPECT_EQ(names({}), (sections() + QStringList{"Stored X", "x", "y", "z"}));
  EXPECT_EQ(model().index(7, 0).data(BrowserModel::ItemIdRole).toString(), storedId);
  // The rows are written on the library's writer thread.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !db()->hasQueuedWrites(); }));
  EXPECT_EQ(db()->watchedFolderRows().size(), 3);

  QSignalSpy selected(&model(), &BrowserModel::selectIndex);
  auto drag = [&](int row) {
    return std::unique_ptr<QMimeData>(model().mimeData({model().index(row, 0)}));
  };
  // Dropped on another favourite: moved to that row and selected.
  EXPECT_TRUE(model().dropMimeData(drag(9).get(), Qt::MoveAction, -1, 0, model().index(7, 0)));
  EXPECT_EQ(names({}).mid(6), (QStringList{"Stored X", "z", "x", "y"}));
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected[0][0].value<QModelIndex>().row(), 7);
  // Dropped on a section: first among the favourites; sections stay put.
  EXPECT_TRUE(model().dropMimeData(drag(9).get(), Qt::MoveAction, -1, 0, section(HistoryCategory)));
  EXPECT_EQ(names({}), (sections() + QStringList{"y", "Stored X", "z", "x"}));
  // A copy, a plain text "2" from another program, a section's row: nothing moves.
  EXPECT_FALSE(model().dropMimeData(drag(6).get(), Qt::CopyAction, -1, 0, model().index(8, 0)));
  QMimeData text;
  text.setText("2");
  EXPECT_FALSE(model().dropMimeData(&text, Qt::MoveAction, -1, 0, model().index(8, 0)));
  QMimeData sectionRow;
  sectionRow.setData(BrowserModel::kFavoriteRowMime, "2");
  model().dropMimeData(&sectionRow, Qt::MoveAction, -1, 0, model().index(8, 0));
  EXPECT_EQ(names({}), (sections() + QStringList{"y", "Stored X", "z", "x"}));

  model().renameFavoriteFolder("Why", model().index(6, 0), false);
  EXPECT_EQ(model().index(6, 0).data().toString(), "Why");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !db()->hasQueuedWrites(); }));
  EXPECT_TRUE(dj::test::rowsOf(m_path, "SELECT DisplayName FROM tblFolderScan").contains("Why"));

  // Deleting the stored one removes that row, and only that node.
  QPersistentModelIndex held(model().index(7, 0));
  model().deleteFavoriteFolder(model().index(7, 0));
  EXPECT_FALSE(held.isValid());
  EXPECT_EQ(names({}), (sections() + QStringList{"Why", "z", "x"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !db()->hasQueuedWrites(); }));
  for (const WatchedFolderRow& row : db()->watchedFolderRows()) EXPECT_NE(row.id, storedId);
  model().deleteFavoriteFolder(section(PlaylistsCategory));  // not a favourite
  model().removeFavoriteFolders();
  EXPECT_EQ(names({}), sections());
}

class PlaylistDropTest : public BrowserModelTest {
 protected:
  void SetUp() override {
    BrowserModelTest::SetUp();
    for (const char* name : {"one", "two"}) {
      const QString path = m_tree + "/" + name + ".mp3";
      writeFile(path, "x");
      db()->insertTrack(path, makeTrack(path, name));
    }
    m_store = new PlaylistStore(db(), &model());
    model().setPlaylistStore(m_store);
  }
  QList<QUrl> dropped() {
    return {QUrl::fromLocalFile(m_tree + "/one.mp3"), QUrl::fromLocalFile(m_tree),
            QUrl("https://example.com/a.mp3"), QUrl::fromLocalFile(m_tree + "/unknown.mp3"),
            QUrl::fromLocalFile(m_tree + "/two.mp3")};
  }
  PlaylistStore* m_store = nullptr;
};

TEST_F(PlaylistDropTest, ADropAppendsToTheFileAndKeepsWhatTheLibraryDoesNotKnow) {
  const QString file = playlistExportFolder() + "/set.m3u";
  ASSERT_TRUE(writeFile(file, "#EXTM3U\n/elsewhere/not-in-library.mp3\n"));
  db()->registerPlaylist(file, "set", {"/elsewhere/not-in-library.mp3"});
  db()->registerPlaylist(playlistExportFolder() + "/deleted.m3u", "deleted", {});
  const QModelIndex playlists = section(PlaylistsCategory);
  ASSERT_TRUE(populate(playlists));
  ASSERT_EQ(names(playlists), QStringList{"set.m3u"});  // no node for a missing file
  const QModelIndex set = model().index(0, 0, playlists);
  EXPECT_EQ(set.data(BrowserModel::ItemIdRole).toString(), db()->playlistRows()[0].id);

  QSignalSpy finished(m_store, &PlaylistStore::finished);
  QMimeData data;
  data.setUrls(dropped());
  EXPECT_TRUE(model().dropMimeData(&data, Qt::MoveAction, -1, 0, set));
  ASSERT_TRUE(finished.wait());
  QStringList paths;
  for (const PlaylistEntry& entry : readPlaylistEntries(QFileInfo(file))) paths << entry.path;
  EXPECT_EQ(paths, (QStringList{"/elsewhere/not-in-library.mp3", m_tree + "/one.mp3",
                                m_tree + "/two.mp3"}));
  EXPECT_TRUE(db()->workingPlaylist(0).isEmpty());
}

// An M3U file a DJ copies into the playlist folder is offered under
// Playlists beside the library's own playlists, each once; other files
// there (a lock file, a text, a suffix no reader takes) are not.
TEST_F(PlaylistDropTest, AnM3uFilePutInThePlaylistFolderIsListedUnderPlaylists) {
  const QString own = playlistExportFolder() + "/own.m3u";
  ASSERT_TRUE(writeFile(own, "#EXTM3U\n/elsewhere/a.mp3\n"));
  db()->registerPlaylist(own, "own", {"/elsewhere/a.mp3"});
  ASSERT_TRUE(writeFile(playlistExportFolder() + "/by hand.m3u", "/elsewhere/b.mp3\n"));
  ASSERT_TRUE(writeFile(playlistExportFolder() + "/.own.m3u.lock", ""));
  ASSERT_TRUE(writeFile(playlistExportFolder() + "/notes.txt", "x"));
  ASSERT_TRUE(writeFile(playlistExportFolder() + "/UPPER.M3U", "/elsewhere/c.mp3\n"));
  const QModelIndex playlists = section(PlaylistsCategory);
  ASSERT_TRUE(populate(playlists));
  EXPECT_EQ(names(playlists), (QStringList{"own.m3u", "by hand.m3u"}));
}

// The playlist folder is there before anything was saved into it, and
// "Playlists" follows it while the program runs: a file a DJ copies there
// is listed without a restart, beside the library's own; one taken away
// leaves.
TEST_F(BrowserModelTest, ThePlaylistFolderIsThereAndAFileCopiedInIsListedAtOnce) {
  const QString folder = playlistExportFolder();
  ASSERT_TRUE(QDir(folder).removeRecursively());
  const QModelIndex playlists = section(PlaylistsCategory);
  EXPECT_TRUE(QFileInfo(folder).isDir());
  ASSERT_TRUE(populate(playlists));
  EXPECT_EQ(names(playlists), QStringList{});
  const QString own = folder + "/own.m3u";
  ASSERT_TRUE(writeFile(own, "#EXTM3U\n/elsewhere/a.mp3\n"));
  db()->registerPlaylist(own, "own", {"/elsewhere/a.mp3"});
  ASSERT_TRUE(writeFile(folder + "/copied in.m3u", "/elsewhere/b.mp3\n"));
  ASSERT_TRUE(writeFile(folder + "/notes.txt", "x"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return names(playlists) == QStringList{"own.m3u", "copied in.m3u"}; }, 5000))
      << names(playlists).join(", ").toStdString();
  EXPECT_EQ(childNamed(playlists, "own.m3u").data(BrowserModel::ItemIdRole).toString(),
            db()->playlistRows().value(0).id);
  ASSERT_TRUE(QFile::remove(folder + "/copied in.m3u"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return names(playlists) == QStringList{"own.m3u"}; }, 5000))
      << names(playlists).join(", ").toStdString();
}

// Another program's file with a line this one does not read: left as it
// was, and the model says why for the status line.
TEST_F(PlaylistDropTest, ADropOnAFileNotReadInFullLeavesItAndSaysWhy) {
  const QString file = playlistExportFolder() + "/foreign.m3u";
  const QByteArray foreign = "#EXTM3U\n#EXTGRP:House\n/elsewhere/a.mp3\n";
  ASSERT_TRUE(writeFile(file, foreign));
  db()->registerPlaylist(file, "foreign", {"/elsewhere/a.mp3"});
  const QModelIndex playlists = section(PlaylistsCategory);
  ASSERT_TRUE(populate(playlists));
  QSignalSpy finished(m_store, &PlaylistStore::finished);
  QSignalSpy told(&model(), &BrowserModel::playlistNotChanged);
  QMimeData data;
  data.setUrls(dropped());
  EXPECT_TRUE(model().dropMimeData(&data, Qt::MoveAction, -1, 0, model().index(0, 0, playlists)));
  ASSERT_TRUE(finished.wait());
  ASSERT_EQ(told.size(), 1);
  EXPECT_EQ(told[0][0].toString(),
            "Playlist foreign.m3u was not changed: the line \"#EXTGRP:House\" is not understood.");
  EXPECT_EQ(contents(file), foreign);
}

TEST_F(PlaylistDropTest, ADropOnPlaylistsAsksForANameAndAddsTheNewNode) {
  const QModelIndex playlists = section(PlaylistsCategory);
  ASSERT_TRUE(populate(playlists));
  QMimeData data;
  data.setUrls(dropped());
  QSignalSpy selected(&model(), &BrowserModel::selectIndex);
  QSignalSpy expanded(&model(), &BrowserModel::expandIndex);

  // Cancelled: nothing written, the section selected.
  const QStringList exported = QDir(playlistExportFolder()).entryList(QDir::Files);
  EXPECT_TRUE(model().dropMimeData(&data, Qt::MoveAction, -1, 0, playlists));
  EXPECT_TRUE(db()->playlistRows().isEmpty());
  EXPECT_EQ(QDir(playlistExportFolder()).entryList(QDir::Files), exported);
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected[0][0].value<QModelIndex>(), playlists);

  // Accepted: the file, its node with the library's row id, expanded and selected.
  // Row ids are not counts: one of two earlier playlists was deleted.
  db()->registerPlaylist("/elsewhere/other.m3u", "other", {});
  db()->registerPlaylist("/elsewhere/gone.m3u", "gone", {});
  db()->deletePlaylist("gone");
  QObject::connect(&model(), &BrowserModel::showSavePlaylistDlg, &model(), [this] {
    model().pendingPlaylistName = "Warm up";
    model().pendingPlaylistFormat = PlaylistM3U;
  });
  EXPECT_TRUE(model().dropMimeData(&data, Qt::MoveAction, -1, 0, playlists));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model().rowCount(playlists) == 1; }));
  const QString file = playlistExportFolder() + "/Warm up.m3u";
  QStringList paths;
  for (const PlaylistEntry& entry : readPlaylistEntries(QFileInfo(file))) paths << entry.path;
  EXPECT_EQ(paths, (QStringList{m_tree + "/one.mp3", m_tree + "/two.mp3"}));
  const QModelIndex added = model().index(0, 0, playlists);
  QString rowId;
  for (const PlaylistRow& row : db()->playlistRows())
    if (row.url == file) rowId = row.id;
  EXPECT_EQ(added.data(BrowserModel::ItemIdRole).toString(), rowId);
  EXPECT_NE(rowId, QString::number(db()->playlistRows().size()));
  EXPECT_EQ(added.data(BrowserModel::FilePathRole).toString(), file);
  ASSERT_EQ(expanded.count(), 1);
  EXPECT_EQ(expanded[0][0].value<QModelIndex>(), playlists);
  ASSERT_EQ(selected.count(), 2);
  EXPECT_EQ(selected[1][0].value<QModelIndex>(), added);
  EXPECT_TRUE(selected[1][1].toBool());

  // Renamed, then removed by path: the node follows; unknown paths change nothing.
  model().renamePlaylistItem(playlists, added, "Peak.m3u");
  EXPECT_EQ(added.data().toString(), "Peak.m3u");
  model().removePlaylistItems("/no/such.m3u");
  EXPECT_EQ(model().rowCount(playlists), 1);
  model().removePlaylistItems(playlistExportFolder() + "/Peak.m3u");
  EXPECT_EQ(model().rowCount(playlists), 0);
  model().addPlaylistItem(file, playlists);
  model().addPlaylistItem(file, playlists);
  model().removePlaylistItems(QString());
  EXPECT_EQ(model().rowCount(playlists), 0);
}

TEST_F(BrowserModelTest, GenresArtistsAndTheirOrders) {
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  QStringList genres{"house", "Ambient", "ébène", "Zouk", "electro"};
  sortGenres(genres);
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(genres, (QStringList{"Ambient", "ébène", "electro", "house", "Zouk"}));
  QStringList artists{"beta", "Beta", "alpha", "Zed"};
  sortArtists(artists);
  EXPECT_EQ(artists, (QStringList{"Beta", "Zed", "alpha", "beta"}));

  for (const auto& [artist, genre] : {std::pair{"beta", "house"}, {"Beta", "Ambient"}}) {
    const QString path = m_tree + "/" + artist + genre + ".mp3";
    TrackPtr track = makeTrack(path);
    track->setText(ColumnArtist, artist);
    track->setText(ColumnGenre, genre);
    db()->insertTrack(path, track);
  }
  const QModelIndex libraries = section(SoundLibrariesCategory);
  ASSERT_TRUE(populate(libraries));
  const QModelIndex artistNode = model().index(0, 0, libraries);
  ASSERT_TRUE(populate(artistNode));
  EXPECT_EQ(names(artistNode), (QStringList{"Beta", "beta"}));
  EXPECT_EQ(browserArtists, (QSet<QString>{"Beta", "beta"}));
  const QModelIndex genreNode = model().index(1, 0, libraries);
  ASSERT_TRUE(populate(genreNode));
  EXPECT_EQ(names(genreNode), (QStringList{"Ambient", "house"}));

  // A track of a new artist raises the library's flag: the node rebuilds.
  TrackPtr track = makeTrack(m_tree + "/new.mp3");
  track->setText(ColumnArtist, "Alpha");
  db()->insertTrack(m_tree + "/new.mp3", track);
  ASSERT_TRUE(db()->artistListOutOfDate());
  EXPECT_TRUE(QTest::qWaitFor([&] { return names(artistNode).contains("Alpha"); }));
  EXPECT_FALSE(db()->artistListOutOfDate());
}

TEST_F(BrowserModelTest, TheITunesSectionWaitsForTheImportThenListsItsPlaylists) {
  const QString music = homeDir() + "/Music";
  QDir().mkpath(music + "/iTunes");
  const QByteArray library =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
      "<key>Tracks</key><dict><key>7</key><dict><key>Track ID</key><integer>7</integer>"
      "<key>Name</key><string>Song</string><key>Kind</key><string>MPEG audio file</string>"
      "<key>Location</key><string>file:///m/song.mp3</string></dict></dict>"
      "<key>Playlists</key><array>"
      "<dict><key>Name</key><string>Rock/Pop</string><key>Playlist Items</key><array>"
      "<dict><key>Track ID</key><integer>7</integer></dict>"
      "<dict><key>Track ID</key><integer>99</integer></dict></array></dict>"
      "<dict><key>Name</key><string>Chill</string></dict>"
      "</array></dict></plist>";
  ASSERT_TRUE(writeFile(music + "/iTunes/iTunes Music Library.xml", library));
  const QModelIndex itunes = section(ITunesCategory);
  EXPECT_EQ(model().rowCount(itunes), 0);
  ASSERT_TRUE(populate(itunes));
  EXPECT_EQ(names(itunes), (QStringList{"Rock/Pop", "Chill"}));
  TrackList tracks;
  model().fillTrackList(model().index(0, 0, itunes), &tracks);
  ASSERT_EQ(tracks.size(), 1);  // the unknown id is skipped

  // Rebuilt from the importer: the old nodes' indexes are gone.
  QPersistentModelIndex held(model().index(0, 0, itunes));
  item(itunes)->iTunesLibLoaded();
  EXPECT_FALSE(held.isValid());
  EXPECT_EQ(model().rowCount(itunes), 2);
  QDir(music).removeRecursively();
}

}  // namespace
