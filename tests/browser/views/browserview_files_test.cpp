// The library panel's file commands on real tagged files and a real library
// file: copy, move (also across file systems and in filtered mode), delete
// to the trash, relocate, rename and the information dialog's tag writing,
// with the failures the disk gives (an existing target, an unusable trash,
// a file-size limit of 0 around a write) told once and nothing lost.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>
#include <memory>

#include "app/appsettings.h"
#include "app/fileoperations.h"
#include "app/messageboxprovider.h"
#include "browser/models/scantracksfolderworker.h"
#include "browser/models/searchtablemodel.h"
#include "browser/views/browserview.h"
#include "browser/views/renamedlg.h"
#include "browser/views/tracklistview.h"
#include "library/tracksearch.h"
#include "library/tracktagio.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"
#include "skin/model/viewhub.h"
#include "tests/library/librarytestutil.h"
#include "tests/library/tagfixtures.h"
#include "tests/support/nofilegrowth.h"
#include "tests/support/qtprinters.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::control_value;
using dj::MessageBoxProvider;
using dj::test::homeDir;
using dj::test::rowsOf;
using dj::view::browser_view;

namespace {

// Lifts the table and the tag-writing flag of browser_view into public view, so a test can select
// rows, read the model and switch tag writing without going through settings or the skin.
class FilesPanel : public browser_view {
 public:
  using browser_view::browser_view;
  using browser_view::trackTable;
  using browser_view::writeTagsEnabled;
};

class FilesHub : public dj::view::view_hub {
 public:
  FilesHub() { setObjectName("resizable_skin"); }
};

// An empty result stands for an empty file and equally for one that cannot be opened, so a
// comparison of two results means something only when one side is known to exist.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value dev_t(-1) marks a path that stat could not read, so a caller can tell a missing folder
// from one on another device.
dev_t deviceOf(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : dev_t(-1);
}

// Fixture over an open library: SetUp prepares settings and a music folder, showFiles fills both
// library and table, and the panel is built on first use. The command tests then run a panel
// command with prepared chooser, dialog or box answers, and compare disk, in-memory library, list
// and library file.
class PanelFilesTest : public dj::test::OpenLibraryTest {
 protected:
  void SetUp() override {
    OpenLibraryTest::SetUp();
    // Goes in before a panel exists, since panel() builds it only when a test first asks, so the
    // panel starts out with tag writing on.
    dj::app_settings::update([](dj::published_settings& s) {
      s.browser_options = cfg_browser();
      s.browser_options.writeTags = true;
      s.browser_options.highlightColor = "#1F1F1F";
    });
    m_music = homeDir() + "/music";
    QDir().mkpath(m_music);
  }
  void TearDown() override {
    // The panel goes before its hub. As the hub's central widget it is also owned by the hub, and
    // deleting the hub first would leave m_panel pointing at a widget already destroyed.
    m_panel.reset();
    m_hub.reset();
    dj::test::installBoxAnswerer();
    dj::test::setBoxAnswer(0);
    // Both pools must be idle before the base class tears down the library and the folders are
    // removed, or a job still running could work on files that are going away.
    QThreadPool::globalInstance()->waitForDone();
    dj::dbase::libraryWorkPool()->waitForDone();
    OpenLibraryTest::TearDown();
    QDir(homeDir() + "/music").removeRecursively();
    for (const QString& dir : m_scratch) QDir(dir).removeRecursively();
  }

  FilesPanel& panel() {
    // Built once per test, then reused. The signal spy is attached after construction, so the
    // actions it counts are those sent from here on, not any sent by the constructor.
    if (!m_panel) {
      m_hub = std::make_unique<FilesHub>();
      m_panel.reset(new FilesPanel(m_hub.get(), "default;Arial;#000000"));
      m_hub->setCentralWidget(m_panel.get());
      m_actions = std::make_unique<QSignalSpy>(m_panel.get(), &browser_view::do_action);
    }
    return *m_panel;
  }

  // Real tagged mp3 files in the library, stored, shown in the table in
  // this order as the music folder's list (or as `playlist`'s, once it is
  // made); each has a cue and a beat grid.
  TrackList showFiles(const QStringList& names) {
    TrackList tracks;
    for (const QString& name : names) {
      // Names come without extension: "a" becomes a.mp3 in the music folder, which is the path the
      // tests look for.
      const QString path = dj::test::writeTagFixture(m_music, name, dj::test::kTagFixtures[1],
                                                     dj::test::fixtureTags(), 1.0);
      EXPECT_FALSE(path.isEmpty());
      TrackPtr track = TrackPtr::create(QFileInfo(path), false, false);
      track->setText(ColumnTitle, name);
      track->setText(ColumnLength, "1");
      // Two beats but a single grid, and one cue: storedUnder later counts one trackBeats row and
      // one trackCues row for the track, which is what all() expects.
      track->setBeats({0.1, 0.6});
      track->setCue(dj::AudioCue{path, 1, 0.25, 11025, "Drop"});
      db()->insertTrack(path, track);
      tracks << track;
    }
    db()->saveTracks(tracks);
    // The save finishes in the background. Waiting for it here means a test starts with its rows
    // in the library file, and a later count of 1 or 0 is the work of the command under test.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return std::all_of(tracks.begin(), tracks.end(), [](auto& t) { return t->isInDatabase(); });
    }));
    // The source given with the tracks matters: with a folder as source, a track moved elsewhere
    // drops out of the list, while a playlist keeps it.
    panel().trackTable->trackModel()->setTracks(tracks, {ScanTracksFolderWorker::Folder, m_music},
                                                0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowCount() == names.size(); }));
    return tracks;
  }
  // The list shown as that playlist file's.
  void showAsPlaylist(const QString& url) {
    // Same tracks, new source: only what the list stands for changes, so a following move must
    // keep the track in its place instead of dropping it.
    SearchTableModel* model = panel().trackTable->trackModel();
    model->setTracks(model->tracks(), {ScanTracksFolderWorker::PlaylistFile, url}, 0);
  }
  // Counts the rows on view, so a search lowers it. listed() below gives the whole list whether or
  // not a search is active; after a search for "gamma" the one is 1 and the other still has three
  // tracks.
  int rowCount() { return panel().trackTable->model()->rowCount(); }
  TrackList listed() { return panel().trackTable->trackModel()->tracks(); }
  // Rows are positions in the view, not in the list, and replace the earlier selection. At least
  // one row is required, because the first becomes the current one.
  void select(const QList<int>& rows) {
    QItemSelectionModel* selection = panel().trackTable->selectionModel();
    selection->clearSelection();
    for (int row : rows)
      selection->select(panel().trackTable->model()->index(row, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current index without touching the selection just made; a selecting flag
    // here could add to or replace the chosen rows.
    selection->setCurrentIndex(panel().trackTable->model()->index(rows.first(), 0),
                               QItemSelectionModel::NoUpdate);
  }
  // The folder (or file) the next chooser answers with, whatever its mode;
  // the modes asked are kept.
  void answerChooser(const QString& answer) {
    // The answer is captured by value and stays in force until the next call, so a test can run
    // several commands on it. An empty answer acts as a cancelled chooser. The recorded modes,
    // folders and filters pile up over the test.
    MessageBoxProvider::setFileNameAnswerer([this, answer](MessageBoxProvider::FileMode mode,
                                                           const QString&, const QString& start,
                                                           const QString& filter) {
      m_modes << mode;
      m_starts << start;
      m_filters << filter;
      return answer;
    });
  }
  // Reads the recorded do_action signals: argument 0 is the kind, argument 2 carries the text.
  // Errors add up over a test, so a size that is still 1 at the end proves that later steps
  // reported nothing. Before a panel exists the list is empty.
  QStringList browserErrors() const {
    QStringList texts;
    if (!m_actions) return texts;
    for (const QList<QVariant>& action : *m_actions)
      if (action[0].value<dj::UIActionEnum>() == dj::UI_browser_error)
        texts << action[2].value<control_value>().text;
    return texts;
  }
  int actionsOf(dj::UIActionEnum kind) const {
    int count = 0;
    if (m_actions)
      for (const QList<QVariant>& action : *m_actions)
        count += action[0].value<dj::UIActionEnum>() == kind;
    return count;
  }
  // The track's rows as the library file holds them: path, cue rows and
  // beat rows under that path.
  QStringList storedUnder(const QString& path) {
    // Quotes in the path are doubled for the SQL literal, so it's.mp3 is searched as 'it''s.mp3'.
    // The counts are read from the library file itself, not through db(), and so show what has
    // really been saved.
    const QString quoted = "'" + QString(path).replace("'", "''") + "'";
    return {rowsOf(m_path, "SELECT count(*) FROM tracks WHERE absolutepath=" + quoted).value(0),
            rowsOf(m_path, "SELECT count(*) FROM trackCues WHERE trackId=" + quoted).value(0),
            rowsOf(m_path, "SELECT count(*) FROM trackBeats WHERE trackId=" + quoted).value(0)};
  }
  static QStringList all() { return {"1", "1", "1"}; }
  static QStringList none() { return {"0", "0", "0"}; }
  QString scratchFolder(const QString& parent) {
    // Process id plus the number of folders made so far keeps names apart: the first in a test
    // ends in -0, the second in -1. A leftover of the same name is cleared first, and TearDown
    // removes the folder even when it lies outside home.
    const QString dir = parent + "/orvato-files-" +
                        QString::number(QCoreApplication::applicationPid()) + "-" +
                        QString::number(m_scratch.size());
    QDir(dir).removeRecursively();
    EXPECT_TRUE(QDir().mkpath(dir));
    m_scratch << dir;
    return dir;
  }

  QString m_music;
  QStringList m_scratch;
  QList<MessageBoxProvider::FileMode> m_modes;
  QStringList m_starts;  // the folders the choosers opened in
  QStringList m_filters;
  // Declared before m_panel, so that default destruction, which runs in reverse, also deletes the
  // panel before the hub that holds it.
  std::unique_ptr<FilesHub> m_hub;
  std::unique_ptr<FilesPanel> m_panel;
  std::unique_ptr<QSignalSpy> m_actions;
};

// Copies one selected row, then three, into two separate folders, so that a single and a multiple
// selection are both covered and b.mp3 ends up in both.
TEST_F(PanelFilesTest, CopiesAddEntriesInTheChosenFolder) {
  const TrackList tracks = showFiles({"a", "b", "c"});
  const QString one = scratchFolder(homeDir());
  const QString three = scratchFolder(homeDir());

  answerChooser(one);
  select({1});
  panel().CopyToFile();
  answerChooser(three);
  select({0, 1, 2});
  panel().CopyToFile();

  EXPECT_EQ(m_modes, (QList{MessageBoxProvider::ChooseFolder, MessageBoxProvider::ChooseFolder}));
  const QStringList copies = {one + "/b.mp3", three + "/a.mp3", three + "/b.mp3", three + "/c.mp3"};
  for (const QString& copy : copies) {
    SCOPED_TRACE(copy.toStdString());
    EXPECT_EQ(contents(copy), contents(m_music + "/" + QFileInfo(copy).fileName()));
    // The in-memory entry must be there as soon as the command returns; its row in the library
    // file follows in the background and is waited for.
    EXPECT_TRUE(db()->containsTrack(copy));
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedUnder(copy).value(0) == "1"; }));
  }
  // The originals keep their entries, rows and places in the list.
  for (const TrackPtr& track : tracks) EXPECT_EQ(storedUnder(track->absolutePath()), all());
  // The copies lie outside the folder on view, so the list must neither gain them nor change its
  // order.
  EXPECT_EQ(listed(), tracks);
  EXPECT_TRUE(browserErrors().isEmpty());
}

TEST_F(PanelFilesTest, AMoveInFilteredModeMovesTheTrackShown) {
  const TrackList tracks = showFiles({"alpha", "beta", "gamma"});
  SearchTableModel* model = panel().trackTable->trackModel();
  // The spy has to exist before the search starts, or a result delivered early would be missed and
  // the wait would time out.
  QSignalSpy searched(model, &SearchTableModel::searchFinished);
  model->searchTracks("gamma", SearchTitle);
  ASSERT_TRUE(searched.wait());
  ASSERT_EQ(rowCount(), 1);  // row 0 of the result is row 2 of the list
  const QString folder = scratchFolder(homeDir());
  // Taken before the move, because the record itself changes to the new path afterwards.
  const QString oldPath = tracks[2]->absolutePath();

  answerChooser(folder);
  select({0});
  panel().MoveToFile();

  const QString newPath = folder + "/gamma.mp3";
  EXPECT_TRUE(QFileInfo::exists(newPath));
  EXPECT_FALSE(QFileInfo::exists(oldPath));
  // Were the view row used as a list index, row 0 would have moved alpha. Here gamma must be the
  // one gone, and the other two stay in order.
  EXPECT_EQ(listed(), (TrackList{tracks[0], tracks[1]}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return storedUnder(newPath) == all(); }));
  EXPECT_EQ(storedUnder(oldPath), none());
  // The record takes its new path once the save has committed, just after
  // the rows show it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return tracks[2]->absolutePath() == newPath; }))
      << tracks[2]->absolutePath().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return db()->getTrack(newPath) == tracks[2]; }));
  EXPECT_FALSE(db()->containsTrack(oldPath));
  for (int i : {0, 1}) EXPECT_EQ(storedUnder(tracks[i]->absolutePath()), all());
  // Nothing may stay selected, otherwise a second command would act on whichever track slid into
  // the freed row.
  EXPECT_TRUE(panel().trackTable->selectionModel()->selectedRows().isEmpty());
  EXPECT_TRUE(browserErrors().isEmpty());
}

TEST_F(PanelFilesTest, AMoveOntoAnExistingFileKeepsTheEntryAndSaysSo) {
  const TrackList tracks = showFiles({"a", "b"});
  const QString folder = scratchFolder(homeDir());
  // Occupies the target name of a.mp3 only, so one selection holds a move that must fail and one
  // that must succeed.
  ASSERT_TRUE(dj::test::writeFile(folder + "/a.mp3", "someone else's"));

  answerChooser(folder);
  select({0, 1});
  panel().MoveToFile();

  EXPECT_EQ(contents(folder + "/a.mp3"), "someone else's");
  EXPECT_TRUE(QFileInfo::exists(m_music + "/a.mp3"));
  EXPECT_EQ(tracks[0]->absolutePath(), m_music + "/a.mp3");
  EXPECT_EQ(db()->getTrack(m_music + "/a.mp3"), tracks[0]);
  // Only b leaves the list. The failure of a must not stop the track after it, nor take a's own
  // entry along.
  EXPECT_EQ(listed(), TrackList{tracks[0]});
  // b moved as asked.
  EXPECT_TRUE(QTest::qWaitFor([&] { return storedUnder(folder + "/b.mp3") == all(); }));
  EXPECT_EQ(storedUnder(m_music + "/a.mp3"), all());
  EXPECT_EQ(browserErrors(), QStringList{"a.mp3 could not be moved and stays where it was."});
}

TEST_F(PanelFilesTest, AMoveToAnotherFileSystemKeepsCuesAndGrid) {
  // The two folders must lie on different devices, since a plain rename cannot cross them and the
  // move has to copy the file and then remove the original. Without such a device the test has
  // nothing to prove and is skipped.
  if (deviceOf("/dev/shm") == dev_t(-1) || deviceOf("/dev/shm") == deviceOf(homeDir()))
    GTEST_SKIP() << "/dev/shm is on the home folder's file system here";
  const TrackList tracks = showFiles({"a", "b"});
  const QString folder = scratchFolder("/dev/shm");
  const QByteArray before = contents(m_music + "/a.mp3");

  // With files unable to grow, the copy across fails: nothing changes.
  answerChooser(folder);
  select({0});
  {
    // Lives only for this block, so the fixture files and library rows are written before the
    // limit and the second move runs without it.
    dj::test::NoFileGrowth limit;
    panel().MoveToFile();
  }
  EXPECT_EQ(browserErrors(), QStringList{"a.mp3 could not be moved and stays where it was."});
  EXPECT_FALSE(QFileInfo::exists(folder + "/a.mp3"));
  // The original may go only after a complete copy exists; with the copy failed, its bytes must be
  // untouched and no partial target may remain.
  EXPECT_EQ(contents(m_music + "/a.mp3"), before);
  EXPECT_EQ(listed(), tracks);
  EXPECT_EQ(storedUnder(m_music + "/a.mp3"), all());

  // The chooser answer from above is still installed, so the same move is tried again, now with
  // room to write.
  select({0});
  panel().MoveToFile();
  EXPECT_EQ(contents(folder + "/a.mp3"), before);
  EXPECT_FALSE(QFileInfo::exists(m_music + "/a.mp3"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return storedUnder(folder + "/a.mp3") == all(); }));
  EXPECT_EQ(storedUnder(m_music + "/a.mp3"), none());
  // Checks the cue's name and number as well as the row count, so a fresh or blank cue under the
  // new path would not pass.
  EXPECT_EQ(rowsOf(m_path,
                   "SELECT cuename, cuenumber FROM trackCues WHERE trackId='" + folder + "/a.mp3'"),
            QStringList{"Drop|1"});
  EXPECT_EQ(listed(), TrackList{tracks[1]});
  EXPECT_EQ(browserErrors().size(), 1);
}

TEST_F(PanelFilesTest, ACopyThatCannotBeWrittenAddsNothingAndSaysSo) {
  showFiles({"a", "b", "c"});
  const QString folder = scratchFolder(homeDir());
  answerChooser(folder);
  select({0, 2});
  {
    dj::test::NoFileGrowth limit;
    panel().CopyToFile();
  }
  // Two failed files give one message with their number, not a message for each.
  EXPECT_EQ(browserErrors(), QStringList{"2 files could not be copied."});
  for (const char* name : {"a.mp3", "c.mp3"}) {
    EXPECT_FALSE(QFileInfo::exists(folder + "/" + name));
    EXPECT_FALSE(db()->containsTrack(folder + "/" + name));
  }
  // A cancelled chooser does nothing at all.
  answerChooser(QString());
  // Rows 0 and 2 are still selected, so only the empty chooser answer can keep this call from
  // copying. The error count staying at 1 shows that cancelling is not reported as a failure.
  panel().CopyToFile();
  EXPECT_EQ(browserErrors().size(), 1);
}

TEST_F(PanelFilesTest, DeletedFilesGoToTheTrashAndLeaveListAndLibrary) {
  const TrackList tracks = showFiles({"a", "b", "c"});
  const QString trash =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
  // Starts without a trash, so an a.mp3 found in it later can only come from this test and has not
  // been renamed to avoid an older one.
  QDir(trash).removeRecursively();
  // A track whose file is already gone must still be removable: it counts in the question's 2
  // files, and its entry and rows go without an error.
  ASSERT_TRUE(QFile::remove(m_music + "/b.mp3"));  // behind the panel's back
  select({0, 1});

  // Not confirmed: nothing happens.
  dj::test::setBoxAnswer(QMessageBox::No);
  panel().DeleteFile();
  EXPECT_TRUE(QFileInfo::exists(m_music + "/a.mp3"));
  EXPECT_EQ(listed(), tracks);

  // Forgets the question that was answered with No, so the list compared below holds just the one
  // from the second call.
  dj::test::clearAnsweredBoxes();
  dj::test::setBoxAnswer(QMessageBox::Yes);
  panel().DeleteFile();
  EXPECT_EQ(dj::test::answeredBoxes(), QStringList{"Move these 2 files to the trash?"});
  EXPECT_FALSE(QFileInfo::exists(m_music + "/a.mp3"));
  EXPECT_TRUE(QFileInfo::exists(trash + "/files/a.mp3"));
  EXPECT_EQ(listed(), TrackList{tracks[2]});
  for (const char* name : {"/a.mp3", "/b.mp3"}) {
    EXPECT_FALSE(db()->containsTrack(m_music + name));
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedUnder(m_music + name) == none(); }));
  }
  EXPECT_EQ(storedUnder(m_music + "/c.mp3"), all());
  EXPECT_TRUE(browserErrors().isEmpty());
}

TEST_F(PanelFilesTest, WithoutAUsableTrashADeleteKeepsEverythingAndSaysSoOnce) {
  const TrackList tracks = showFiles({"a"});
  const QString trash =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
  QDir(trash).removeRecursively();
  // A plain file where the trash folder belongs keeps the trash from being created or filled.
  ASSERT_TRUE(dj::test::writeFile(trash, "not a folder"));
  select({0});
  dj::test::setBoxAnswer(QMessageBox::Yes);
  panel().DeleteFile();
  // Cleared before the checks, so that the blocked trash is not left for other tests even if one
  // of them fails.
  QFile::remove(trash);

  EXPECT_TRUE(QFileInfo::exists(m_music + "/a.mp3"));
  EXPECT_EQ(listed(), tracks);
  EXPECT_EQ(db()->getTrack(m_music + "/a.mp3"), tracks[0]);
  EXPECT_FALSE(tracks[0]->removed);
  EXPECT_EQ(browserErrors(), QStringList{"a.mp3 could not be moved to the trash."});
}

TEST_F(PanelFilesTest, RelocateTakesTheChosenFileOnlyOnceChosen) {
  const TrackList tracks = showFiles({"lost", "here"});
  const QString oldPath = m_music + "/lost.mp3";
  const QString newPath = scratchFolder(homeDir()) + "/found.mp3";
  // Moves the file without telling the library, which leaves the entry for lost.mp3 pointing at
  // nothing.
  ASSERT_TRUE(QFile::rename(oldPath, newPath));

  // A track whose file is there has nothing to relocate.
  answerChooser(newPath);
  select({1});
  panel().RelocateTrack();
  EXPECT_EQ(browserErrors(), QStringList{"No missing track to relocate. Relocating aborted."});
  // The refusal must come before the chooser opens, so no mode has been recorded even though an
  // answer was ready.
  EXPECT_TRUE(m_modes.isEmpty());

  // Cancelled: the entry keeps its rows, cues and grid.
  answerChooser(QString());
  select({0});
  panel().RelocateTrack();
  ASSERT_EQ(m_modes, QList{MessageBoxProvider::OpenFile});
  // Where the track was.
  EXPECT_EQ(m_starts.value(0), m_music);
  EXPECT_EQ(m_filters.value(0),
            "Music files (*.mp3 *.ogg *.aac *.wav *.aiff *.aif *.aifc *.m4a *.wma )");
  // Gives a wrongly started save time to finish and its queued signals time to arrive; checking at
  // once could pass merely because the change had not landed yet.
  QThreadPool::globalInstance()->waitForDone();
  dj::dbase::libraryWorkPool()->waitForDone();
  QTest::qWait(50);
  EXPECT_EQ(storedUnder(oldPath), all());
  EXPECT_EQ(db()->getTrack(oldPath), tracks[0]);
  EXPECT_EQ(listed(), tracks);

  // Chosen: cues and grid follow to the new path once saved.
  answerChooser(newPath);
  // Row 0 is still selected from the cancelled try, so only the chooser's answer differs.
  panel().RelocateTrack();
  ASSERT_TRUE(QTest::qWaitFor([&] { return storedUnder(newPath) == all(); }));
  EXPECT_EQ(storedUnder(oldPath), none());
  // The record and the cache follow once the save has committed.
  EXPECT_TRUE(QTest::qWaitFor([&] { return tracks[0]->absolutePath() == newPath; }))
      << tracks[0]->absolutePath().toStdString();
  EXPECT_EQ(tracks[0]->text(ColumnFileName), "found.mp3");
  EXPECT_TRUE(QTest::qWaitFor([&] { return db()->getTrack(newPath) == tracks[0]; }));
  EXPECT_FALSE(db()->containsTrack(oldPath));
  EXPECT_EQ(browserErrors().size(), 1);
}

// A playlist keeps its tracks through a rename, a move and a relocation
// of a file moved behind the program's back: the playlist on view shows
// the moved track at its new place at once, and its files and rows name
// the new paths, so the next start lists all of them.
TEST_F(PanelFilesTest, APlaylistKeepsItsTracksThroughRenameMoveAndRelocate) {
  // Tracks at index 1, 2 and 3 are renamed, moved and relocated in turn; those at 0 and 4 stay
  // untouched and show that their neighbours' changes leave them alone.
  const TrackList tracks = showFiles({"one", "two", "three", "four", "five"});
  // The same five tracks go out in two formats, but only the first is put on view, so the second
  // shows that a playlist not on display is updated too.
  const QStringList urls{db()->exportPlaylist(PlaylistM3U, "Set", tracks),
                         db()->exportPlaylist(PlaylistXSPF, "Set", tracks)};
  for (const QString& url : urls) ASSERT_FALSE(url.isEmpty());
  showAsPlaylist(urls[0]);

  MessageBoxProvider::setDialogAnswerer([](QDialog& dialog) {
    // The cast is unchecked and relies on RenameFile opening no other kind of dialog while this
    // answerer is installed.
    auto& rename = static_cast<RenameDlg&>(dialog);
    rename.nameEdit->setText("deux");
    rename.okButton->click();
    return int(dialog.result());
  });
  select({1});
  panel().RenameFile();
  const QString folder = scratchFolder(homeDir());
  answerChooser(folder);
  select({2});
  panel().MoveToFile();
  ASSERT_EQ(listed(), tracks);
  EXPECT_EQ(tracks[2]->text(ColumnFilePath), folder);
  const QString found = scratchFolder(homeDir()) + "/found.mp3";
  ASSERT_TRUE(QFile::rename(tracks[3]->absolutePath(), found));
  answerChooser(found);
  select({3});
  panel().RelocateTrack();

  const QStringList now{tracks[0]->absolutePath(), m_music + "/deux.mp3", folder + "/three.mp3",
                        found, tracks[4]->absolutePath()};
  // The records change path only after their saves commit. Waiting for them first, then for the
  // pool, lets the remaining playlist writing end before the library is unloaded.
  for (int i : {1, 2, 3})
    ASSERT_TRUE(QTest::qWaitFor([&] { return tracks[i]->absolutePath() == now[i]; }))
        << tracks[i]->absolutePath().toStdString();
  dj::dbase::libraryWorkPool()->waitForDone();
  EXPECT_TRUE(browserErrors().isEmpty()) << browserErrors().join("\n").toStdString();

  // The next start: the library read again from its file.
  db()->unloadDatabase(nullptr, nullptr);
  ASSERT_TRUE(db()->changeDatabase(m_path));
  db()->loadAllTracks(nullptr, nullptr);
  for (const QString& url : urls) {
    SCOPED_TRACE(url.toStdString());
    // A fresh model reads the playlist from disk, so the result cannot come from the list that was
    // on view during the changes.
    SearchTableModel model(nullptr, 0);
    QSignalSpy installed(&model, &SearchTableModel::updateTable);
    model.loadPlaylistFile(url);
    ASSERT_TRUE(installed.wait(20000));
    EXPECT_EQ(YPlaylistDatabase::trackPaths(model.tracks()), now);
    // The tracks must be the library's own entries; a path missing from the library would show up
    // here as a track without a row.
    for (const TrackPtr& track : model.tracks()) EXPECT_TRUE(track->isInDatabase());
  }
  // Both playlists hold the same five tracks, so DISTINCT folds their rows into five paths. A row
  // left under an old path would appear as an extra one.
  const QStringList rows =
      rowsOf(m_path, "SELECT DISTINCT trackId FROM playlists ORDER BY trackId");
  QStringList sorted = now;
  sorted.sort();
  EXPECT_EQ(rows, sorted);
}

TEST_F(PanelFilesTest, RenameRefusesANameWithASlash) {
  const TrackList tracks = showFiles({"a"});
  // The order matters: the refused name must leave a.mp3 in place, because the second case renames
  // that same file. The extension is not typed but kept, so "renamed" gives renamed.mp3.
  const struct {
    QString name;
    QString file;  // where the file is afterwards
    int failureBoxes;
  } cases[] = {
      {"x/y", "a.mp3", 1},
      {"renamed", "renamed.mp3", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    dj::test::clearAnsweredBoxes();
    // Capturing the loop's case by reference is fine because the dialog opens and closes inside
    // RenameFile, within the same pass, and the next pass installs its own answerer.
    MessageBoxProvider::setDialogAnswerer([&](QDialog& dialog) {
      auto& rename = static_cast<RenameDlg&>(dialog);
      rename.nameEdit->setText(c.name);
      rename.okButton->click();
      return int(dialog.result());
    });
    select({0});
    panel().RenameFile();
    EXPECT_EQ(dj::test::answeredBoxes().size(), c.failureBoxes);
    EXPECT_TRUE(QFileInfo::exists(m_music + "/" + c.file));
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return storedUnder(m_music + "/renamed.mp3") == all(); }));
}

TEST_F(PanelFilesTest, TheInformationDialogWritesTagsOrSaysWhyNot) {
  const TrackList tracks = showFiles({"a"});
  const TrackPtr track = tracks[0];
  const QString path = track->absolutePath();
  // Only installs the answer; the edit happens when FileInfos opens the dialog. The title is
  // captured by value because the answerer outlives this call.
  const auto editTitle = [](const QString& title) {
    MessageBoxProvider::setDialogAnswerer([title](QDialog& dialog) {
      dialog.findChild<QLineEdit*>("m_Title")->setText(title);
      dialog.accept();
      return int(QDialog::Accepted);
    });
  };
  // Reads the tags from the file anew, so an edit that reached only the record or the library does
  // not count.
  const auto titleInFile = [&] {
    dj::AudioMediaInfo info;
    TrackTagIO().readTrackTags(path, info, false);
    return info.title;
  };
  // The file was last changed two days ago, and the record knows it.
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Two days back, so the date text after a real write must differ from the old one even if it
    // went no finer than the day.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                 QFileDevice::FileModificationTime));
  }
  track->setText(ColumnFileDate, Track::dateText(QFileInfo(path).lastModified()));
  const QString dateBefore = track->text(ColumnFileDate);
  const QByteArray bytesBefore = contents(path);
  select({0});

  // The write fails: the error goes out, and nothing else.
  editTitle("Failed");
  {
    dj::test::NoFileGrowth limit;
    panel().FileInfos();
  }
  EXPECT_EQ(browserErrors(), QStringList{"The tags of " + path + " could not be written."});
  // This action is expected only after a successful tag write, so its count tells a written edit
  // from a failed one or one kept in the library alone.
  EXPECT_EQ(actionsOf(dj::UI_database), 0);
  EXPECT_EQ(track->text(ColumnFileDate), dateBefore);
  EXPECT_EQ(contents(path), bytesBefore);

  // With "write-tags" off the library keeps the edit and the file its bytes.
  panel().writeTagsEnabled = false;
  editTitle("Kept");
  panel().FileInfos();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return rowsOf(m_path, "SELECT title FROM tracks") == QStringList{"Kept"}; }));
  EXPECT_EQ(contents(path), bytesBefore);
  EXPECT_EQ(actionsOf(dj::UI_database), 0);

  // Written: the file holds the title, the library the file's new date.
  panel().writeTagsEnabled = true;
  editTitle("Written");
  panel().FileInfos();
  EXPECT_EQ(titleInFile(), "Written");
  EXPECT_EQ(track->text(ColumnFileDate), Track::dateText(QFileInfo(path).lastModified()));
  EXPECT_NE(track->text(ColumnFileDate), dateBefore);
  // Counted over the whole test: of three edits, only the last one wrote the file.
  ASSERT_EQ(actionsOf(dj::UI_database), 1);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return rowsOf(m_path, "SELECT title FROM tracks") == QStringList{"Written"}; }));
  // Saving edited tags must not drop the cue and the beat grid stored under the unchanged path.
  EXPECT_EQ(storedUnder(path), all());
  EXPECT_EQ(browserErrors().size(), 1);
}

}  // namespace
