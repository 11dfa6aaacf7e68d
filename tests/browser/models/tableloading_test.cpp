// The track table's loaders and the worker that builds their lists, on
// real folders and a real library file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "app/appsettings.h"
#include "app/folders.h"
#include "browser/models/scantracksfolderworker.h"
#include "browser/models/searchtablemodel.h"
#include "library/threadstartqueue.h"
#include "library/tracksearch.h"
#include "tests/library/librarytestutil.h"
#include "tests/library/tagfixtures.h"
#include "tests/support/messagecapture.h"

using namespace dj::dbase;

namespace {

// An ASSERT here ends this helper alone: the calling test is marked failed but runs on. The
// default content is one byte, so a touched file is not empty, but it holds no real audio either.
// The file is closed when the function returns.
void touch(const QString& path, const QByteArray& bytes = "x") {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Gives a test a model over the library opened by the base fixture, with Qt's model tester
// attached in Fatal mode: a broken row or index signal aborts the run at the change that caused
// it.
class Loading : public dj::test::OpenLibraryTest {
 protected:
  void SetUp() override {
    OpenLibraryTest::SetUp();
    model = std::make_unique<SearchTableModel>(nullptr, 0);
    tester = std::make_unique<QAbstractItemModelTester>(
        model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  void TearDown() override {
    // The reverse of SetUp: the tester watches the model, so it goes first, and the model goes
    // while the base fixture still stands.
    tester.reset();
    model.reset();
    OpenLibraryTest::TearDown();
  }
  // Runs a load and waits for its list.
  template <typename Load>
  void load(Load&& start) {
    // wait() counts the signals that arrive while it runs, so the list has to come through the
    // event loop after start() returns. One emitted inside start() would be recorded by the spy,
    // yet the wait would still time out after 20 seconds.
    QSignalSpy installed(model.get(), &SearchTableModel::updateTable);
    start();
    ASSERT_TRUE(installed.wait(20000));
  }
  QStringList names() const {
    QStringList list;
    // Walks the rows on show, which under a search are fewer than tracks() holds. The order is
    // kept, so tests can check it.
    for (int row = 0; row < model->rowCount(); ++row)
      list << QFileInfo(model->trackAt(row)->absolutePath()).fileName();
    return list;
  }
  // For sources whose listing order is not part of what is tested. The sort goes by character
  // code, so capitals come first: "LOUD.MP3" before "line\nbreak.mp3".
  QStringList sortedNames() const {
    QStringList list = names();
    list.sort();
    return list;
  }

  std::unique_ptr<SearchTableModel> model;
  std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(Loading, FolderListsItsRegularAudioFilesOnly) {
  QTemporaryDir dir;
  ASSERT_FALSE(
      dj::test::writeTagFixture(dir.path(), "tagged", dj::test::kTagFixtures[0]).isEmpty());
  // Holds just the byte "x", so this row shows that a file is listed by its suffix, in either
  // case, and not by whether its content can be decoded.
  touch(dir.filePath("LOUD.MP3"));
  touch(dir.filePath("notes.txt"));
  touch(dir.filePath("line\nbreak.mp3"));
  QDir(dir.path()).mkdir("folder.mp3");
  // Opening a pipe for reading normally blocks until a writer comes, and there is none here. A
  // loader that opened it that way would hang, and the load below would run into its timeout.
  ASSERT_EQ(mkfifo(dir.filePath("pipe.mp3").toLocal8Bit().constData(), 0600), 0);
  load([&] { model->loadFolder(dir.path()); });
  EXPECT_EQ(sortedNames(), QStringList({"LOUD.MP3", "line\nbreak.mp3",
                                        "tagged." + QString(dj::test::kTagFixtures[0].suffix)}));
  EXPECT_EQ(model->source().category, 10);
  EXPECT_EQ(model->source().path, QDir(dir.path()).absolutePath());
  EXPECT_EQ(db()->currentCategoryName(), dir.path());
  EXPECT_EQ(db()->workingPlaylist(0), model->tracks());
  // Loading a folder also puts its files into the library, and what the table leaves out must stay
  // out there too.
  EXPECT_TRUE(db()->containsTrack(dir.filePath("LOUD.MP3")));
  EXPECT_FALSE(db()->containsTrack(dir.filePath("pipe.mp3")));
}

TEST_F(Loading, TheLatestLoadWins) {
  QTemporaryDir first, second;
  // So many files that the first job is very likely still at work when the second load is asked
  // for.
  for (int i = 0; i < 2000; ++i) touch(first.filePath(QString("a%1.mp3").arg(i)));
  touch(second.filePath("b.mp3"));
  QSignalSpy installed(model.get(), &SearchTableModel::updateTable);
  model->loadFolder(first.path());
  model->loadFolder(second.path());
  ASSERT_TRUE(installed.wait(20000));
  EXPECT_EQ(names(), QStringList({"b.mp3"}));
  // A later query load: by the time its list comes, a result of the first
  // folder would have come too.
  TrackPtr track = dj::test::makeTrack("/music/artist.mp3");
  // Stored with a capital and asked for below as "someone": the artist is matched without regard
  // to case.
  track->setText(ColumnArtist, "Someone");
  db()->insertTrack(track->absolutePath(), track);
  load([&] { model->loadArtist("someone"); });
  // This spy has been counting since before both folder loads, next to the one inside load(). One
  // list for the second folder and one for the artist make 2; a late list of the first folder
  // would make 3.
  EXPECT_EQ(installed.count(), 2);
  EXPECT_EQ(names(), QStringList({"artist.mp3"}));
  EXPECT_EQ(model->source().category, 22);
}

TEST_F(Loading, ARunningJobEndsWhenANewerOneComes) {
  QTemporaryDir big, small;
  for (int i = 0; i < 2000; ++i) touch(big.filePath(QString("a%1.mp3").arg(i)));
  touch(small.filePath("b.mp3"));
  // The worker is driven directly, without a model, so that its results can be counted as it sends
  // them.
  ScanTracksFolderWorker worker;
  QSignalSpy results(&worker, &ScanTracksFolderWorker::updateTracksTable);
  // The second job comes while the first runs, once its folder is listed.
  QObject::connect(
      &worker, &ScanTracksFolderWorker::notifyLoadingMessage, &worker,
      [&](const QString& folder) {
        // The direct connection runs this in the thread that emits, in the middle of the job,
        // where a queued call would come too late to interrupt at a known point. The check on the
        // folder keeps the second job's own messages from setting yet another job.
        if (folder == big.path())
          worker.setJob({ScanTracksFolderWorker::Folder, small.path(), {}, {}, {}, {}, 0});
      },
      Qt::DirectConnection);
  worker.setJob({ScanTracksFolderWorker::Folder, big.path(), {}, {}, {}, {}, 1});
  worker.startThread();
  ASSERT_TRUE(results.wait(20000));
  ASSERT_EQ(results.count(), 1);
  // The result carries the list first and the job's path second. The one result has to be the
  // small folder's; the interrupted job reports none, not even a partial list.
  EXPECT_EQ(results[0][1].toString(), small.path());
  EXPECT_EQ(results[0][0].value<TrackList>().size(), 1);
  // The first job stopped within a file: it met no more than one of them.
  int met = 0;
  // Each file the job reads ends up in the library, so counting the big folder's paths there shows
  // how far it got before it stopped.
  for (int i = 0; i < 2000; ++i)
    met += db()->containsTrack(big.filePath(QString("a%1.mp3").arg(i)));
  EXPECT_LE(met, 1);
}

TEST_F(Loading, ReplacedTracksAreReadAgainOnlyWhenTheirFileChanged) {
  QTemporaryDir dir;
  const QString same = dir.filePath("same.mp3"), changed = dir.filePath("changed.mp3");
  touch(same);
  touch(changed);
  TrackList cached;
  for (const QString& path : {same, changed}) {
    TrackPtr track = dj::test::makeTrack(path);
    // The date is kept as text with whole seconds, and this text is what the file's present date
    // can be compared with.
    track->setText(ColumnFileDate, QFileInfo(path).lastModified().toString(Qt::TextDate));
    db()->insertTrack(path, track);
    cached << track;
  }
  QFile file(changed);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // A whole day ahead, because a change within the same second would give the same text.
  const QDateTime later = QDateTime::currentDateTime().addDays(1);
  // Qt sets a file's time only while the file is open, hence the open above.
  ASSERT_TRUE(file.setFileTime(later, QFileDevice::FileModificationTime));
  file.close();
  TrackPtr fresh = dj::test::makeTrack(dir.filePath("new.mp3"));
  load([&] {
    // The records handed in for the first two paths are new ones, but the library already holds
    // records for those paths. The third path is neither in the library nor on disk.
    model->replaceTracks({dj::test::makeTrack(same), dj::test::makeTrack(changed), fresh});
  });
  // The cached records take the place of the new ones for the same paths, so whatever else holds
  // them sees the same data. The unknown track stays as it was handed in, and is entered in the
  // library.
  EXPECT_EQ(model->tracks(), TrackList({cached[0], cached[1], fresh}));
  EXPECT_EQ(cached[0]->text(ColumnFileDate), QFileInfo(same).lastModified().toString(Qt::TextDate));
  EXPECT_EQ(cached[1]->text(ColumnFileDate),
            QFileInfo(changed).lastModified().toString(Qt::TextDate));
  // Makes sure that the two dates really differ; otherwise the checks above could pass without a
  // second reading.
  EXPECT_NE(cached[1]->text(ColumnFileDate), QFileInfo(same).lastModified().toString(Qt::TextDate));
  EXPECT_EQ(db()->getTrack(fresh->absolutePath()), fresh);
}

TEST_F(Loading, HostilePlaylistListsOnlyRegularAudioFiles) {
  QTemporaryDir dir;
  const QString real = dj::test::writeTagFixture(dir.path(), "real", dj::test::kTagFixtures[0]);
  ASSERT_FALSE(real.isEmpty());
  // An explicit empty content, since touch writes a byte by default. An empty regular file is
  // still listed.
  touch(dir.filePath("empty.mp3"), QByteArray());
  QDir(dir.path()).mkdir("x.mp3");
  ASSERT_EQ(mkfifo(dir.filePath("fifo.mp3").toLocal8Bit().constData(), 0600), 0);
  // Six entries come before the repeated one, and of these only empty.mp3 is to be kept. Reading
  // /dev/zero to its end would never finish, and the pipe has no writer.
  QByteArray m3u = "#EXTM3U\n" + dir.filePath("fifo.mp3").toUtf8() + "\n/dev/zero\n" +
                   dir.filePath("x.mp3").toUtf8() + "\n" + dir.filePath("gone.mp3").toUtf8() +
                   "\nhttp://example.org/a.mp3\n" + dir.filePath("empty.mp3").toUtf8() + "\n";
  for (int i = 0; i < 1000; ++i) m3u += real.toUtf8() + "\n";
  const QString list = dir.filePath("list.m3u");
  touch(list, m3u);
  load([&] { model->loadPlaylistFile(list); });
  // 1 for empty.mp3 and 1000 for the repeated file: a playlist's duplicates each keep their row,
  // though they share a record.
  EXPECT_EQ(model->rowCount(), 1001);
  EXPECT_EQ(names().first(), "empty.mp3");
  EXPECT_EQ(model->trackAt(1), model->trackAt(1000));  // one record for one file
  for (const char* bad : {"/dev/zero", "fifo.mp3", "x.mp3", "gone.mp3"})
    EXPECT_FALSE(db()->containsTrack(bad[0] == '/' ? QString(bad) : dir.filePath(bad))) << bad;
}

// The program's log lines (info and up) while it lives.
struct LogCapture : dj::test::MessageCapture {
  LogCapture() : MessageCapture({QtInfoMsg, QtWarningMsg, QtCriticalMsg, QtFatalMsg}) {}
};

// What a playlist's table leaves out is said once, with the count of each
// reason, and every entry is in the log with its path; a playlist of
// nothing playable says so.
TEST_F(Loading, APlaylistSaysWhatItLeavesOut) {
  QTemporaryDir dir;
  // The playlist below names this file with the suffix .mp3, so the first fixture has to be of
  // that type.
  const QString real = dj::test::writeTagFixture(dir.path(), "02-Solitude over the River",
                                                 dj::test::kTagFixtures[0]);
  ASSERT_FALSE(real.isEmpty());
  // The file exists, so it is left out for its type and not as missing.
  touch(dir.filePath("song.flac"));
  QDir(dir.path()).mkdir("folder.mp3");
  const QString list = dir.filePath("Mix.xspf");
  // The locations are relative to the playlist's folder and percent-encoded: "%20" has to become a
  // space before the file can be found.
  touch(list,
        "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>"
        "<track><location>02-Solitude%20over%20the%20River.mp3</location></track>"
        "<track><location>gone.mp3</location></track>"
        "<track><location>song.flac</location></track>"
        "<track><location>folder.mp3</location></track>"
        "<track><location>http://radio.example/live</location></track>"
        "</trackList></playlist>");
  QSignalSpy notices(model.get(), &SearchTableModel::sendNotice);
  {
    LogCapture log;
    load([&] { model->loadPlaylistFile(list); });
    // The notice may come before or after the list. A wait alone would miss one that is already
    // there, so the spy is looked at first.
    ASSERT_TRUE(!notices.isEmpty() || notices.wait(5000));
    for (const QString& line :
         {"Playlist " + list + ": left out " + dir.filePath("gone.mp3") + " (missing)",
          "Playlist " + list + ": left out " + dir.filePath("song.flac") +
              " (a type no deck plays)",
          "Playlist " + list + ": left out " + dir.filePath("folder.mp3") + " (not a regular file)",
          "Playlist " + list + ": left out http://radio.example/live (a stream)"})
      EXPECT_TRUE(log.lines().contains(line)) << line.toStdString() << "\n"
                                              << log.lines().join("\n").toStdString();
  }
  EXPECT_EQ(names(), QStringList{"02-Solitude over the River.mp3"});
  // One of each reason makes 4 of 5. takeFirst also empties the spy, so that the next check sees
  // the next playlist's notice and not this one.
  EXPECT_EQ(notices.takeFirst().at(0).toString(),
            "Mix.xspf: 4 of 5 entries left out: 1 missing, 1 of a type no deck plays (.flac), "
            "1 folder, device or pipe, 1 stream (all in the log)");

  const QString gone = dir.filePath("Gone.m3u");
  touch(gone, "#EXTM3U\n/nowhere/a.mp3\n/nowhere/b.mp3\n");
  load([&] { model->loadPlaylistFile(gone); });
  // With no entry left to play the notice has another wording, without the "of" count.
  ASSERT_TRUE(!notices.isEmpty() || notices.wait(5000));
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_EQ(notices.takeFirst().at(0).toString(),
            "Nothing in Gone.m3u can be played: 2 missing (all in the log)");

  // A playlist of playable entries only says nothing.
  const QString whole = dir.filePath("Whole.m3u");
  touch(whole, real.toUtf8() + "\n");
  load([&] { model->loadPlaylistFile(whole); });
  // Gives a notice still waiting in the event queue the chance to arrive before its absence is
  // checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(model->rowCount(), 1);
  EXPECT_TRUE(notices.isEmpty());
}

TEST_F(Loading, FixedSourcesAndTheirLabels) {
  QTemporaryDir records;
  touch(records.filePath("mix.mp3"));
  dj::app_settings::update(
      [&](dj::published_settings& s) { s.record_options.directory = records.path(); });
  // The folder has to exist first, as opening a file for writing does not create its directory.
  QDir().mkpath(dj::recorded_samples_folder());
  touch(dj::recorded_samples_folder() + "/kick.wav");
  TrackPtr song = dj::test::makeTrack("/music/song.mp3");
  db()->insertTrack(song->absolutePath(), song);
  load([&] { model->loadRecordings(); });
  EXPECT_EQ(names(), QStringList({"mix.mp3"}));
  EXPECT_TRUE(model->trackAt(0)->isRecording);
  EXPECT_EQ(db()->currentCategoryName(), "Mix");
  load([&] { model->loadSamples(); });
  EXPECT_EQ(names(), QStringList({"kick.wav"}));
  EXPECT_TRUE(model->trackAt(0)->isSample);
  EXPECT_EQ(db()->currentCategoryName(), "Samples");
  // Loaded last, after the two loads that may have brought mix.mp3 and kick.wav into the library,
  // so that it has something to leave out. song.mp3 is listed from its library record alone; the
  // test creates no such file.
  load([&] { model->loadAllSongs(); });  // no samples, no recordings
  EXPECT_EQ(names(), QStringList({"song.mp3"}));
  EXPECT_EQ(db()->currentCategoryName(), "All Songs");
}

TEST_F(Loading, LargeAndVanishingSources) {
  QTemporaryDir dir;
  QByteArray m3u;
  // Every entry is looked up and found missing, and all 100000 have to be done within the 20
  // seconds of load().
  for (int i = 0; i < 100000; ++i)
    m3u += dir.filePath(QString("missing%1.mp3").arg(i)).toUtf8() + "\n";
  touch(dir.filePath("big.m3u"), m3u);
  load([&] { model->loadPlaylistFile(dir.filePath("big.m3u")); });
  EXPECT_EQ(model->rowCount(), 0);
  // A name that is no UTF-8, and a folder gone while its job runs.
  const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9.mp3";
  // Opened with the raw bytes: 0xE9 followed by a dot is not valid UTF-8, so the name might not
  // survive a trip through a QString.
  const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  QTemporaryDir gone;
  for (int i = 0; i < 500; ++i) touch(gone.filePath(QString("%1.mp3").arg(i)));
  load([&] {
    model->loadFolder(gone.path());
    // The folder may vanish before, during or after its listing. The second load follows at once,
    // so the list waited for is that of dir.
    gone.remove();
    model->loadFolder(dir.path());
  });
  // Of the files in dir, big.m3u is no audio file, which leaves the oddly named one as the single
  // possible row.
  EXPECT_LE(model->rowCount(), 1);  // listed or not, never a crash
  ::unlink(raw.constData());
}

TEST_F(Loading, RemovingRowsInAnyOrder) {
  TrackList tracks;
  for (int i = 0; i < 8; ++i) tracks << dj::test::makeTrack(QString("/m/%1.mp3").arg(i));
  // Row numbers mean the rows before the call, in either order. Taking out row 2 first moves 5.mp3
  // up to row 4, and a plain removal of row 5 would then hit 6.mp3.
  for (const QList<int>& rows : {QList<int>{5, 2}, QList<int>{2, 5}}) {
    model->setTracks(tracks, {}, 0);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    model->removeTracks(rows);
    EXPECT_EQ(names(), QStringList({"0.mp3", "1.mp3", "3.mp3", "4.mp3", "6.mp3", "7.mp3"}));
    // Rows 2 and 5 are not neighbours, so each needs its own removal signal.
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(db()->workingPlaylist(0), model->tracks());
  }
  // Filtered: the result's row, and every occurrence in the list.
  model->setTracks({tracks[0], tracks[3], tracks[1], tracks[3]}, {}, 0);
  QSignalSpy done(model.get(), &SearchTableModel::searchFinished);
  model->searchTracks("3.mp3", SearchFileName);
  ASSERT_TRUE(done.wait(10000));
  // Row 0 of the search result is 3.mp3, while row 0 of the whole list is 0.mp3. The removal has
  // to go by the track shown, and it takes both copies out of the list.
  model->removeTracks({0});
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_EQ(model->tracks(), TrackList({tracks[0], tracks[1]}));
}

TEST_F(Loading, ReReadTracksRepaintTheirRowsAndKeepTheFooterRight) {
  TrackList tracks = {dj::test::makeTrack("/m/a.mp3", "a", "120", "100"),
                      dj::test::makeTrack("/m/b.mp3", "b", "120", "60")};
  model->setTracks(tracks, {}, listSeconds(tracks));
  QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
  for (int i = 0; i < 3; ++i) {
    // The shared record is changed before the model hears of it, so the old length of 60 can no
    // longer be read from the track. The repeats show that the total does not grow: adding 60
    // seconds each time would give 5:40 after three rounds.
    tracks[1]->setText(ColumnLength, "120");
    model->updateTracks({tracks[1]});
  }
  ASSERT_EQ(changed.count(), 3);
  EXPECT_EQ(changed[0][0].toModelIndex(), model->index(1, 0));
  // 100 and 120 seconds are 220, or 3:40.
  EXPECT_EQ(model->totalInfoText(), "2 songs, 3:40");
}

TEST_F(Loading, ExportLeavesTheListsAndWritesTheFile) {
  QTemporaryDir dir;
  const QString real = dj::test::writeTagFixture(dir.path(), "real", dj::test::kTagFixtures[0]);
  TrackPtr cached = dj::test::makeTrack(real);
  db()->insertTrack(real, cached);
  TrackPtr notAudio = dj::test::makeTrack(dir.filePath("a.txt"));
  db()->insertTrack(notAudio->absolutePath(), notAudio);
  const TrackList shown = {notAudio, cached, dj::test::makeTrack("/not/cached.mp3")};
  model->setTracks(shown, {}, 0);
  // a.txt is in the library but is no audio type, and /not/cached.mp3 is not in the library. That
  // leaves the track of row 1.
  EXPECT_EQ(model->playlistFromRows({2, 1, 0}), TrackList({cached}));
  QSignalSpy finished(model.get(), &SearchTableModel::exportFinished);
  const int job = model->exportTracks("set", 0, {0, 1, 2});
  ASSERT_TRUE(finished.wait(20000));
  // The signal carries the job's number, the written file's path and whether it succeeded. The
  // number ties the answer to the call that started it.
  EXPECT_EQ(finished[0][0].toInt(), job);
  EXPECT_TRUE(finished[0][2].toBool());
  EXPECT_TRUE(QFile::exists(finished[0][1].toString()));
  EXPECT_EQ(model->tracks(), shown);
  EXPECT_EQ(db()->workingPlaylist(0), shown);
}

TEST_F(Loading, HistoryWindowsAndMostPlayed) {
  // A Wednesday at the end of a month.
  const QDateTime now(QDate(2025, 12, 31), QTime(15, 0));
  // Set before any history load, so that the windows below do not depend on the day the test runs.
  model->setClock([now] { return now; });
  // The times sit right at the edges of the windows. Seven days back from 31 December is the 24th,
  // counted from midnight, so 00:01 that day is in and 23:59 the day before is out. A month back
  // is 30 November, as November has no 31st.
  const struct {
    const char* name;
    QDateTime played;
    int count;
  } tracks[] = {
      {"today", QDateTime(QDate(2025, 12, 31), QTime(0, 1)), 1},
      {"lastWednesday", QDateTime(QDate(2025, 12, 24), QTime(0, 1)), 7},
      {"beforeThat", QDateTime(QDate(2025, 12, 23), QTime(23, 59)), 3},
      {"monthAgo", QDateTime(QDate(2025, 11, 30), QTime(12, 0)), 2},
      {"older", QDateTime(QDate(2025, 11, 29), QTime(12, 0)), 5},
  };
  for (const auto& t : tracks) {
    TrackPtr track = dj::test::makeTrack(QString("/h/%1.mp3").arg(t.name));
    track->setText(ColumnLastPlayed, Track::dateText(t.played));
    track->setText(ColumnPlayCount, QString::number(t.count));
    db()->insertTrack(track->absolutePath(), track);
  }
  // The windows overlap, so a track played today is in the first three. "Older" takes what was
  // played before the month's window.
  const struct {
    const char* group;
    QStringList names;
  } cases[] = {
      {"Today", {"today.mp3"}},
      {"Last 7 days", {"lastWednesday.mp3", "today.mp3"}},
      {"This month", {"beforeThat.mp3", "lastWednesday.mp3", "monthAgo.mp3", "today.mp3"}},
      {"Older", {"older.mp3"}},
  };
  for (const auto& c : cases) {
    load([&] { model->loadHistory(c.group); });
    EXPECT_EQ(sortedNames(), c.names) << c.group;
  }
  QSignalSpy installed(model.get(), &SearchTableModel::updateTable);
  model->loadHistory("Tomorrow");
  EXPECT_EQ(sortedNames(), QStringList({"older.mp3"}));
  load([&] { model->loadMostPlayed(); });
  // Unsorted names, since the order is the point: play counts 7, 5, 3, 2, 1.
  EXPECT_EQ(names(), QStringList({"lastWednesday.mp3", "older.mp3", "beforeThat.mp3",
                                  "monthAgo.mp3", "today.mp3"}));
}

TEST_F(Loading, AWorkerDeletedWhileWaitingNeverStarts) {
  // One slot, so a second model has to wait in line. The queue is declared before both models and
  // outlives them.
  ThreadStartQueue queue(1);
  auto busy = std::make_unique<SearchTableModel>(nullptr, 0);
  busy->setStartQueue(&queue);
  QTemporaryDir dir;
  QSignalSpy first(busy.get(), &SearchTableModel::updateTable);
  busy->loadFolder(dir.path());
  ASSERT_TRUE(first.wait(20000));  // its thread holds the one slot
  auto waiting = std::make_unique<SearchTableModel>(nullptr, 0);
  waiting->setStartQueue(&queue);
  QSignalSpy never(waiting.get(), &SearchTableModel::updateTable);
  waiting->loadFolder(dir.path());
  // The order matters: were the busy model to go first, its slot would pass to the waiting one,
  // which could then start. The spy outlives its model and keeps its count.
  waiting.reset();  // taken out of the line
  busy.reset();     // frees the slot: nobody is left to start
  EXPECT_EQ(never.count(), 0);
}

}  // namespace
