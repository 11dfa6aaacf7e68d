// The library panel's search, footer, cover, playlist and automix commands
// over a real library file and real playlist files, offscreen: the store
// writes on its own thread, the dialogs and boxes are answered through the
// seams.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <algorithm>
#include <memory>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "app/textformat.h"
#include "audio/records/enginerecords.h"
#include "browser/models/browsermodel.h"
#include "browser/models/searchtablemodel.h"
#include "browser/views/browserview.h"
#include "browser/views/explorertreeview.h"
#include "browser/views/exportformatpopup.h"
#include "browser/views/iconbutton.h"
#include "browser/views/renamedlg.h"
#include "browser/views/tracklistview.h"
#include "library/coverimagemanager.h"
#include "library/playlistpaths.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/qtprinters.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::control_value;
using dj::MessageBoxProvider;
using dj::test::homeDir;
using dj::view::browser_view;

namespace {

class PlaylistsPanel : public browser_view {
 public:
  using browser_view::automixRunning;
  using browser_view::browser_view;
  using browser_view::clearPlayedButton;
  using browser_view::coverLabel;
  using browser_view::createPlaylistButton;
  using browser_view::fadeLengthActions;
  using browser_view::repeatAction;
  using browser_view::searchEdit;
  using browser_view::searchFieldActions;
  using browser_view::trackTable;
  using browser_view::treeView;
};

// The actions a panel sent, of one kind.
QList<control_value> sentOf(const QSignalSpy& spy, dj::UIActionEnum action) {
  QList<control_value> values;
  for (const QList<QVariant>& call : spy)
    if (call[0].value<dj::UIActionEnum>() == action) values << call[2].value<control_value>();
  return values;
}

QStringList pathsOf(const TrackList& tracks) { return YPlaylistDatabase::trackPaths(tracks); }

QImage filled(QSize size, QColor colour) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// The colour in the middle of what the label shows; invalid for nothing.
QColor shownColour(const QLabel* label) {
  const QPixmap pixmap = label->pixmap();
  if (pixmap.isNull()) return QColor();
  const QImage image = pixmap.toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

class PanelPlaylistTest : public dj::test::OpenLibraryTest {
 protected:
  void SetUp() override {
    OpenLibraryTest::SetUp();
    dj::app_settings::update([](dj::published_settings& s) {
      s.browser_options = cfg_browser();
      s.browser_options.writeTags = true;
      s.browser_options.highlightColor = "#1F1F1F";
    });
    MessageBoxProvider::setMenuAnswerer([](QMenu&, QPoint) -> QAction* { return nullptr; });
  }
  void TearDown() override {
    m_panel.reset();
    m_host.reset();
    dj::test::installBoxAnswerer();
    dj::CoverImageManager::instance()->clear();
    QThreadPool::globalInstance()->waitForDone();
    dj::dbase::libraryWorkPool()->waitForDone();
    OpenLibraryTest::TearDown();
  }

  PlaylistsPanel& panel() {
    if (!m_panel) {
      m_host = std::make_unique<QWidget>();
      m_panel.reset(new PlaylistsPanel(m_host.get(), "default;Arial;#000000"));
      m_panel->resize(900, 300);
      m_host->resize(900, 300);
      m_sent = std::make_unique<QSignalSpy>(m_panel.get(), &browser_view::do_action);
    }
    return *m_panel;
  }
  SearchTableModel* model() { return panel().trackTable->trackModel(); }

  // Tracks on disk and in the library's cache, none shown yet.
  TrackList makeTracks(int count, const QString& prefix = "t") {
    TrackList tracks;
    for (int i = 0; i < count; ++i) {
      const QString path = homeDir() + QString("/panel/%1%2.mp3").arg(prefix).arg(i);
      dj::test::writeFile(path, "x");
      TrackPtr track = dj::test::makeTrack(path, QString("Track %1").arg(i));
      track->setText(ColumnArtist, QString("Artist %1").arg(char('A' + i % 26)));
      db()->insertTrack(path, track);
      tracks << track;
    }
    return tracks;
  }
  // The tracks shown, once the table installed them: a load asked for
  // earlier (the tree's choice of an item) is dropped for the latest.
  void show(const TrackList& tracks) {
    QSignalSpy installed(model(), &SearchTableModel::updateTable);
    panel().trackTable->ReplaceTracks(tracks);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !installed.isEmpty(); }));
    ASSERT_EQ(model()->rowCount(), tracks.size());
  }
  void selectRows(QList<int> rows) {
    QItemSelectionModel* selection = panel().trackTable->selectionModel();
    selection->clearSelection();
    for (int row : rows)
      selection->select(model()->index(row, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!rows.isEmpty())
      selection->setCurrentIndex(model()->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
  }
  QModelIndex playlistsSection() {
    return panel().treeView->browserModel()->sectionIndex(PlaylistsCategory);
  }
  QModelIndex allSongs() {
    const QModelIndex libraries =
        panel().treeView->browserModel()->sectionIndex(SoundLibrariesCategory);
    panel().treeView->expand(libraries);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel().treeView->model()->rowCount(libraries); }));
    return panel().treeView->model()->index(0, 0, libraries);
  }
  // The tree's item of a playlist file; invalid when it lists none.
  QModelIndex playlistItem(const QString& path) {
    const QModelIndex section = playlistsSection();
    QAbstractItemModel* tree = panel().treeView->model();
    for (int row = 0; row < tree->rowCount(section); ++row) {
      const QModelIndex item = tree->index(row, 0, section);
      if (item.data(BrowserModel::FilePathRole).toString() == path) return item;
    }
    return QModelIndex();
  }
  void choose(const QModelIndex& index) {
    panel().treeView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }
  // A playlist of the library, chosen in the tree, its tracks in the table.
  QString openPlaylist(const QString& name, const TrackList& tracks) {
    const QString url = db()->exportPlaylist(PlaylistM3U, name, tracks);
    EXPECT_FALSE(url.isEmpty());
    // Listed and selected as after an export.
    panel().treeView->showPlaylistItem(url, false);
    showPlaylist(url);
    EXPECT_EQ(model()->rowCount(), tracks.size());
    return url;
  }
  void showPlaylist(const QString& url) {
    choose(playlistItem(url));
    EXPECT_EQ(panel().treeView->currentPath(), url);
    QSignalSpy installed(model(), &SearchTableModel::updateTable);
    panel().trackTable->showSource(url, PlaylistFileCategory, QVariant());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !installed.isEmpty(); }));
    EXPECT_EQ(model()->source().path, url);
  }
  // The library's track rows of the playlist of that file, in order.
  QStringList rowsOfPlaylist(const QString& url) {
    QStringList rows;
    for (const QString& row :
         dj::test::rowsOf(m_path,
                          "SELECT d.url, p.trackId FROM playlists p JOIN playlistdesc d ON d.id = "
                          "p.playlistId ORDER BY p.id")) {
      const qsizetype bar = row.lastIndexOf('|');
      if (row.left(bar) == url) rows << row.mid(bar + 1);
    }
    return rows;
  }
  QStringList fileOf(const QString& url) { return localPaths(readPlaylistEntries(QFileInfo(url))); }
  // Rows, file and shown list hold the same tracks in the same order.
  void expectStored(const QString& url, const QStringList& paths) {
    EXPECT_EQ(pathsOf(model()->tracks()), paths);
    EXPECT_EQ(pathsOf(db()->workingPlaylist(0)), paths);
    EXPECT_EQ(fileOf(url), paths);
    EXPECT_EQ(rowsOfPlaylist(url), paths);
  }
  // Waits for the store's jobs asked for so far.
  void waitForStore(QSignalSpy& finished, int jobs) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() >= jobs; }, 10000));
  }
  // The export dialog answered with that name.
  void answerExportWith(const QString& name) {
    MessageBoxProvider::setDialogAnswerer([name](QDialog& dialog) {
      auto* popup = qobject_cast<ExportFormatPopup*>(&dialog);
      if (!popup) return int(QDialog::Rejected);
      popup->nameEdit->setText(name);
      popup->accept();
      return popup->result();
    });
  }
  QStringList browserErrors() {
    QStringList texts;
    for (const control_value& value : sentOf(*m_sent, dj::UI_browser_error)) texts << value.text;
    return texts;
  }

  std::unique_ptr<QWidget> m_host;
  std::unique_ptr<PlaylistsPanel> m_panel;
  std::unique_ptr<QSignalSpy> m_sent;
};

// Tags read after the list was shown change its totals: the footer follows
// at once, without listing the source again, and a track read twice counts
// once.
TEST_F(PanelPlaylistTest, FooterFollowsTagsReadAfterTheListWasShown) {
  TrackList tracks = makeTracks(4);
  for (const TrackPtr& track : tracks) {
    track->setText(ColumnBpm, "");
    track->setText(ColumnLength, "15");
  }
  show(tracks);
  EXPECT_EQ(model()->totalInfoText(), "4 songs, " + dj::time_to_string(60));
  m_sent->clear();
  // The tag reader's record of the first track: 40 seconds long.
  const TrackPtr read = dj::test::makeTrack(tracks[0]->absolutePath(), "Track 0", "", "40");
  for (int times = 0; times < 2; ++times) {
    db()->updateTracksSlot({read}, false);
    const QList<control_value> footers =
        sentOf(*m_sent, dj::UI_browser_displayTracks_number_duration);
    ASSERT_FALSE(footers.isEmpty());
    EXPECT_EQ(footers.last().text, "4 songs, " + dj::time_to_string(85));
  }
}

// A length a deck's load corrects (a VBR MP3 without its header, stored at
// 1:36, decoded at 3:55) is in the row and in the footer's sum at once.
TEST_F(PanelPlaylistTest, FooterFollowsALengthADecksLoadCorrected) {
  TrackList tracks = makeTracks(3);
  const char* lengths[] = {"96", "120", "93"};
  for (int i = 0; i < 3; ++i) tracks[i]->setText(ColumnLength, lengths[i]);
  show(tracks);
  EXPECT_EQ(model()->totalInfoText(), "3 songs, " + dj::time_to_string(309));
  m_sent->clear();
  db()->correctTrackLength(tracks[0]->absolutePath(), 235.0);
  EXPECT_EQ(tracks[0]->text(ColumnLength), "235");
  const QList<control_value> footers =
      sentOf(*m_sent, dj::UI_browser_displayTracks_number_duration);
  ASSERT_FALSE(footers.isEmpty());
  EXPECT_EQ(footers.last().text, "3 songs, " + dj::time_to_string(448));
  EXPECT_EQ(model()->totalInfoText(), "3 songs, " + dj::time_to_string(448));
}

TEST_F(PanelPlaylistTest, SearchAndFooterFollowTheList) {
  const TrackList tracks = makeTracks(12);
  show(tracks);
  PlaylistsPanel& p = panel();
  for (QAction* field : p.searchFieldActions) field->setChecked(false);
  m_sent->clear();
  // "Artist B" is no title: with every option off, titles alone are
  // searched, and "1" finds Track 1, 10 and 11.
  QTest::keyClick(p.searchEdit, 'B');
  EXPECT_TRUE(p.searchFieldActions[0]->isChecked());
  for (int i = 1; i < p.searchFieldActions.size(); ++i)
    EXPECT_FALSE(p.searchFieldActions[i]->isChecked());
  // The footer of the list shown just before may still arrive first: wait
  // for the search's own answer.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const QList<control_value> sent = sentOf(*m_sent, dj::UI_browser_displayTracks_number_duration);
    return !sent.isEmpty() && sent.last().text.isEmpty() && model()->rowCount() == 0;
  }));

  m_sent->clear();
  p.searchEdit->setText("1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return model()->rowCount() == 3; }));
  QList<control_value> footers = sentOf(*m_sent, dj::UI_browser_displayTracks_number_duration);
  ASSERT_FALSE(footers.isEmpty());
  EXPECT_EQ(footers.last().text, model()->totalInfoText());
  EXPECT_TRUE(footers.last().text.startsWith("3 songs, "));

  // Cleared: every track again, and its footer.
  m_sent->clear();
  p.searchEdit->clear();
  footers = sentOf(*m_sent, dj::UI_browser_displayTracks_number_duration);
  ASSERT_FALSE(footers.isEmpty());
  EXPECT_TRUE(footers.last().text.startsWith("12 songs, "));

  // A list that became empty sends its empty footer.
  p.trackTable->trackModel()->clearList();
  m_sent->clear();
  emit db()->updateTracksTable(QString(), true);
  footers = sentOf(*m_sent, dj::UI_browser_displayTracks_number_duration);
  ASSERT_EQ(footers.size(), 1);
  EXPECT_EQ(footers[0].text, "");

  // A search of 10,000 characters finds nothing and says so.
  show(tracks);
  m_sent->clear();
  p.searchEdit->setText(QString(10000, 'z'));
  // The list shown just before may still send its own footer first.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    footers = sentOf(*m_sent, dj::UI_browser_displayTracks_number_duration);
    return !footers.isEmpty() && footers.last().text.isEmpty();
  }));
  EXPECT_EQ(model()->rowCount(), 0);
}

TEST_F(PanelPlaylistTest, CoverFollowsTheSelectedTrack) {
  const TrackList tracks = makeTracks(3);
  PlaylistsPanel& p = panel();
  m_host->show();
  show(tracks);
  const QSize size = p.coverLabel->size();
  ASSERT_FALSE(size.isEmpty());
  dj::CoverImageManager* covers = dj::CoverImageManager::instance();
  covers->addScaled(tracks[0]->absolutePath(), size, filled(size, Qt::red), false);
  covers->addScaled(tracks[1]->absolutePath(), size, filled(size, Qt::green), false);

  selectRows({0});
  p.TracklistItemSelected(QModelIndex());
  EXPECT_EQ(shownColour(p.coverLabel), QColor(Qt::red));
  // Two rows keep it; a late answer for another track leaves it.
  selectRows({0, 1});
  p.TracklistItemSelected(QModelIndex());
  EXPECT_EQ(shownColour(p.coverLabel), QColor(Qt::red));
  selectRows({0});
  emit db()->updateCoverForTrack(tracks[1]->absolutePath(), size, QVariant());
  EXPECT_EQ(shownColour(p.coverLabel), QColor(Qt::red));
  // An answer of another size is no answer for the label.
  emit db()->updateCoverForTrack(tracks[0]->absolutePath(), QSize(0, 0), QVariant());
  EXPECT_EQ(shownColour(p.coverLabel), QColor(Qt::red));

  // A track whose cover is not cached yet: nothing, then its answer.
  selectRows({2});
  p.TracklistItemSelected(QModelIndex());
  EXPECT_FALSE(shownColour(p.coverLabel).isValid());
  covers->addScaled(tracks[2]->absolutePath(), size, filled(size, Qt::blue), false);
  emit db()->updateCoverForTrack(tracks[2]->absolutePath(), size, QVariant());
  EXPECT_EQ(shownColour(p.coverLabel), QColor(Qt::blue));

  // None selected: cleared, and no create button.
  selectRows({});
  p.TracklistItemSelected(QModelIndex());
  EXPECT_FALSE(shownColour(p.coverLabel).isValid());
  EXPECT_TRUE(p.createPlaylistButton->isHidden());
}

TEST_F(PanelPlaylistTest, CreateButtonOnlyForOtherSourcesOnATallPanel) {
  const TrackList tracks = makeTracks(2);
  PlaylistsPanel& p = panel();
  const QString url = openPlaylist("Set", tracks);
  const QModelIndex songs = allSongs();
  const auto resize = [&](int height) {
    QResizeEvent event(QSize(900, height), p.size());
    p.resize(900, height);
    QCoreApplication::sendEvent(&p, &event);
  };
  const struct {
    bool playlist;
    int height;
    bool shown;
  } cases[] = {{true, 300, false}, {false, 300, true}, {false, 100, false}, {true, 100, false}};
  for (const auto& c : cases) {
    resize(c.height);
    choose(c.playlist ? playlistItem(url) : songs);
    show(tracks);  // the rows, whatever the tree's choice loaded
    selectRows({1});
    p.TracklistItemSelected(QModelIndex());
    EXPECT_EQ(!p.createPlaylistButton->isHidden(), c.shown) << c.playlist << " " << c.height;
  }
}

TEST_F(PanelPlaylistTest, CreateAndSaveWriteThePlaylistAndListIt) {
  const TrackList tracks = makeTracks(3);
  PlaylistsPanel& p = panel();
  show(tracks);
  QSignalSpy finished(model(), &SearchTableModel::exportFinished);

  answerExportWith("Picked");
  selectRows({2, 0});
  p.CreatePlaylist();
  waitForStore(finished, 1);
  const QString picked = playlistExportPath("Picked", PlaylistM3U);
  EXPECT_TRUE(picked.contains("/Playlist/"));
  EXPECT_EQ(fileOf(picked), pathsOf({tracks[0], tracks[2]}));
  EXPECT_EQ(rowsOfPlaylist(picked), pathsOf({tracks[0], tracks[2]}));
  EXPECT_TRUE(playlistItem(picked).isValid());
  EXPECT_EQ(p.treeView->currentPath(), picked);

  // Saving takes the rows the search leaves (titles "Track 1" or, once
  // the tags are read again, "t1").
  show(tracks);
  p.searchEdit->setText("1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return model()->rowCount() == 1; }));
  answerExportWith("Found");
  p.SavePlaylist();
  waitForStore(finished, 2);
  const QString found = playlistExportPath("Found", PlaylistM3U);
  EXPECT_EQ(fileOf(found), pathsOf({tracks[1]}));
  EXPECT_TRUE(playlistItem(found).isValid());

  // Names the dialog refuses write nothing; a name the disk refuses (too
  // long for a file) and one slipped past the dialog are reported, and no
  // item appears.
  const int items = p.treeView->model()->rowCount(playlistsSection());
  answerExportWith("a/b");
  p.SavePlaylist();
  answerExportWith("..");
  p.SavePlaylist();
  EXPECT_EQ(finished.size(), 2);
  answerExportWith(QString(10000, 'n'));
  p.SavePlaylist();
  waitForStore(finished, 3);
  MessageBoxProvider::setDialogAnswerer([](QDialog& dialog) {
    auto* popup = qobject_cast<ExportFormatPopup*>(&dialog);
    if (!popup) return int(QDialog::Rejected);
    popup->playlistName = "../outside";
    return int(QDialog::Accepted);
  });
  p.SavePlaylist();
  waitForStore(finished, 4);
  EXPECT_EQ(browserErrors(),
            (QStringList{QString("The playlist %1 could not be written.").arg(QString(10000, 'n')),
                         "The playlist ../outside could not be written."}));
  EXPECT_EQ(p.treeView->model()->rowCount(playlistsSection()), items);
  EXPECT_FALSE(QFileInfo::exists(playlistExportFolder() + "/../outside.m3u"));
}

// The store picks the tracks on its thread: it gets the rows as they were
// shown at the command, hidden rows left out, whatever the list becomes
// before it runs.
TEST_F(PanelPlaylistTest, SaveWritesTheRowsShownAtTheCommand) {
  const TrackList tracks = makeTracks(4);
  PlaylistsPanel& p = panel();
  QSignalSpy finished(model(), &SearchTableModel::exportFinished);
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "a row hidden" : "every row shown");
    show(tracks);
    p.trackTable->setRowHidden(1, hidden);
    const QString name = hidden ? "Shown" : "All";
    answerExportWith(name);
    p.SavePlaylist();
    model()->clearList();
    waitForStore(finished, hidden ? 2 : 1);
    const TrackList expected = hidden ? TrackList{tracks[0], tracks[2], tracks[3]} : tracks;
    EXPECT_EQ(fileOf(playlistExportPath(name, PlaylistM3U)), pathsOf(expected));
    EXPECT_EQ(rowsOfPlaylist(playlistExportPath(name, PlaylistM3U)), pathsOf(expected));
  }
}

TEST_F(PanelPlaylistTest, EditsKeepRowsFileAndShownListEqual) {
  const TrackList tracks = makeTracks(5);
  PlaylistsPanel& p = panel();
  const TrackList withCopies = {tracks[0], tracks[1], tracks[0], tracks[2],
                                tracks[3], tracks[1], tracks[4]};
  QString url = openPlaylist("Edit", withCopies);
  QSignalSpy finished(model(), &SearchTableModel::exportFinished);
  p.removeDupItem();
  waitForStore(finished, 1);
  expectStored(url, pathsOf(tracks));

  // Two rows, as the table shows them.
  selectRows({3, 1});
  p.RemoveSong();
  waitForStore(finished, 2);
  expectStored(url, pathsOf({tracks[0], tracks[2], tracks[4]}));

  // Renamed: later edits go into the renamed file.
  MessageBoxProvider::setDialogAnswerer([](QDialog& dialog) {
    auto* rename = qobject_cast<RenameDlg*>(&dialog);
    if (!rename) return int(QDialog::Rejected);
    rename->nameEdit->setText("Renamed");
    rename->accept();
    return rename->result();
  });
  p.RenamePlaylist();
  const QString renamed = QFileInfo(url).absolutePath() + "/Renamed.m3u";
  // Renamed once the library's writer answers.
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.treeView->currentPath() == renamed; }));
  EXPECT_FALSE(QFileInfo::exists(url));
  url = renamed;
  expectStored(url, pathsOf({tracks[0], tracks[2], tracks[4]}));
  selectRows({0});
  p.RemoveSong();
  waitForStore(finished, 3);
  expectStored(url, pathsOf({tracks[2], tracks[4]}));

  // Clear asks first.
  dj::test::setBoxAnswer(QMessageBox::No);
  p.clearPlaylist();
  EXPECT_EQ(model()->rowCount(), 2);
  dj::test::setBoxAnswer(QMessageBox::Yes);
  m_sent->clear();
  p.clearPlaylist();
  waitForStore(finished, 4);
  expectStored(url, {});
  EXPECT_EQ(sentOf(*m_sent, dj::UI_browser_displayTracks_number_duration).last().text, "");

  // Deleted: its rows, file and item go.
  p.DeletePlaylist();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !db()->hasQueuedWrites(); }));
  EXPECT_FALSE(QFileInfo::exists(url));
  EXPECT_FALSE(db()->playlistExists(url));
  EXPECT_FALSE(playlistItem(url).isValid());
  dj::test::setBoxAnswer(0);
  EXPECT_TRUE(browserErrors().isEmpty());
}

TEST_F(PanelPlaylistTest, OnlyThePlaylistsOwnListIsStoredIntoIt) {
  const TrackList tracks = makeTracks(4);
  PlaylistsPanel& p = panel();
  const QString set = openPlaylist("Set", tracks);
  QSignalSpy finished(model(), &SearchTableModel::exportFinished);
  dj::test::setBoxAnswer(QMessageBox::Yes);

  // The export selects its new playlist while the table still shows the
  // old one's tracks: nothing of that is stored into either.
  answerExportWith("Export");
  selectRows({1});
  p.CreatePlaylist();
  waitForStore(finished, 1);
  const QString exported = playlistExportPath("Export", PlaylistM3U);
  ASSERT_EQ(p.treeView->currentPath(), exported);
  dj::test::clearAnsweredBoxes();
  p.clearPlaylist();
  p.removeDupItem();
  selectRows({0});
  p.RemoveSong();
  EXPECT_TRUE(dj::test::answeredBoxes().isEmpty());
  QTest::qWait(50);  // a store job would have been asked for by now
  EXPECT_EQ(finished.size(), 1);
  EXPECT_EQ(fileOf(exported), pathsOf({tracks[1]}));
  EXPECT_EQ(rowsOfPlaylist(exported), pathsOf({tracks[1]}));
  EXPECT_EQ(fileOf(set), pathsOf(tracks));

  // Saved twice in a row: the store writes them in order, the last wins.
  showPlaylist(set);
  selectRows({0});
  p.RemoveSong();
  selectRows({0});
  p.RemoveSong();
  waitForStore(finished, 3);
  expectStored(set, pathsOf({tracks[2], tracks[3]}));
  dj::test::setBoxAnswer(0);
}

TEST_F(PanelPlaylistTest, SeededShuffleIsAPermutationAndTellsTheAutomixQueue) {
  const TrackList tracks = makeTracks(40);
  PlaylistsPanel& p = panel();
  show(tracks);
  db()->setAutomixEnabled(true);
  ASSERT_EQ(db()->startAutomix(0).media.path, tracks[0]->absolutePath());
  db()->setAutomixEnabled(false);
  QSignalSpy layout(model(), &QAbstractItemModel::layoutChanged);
  model()->setShuffleSeed(7);
  p.shufflePlaylist();
  const QStringList shuffled = pathsOf(model()->tracks());
  EXPECT_EQ(layout.size(), 1);
  EXPECT_NE(shuffled, pathsOf(tracks));
  QStringList sorted = shuffled;
  sorted.sort();
  QStringList original = pathsOf(tracks);
  original.sort();
  EXPECT_EQ(sorted, original);
  EXPECT_EQ(pathsOf(db()->workingPlaylist(0)), shuffled);
  // The queue follows the new order.
  ASSERT_TRUE(db()->setAutomixCurrentTrack(shuffled[0], 0));
  EXPECT_EQ(db()->nextAutomixTrack().media.path, shuffled[1]);

  // The same seed, the same order; another seed, another.
  show(tracks);
  model()->setShuffleSeed(7);
  p.shufflePlaylist();
  EXPECT_EQ(pathsOf(model()->tracks()), shuffled);
  show(tracks);
  model()->setShuffleSeed(8);
  p.shufflePlaylist();
  EXPECT_NE(pathsOf(model()->tracks()), shuffled);

  // An empty list stays empty and still reports.
  model()->clearList();
  layout.clear();
  p.shufflePlaylist();
  EXPECT_EQ(model()->rowCount(), 0);
  EXPECT_EQ(layout.size(), 1);
}

TEST_F(PanelPlaylistTest, AutomixCommandsAndPlayedMarks) {
  const TrackList tracks = makeTracks(3);
  PlaylistsPanel& p = panel();
  show(tracks);
  QSignalSpy config(db(), &YPlaylistDatabase::send_ui_action);

  p.StartAutomix();
  ASSERT_EQ(sentOf(*m_sent, dj::UI_automix).size(), 1);
  EXPECT_EQ(sentOf(*m_sent, dj::UI_automix)[0].kind, dj::CV_auto);

  p.repeatAction->trigger();
  QList<control_value> views = sentOf(*m_sent, dj::UI_browser_updateview);
  ASSERT_EQ(views.size(), 1);
  EXPECT_EQ(views[0].text, p.panel_id());
  EXPECT_TRUE(views[0].valid);
  EXPECT_FALSE(views[0].payload.isValid());

  m_sent->clear();
  p.fadeLengthActions[4]->trigger();  // "8s"
  views = sentOf(*m_sent, dj::UI_browser_updateview);
  ASSERT_EQ(views.size(), 1);
  EXPECT_EQ(views[0].text, p.panel_id());
  EXPECT_EQ(views[0].payload.toString(), "8s");
  ASSERT_FALSE(config.isEmpty());
  EXPECT_EQ(config.last()[0].value<dj::UIActionEnum>(), dj::UI_automix_config);
  EXPECT_EQ(config.last()[2].value<control_value>().payload.value<dj::AutomixOptions>().fadeSeconds,
            8);

  // Clear played: every mark goes, every panel refreshes, the button hides.
  tracks[1]->played = true;
  p.clearPlayedButton->show();
  m_sent->clear();
  p.ClearPlayedTracks();
  EXPECT_FALSE(tracks[1]->played);
  EXPECT_EQ(sentOf(*m_sent, dj::UI_update_all_tracks_tables).size(), 1);
  EXPECT_TRUE(p.clearPlayedButton->isHidden());
}

TEST_F(PanelPlaylistTest, MixNowWithAMissingFile) {
  const TrackList tracks = makeTracks(2);
  PlaylistsPanel& p = panel();
  show(tracks);
  QFile::remove(tracks[1]->absolutePath());
  selectRows({1});
  p.MixSong();
  EXPECT_EQ(
      browserErrors(),
      QStringList{
          QString("File %1 does not exist. Please relocate.").arg(tracks[1]->absolutePath())});
  EXPECT_TRUE(sentOf(*m_sent, dj::UI_mix).isEmpty());
}

// What a playlist's table leaves out reaches the status line as a notice,
// in learn mode too.
TEST_F(PanelPlaylistTest, APlaylistWithAMissingFileSaysSo) {
  const TrackList tracks = makeTracks(3);
  const QString url = openPlaylist("Gig", tracks);
  EXPECT_TRUE(browserErrors().isEmpty());
  QFile::remove(tracks[1]->absolutePath());
  dj::app_settings::update([](dj::published_settings& s) { s.learn_mode = true; });
  showPlaylist(url);
  dj::app_settings::update([](dj::published_settings& s) { s.learn_mode = false; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !browserErrors().isEmpty(); }));
  EXPECT_EQ(browserErrors(),
            QStringList{"Gig.m3u: 1 of 3 entries left out: 1 missing (all in the log)"});
  EXPECT_EQ(model()->rowCount(), 2);
}

TEST_F(PanelPlaylistTest, MixNowWithAutomixStoppedOnItsListAndOnAnother) {
  const TrackList tracks = makeTracks(3);
  PlaylistsPanel& p = panel();
  show(tracks);
  const QString path = tracks[1]->absolutePath();
  db()->setAutomixEnabled(true);
  const struct {
    bool running;
    int queueList;
    bool mixed;
  } cases[] = {{false, 1, true}, {true, 0, true}, {true, 1, false}};
  for (const auto& c : cases) {
    db()->setWorkingPlaylist(1, tracks);
    db()->startAutomix(c.queueList);
    p.automixRunning = c.running;
    selectRows({1});
    m_sent->clear();
    p.MixSong();
    const QList<control_value> mixes = sentOf(*m_sent, dj::UI_mix);
    ASSERT_EQ(mixes.size(), c.mixed ? 1 : 0) << c.running << " " << c.queueList;
    if (c.mixed) {
      EXPECT_EQ(mixes[0].text, path);
    }
    // On its own list the track becomes automix's: the next is the one after it.
    if (c.running && c.mixed) {
      EXPECT_EQ(db()->nextAutomixTrack().media.path, tracks[2]->absolutePath());
    }
  }
  db()->setAutomixEnabled(false);
}

TEST_F(PanelPlaylistTest, RepeatAndFadeLengthReachAnotherPanelAndTheQueue) {
  PlaylistsPanel& p = panel();
  QWidget host;
  PlaylistsPanel other(&host, "default;Arial;#000000");
  QObject::connect(&p, &browser_view::do_action, &other, &browser_view::received_ui_action);
  QObject::connect(&p, &browser_view::do_action, &p, &browser_view::received_ui_action);
  p.repeatAction->setChecked(false);
  other.repeatAction->setChecked(false);
  p.repeatAction->trigger();
  EXPECT_TRUE(other.repeatAction->isChecked());
  EXPECT_TRUE(p.repeatAction->isChecked());
  p.fadeLengthActions[5]->trigger();  // "16s"
  EXPECT_TRUE(other.fadeLengthActions[5]->isChecked());
  // The queue takes the repeat flag with the engine's next state value.
  p.received_audio_property_changed(dj::AUDIOEnum(999), 1, QVariant());
  EXPECT_TRUE(db()->automixRepeat());
  p.repeatAction->trigger();
  EXPECT_FALSE(other.repeatAction->isChecked());
  p.received_audio_property_changed(dj::AUDIOEnum(999), 1, QVariant());
  EXPECT_FALSE(db()->automixRepeat());
}

}  // namespace
