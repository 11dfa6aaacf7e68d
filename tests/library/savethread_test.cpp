// The save thread and the file commands, on real library files and a
// temporary folder tree.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/records/enginerecords.h"
#include "library/savetodatabasethread.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/nofilegrowth.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::execOn;
using dj::test::makeTrack;
using dj::test::rowsOf;
using dj::test::WriteLock;

namespace {

// Every write of a track row and every samples row, in order.
const QStringList kWriteLog{
    "CREATE TABLE writes (what TEXT)",
    "CREATE TRIGGER logInsert AFTER INSERT ON tracks BEGIN INSERT INTO writes VALUES ('track ' "
    "|| new.absolutepath || ' ' || new.title); END",
    "CREATE TRIGGER logUpdate AFTER UPDATE ON tracks BEGIN INSERT INTO writes VALUES ('track ' "
    "|| new.absolutepath || ' ' || new.title); END",
    "CREATE TRIGGER logSample AFTER INSERT ON samples BEGIN INSERT INTO writes VALUES ('sample "
    "' || new.sampleId); END"};

class SaveThread : public dj::test::OpenLibraryTest {
 protected:
  QStringList rows(const QString& query) { return rowsOf(m_path, query); }
  int trackRows() { return rows("SELECT count(*) FROM tracks").value(0).toInt(); }
  // Waits, handling the GUI thread's events, until the condition holds.
  static bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(2);
    }
    return true;
  }
  static TrackList numbered(int count, const QString& prefix = "/m/t") {
    TrackList tracks;
    for (int n = 0; n < count; ++n)
      tracks << makeTrack(QString("%1%2.mp3").arg(prefix).arg(n), QString("T%1").arg(n));
    return tracks;
  }
};

// The shutdown's progress callback: records each report, answers false at
// the report numbered refuseAt (1-based; 0 never).
struct Progress {
  QList<int> reports;
  int refuseAt = 0;
  static bool report(int percent, void* data) {
    auto* self = static_cast<Progress*>(data);
    self->reports << percent;
    return self->reports.size() != self->refuseAt;
  }
};

// A file fault held while the save thread tries, and lifted later.
class FileFault {
 public:
  FileFault(bool locked, const QString& path) {
    if (locked)
      m_lock.emplace(path);
    else
      m_noRoom.emplace();
  }
  void lift() {
    if (m_lock) m_lock->release();
    if (m_noRoom) m_noRoom->lift();
  }

 private:
  std::optional<WriteLock> m_lock;
  std::optional<dj::test::NoFileGrowth> m_noRoom;
};

// What the library sends to the status line.
class StatusLine : public QObject {
 public:
  explicit StatusLine(YPlaylistDatabase* db) {
    connect(db, &YPlaylistDatabase::send_ui_action, this,
            [this](dj::UIActionEnum action, int, dj::control_value value) {
              if (action == dj::UI_database_error) said << value.text;
            });
  }
  QStringList said;
};

// Short pauses, so that a file refused for the first few tries is said at
// once (a busy file's try itself waits out the busy timeout).
class SaveRetries : public SaveThread {
 protected:
  void SetUp() override {
    SaveThread::SetUp();
    SaveToDatabaseThread::setRetryTimes(20, 200);
  }
  void TearDown() override {
    SaveThread::TearDown();
    SaveToDatabaseThread::setRetryTimes(SaveToDatabaseThread::kRetryPauseMs,
                                        SaveToDatabaseThread::kNoticeAfterMs);
  }
  static bool allStored(const TrackList& tracks) {
    return std::all_of(tracks.begin(), tracks.end(),
                       [](const TrackPtr& track) { return track->isInDatabase(); });
  }
  static bool noneStored(const TrackList& tracks) {
    return std::none_of(tracks.begin(), tracks.end(),
                        [](const TrackPtr& track) { return track->isInDatabase(); });
  }
};

// A batch the file refused is tried again until the file takes it: meanwhile
// it is said once, with the tracks waiting and why, and no record counts as
// stored; then every track ends in the file, and the line that said they
// wait says so.
TEST_F(SaveRetries, ABatchTheFileRefusesWaitsSaidOnceUntilTheFileTakesIt) {
  const struct {
    const char* name;
    bool locked;
    QString notice;
  } cases[] = {
      {"write lock held by another connection", true,
       "241 tracks not saved yet: the library file is busy"},
      {"no room to write", false,
       "241 tracks not saved yet: the library file may grow no larger (file size limit)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatusLine status(db());
    const TrackList tracks = numbered(241, QString("/m/%1/t").arg(c.locked));
    FileFault fault(c.locked, m_path);
    db()->saveTracks(tracks);
    ASSERT_TRUE(waitUntil([&] { return !status.said.isEmpty(); }, 60000));
    EXPECT_EQ(status.said, QStringList{c.notice});
    EXPECT_TRUE(noneStored(tracks));
    fault.lift();
    ASSERT_TRUE(waitUntil([&] { return allStored(tracks); }, 60000));
    EXPECT_EQ(trackRows(), 241);
    ASSERT_TRUE(waitUntil([&] { return status.said.size() == 2; }, 10000));
    EXPECT_EQ(status.said, QStringList({c.notice,
                                        "The tracks not saved before are in the "
                                        "library file now."}));
    ASSERT_TRUE(execOn(m_path, {"DELETE FROM tracks"}));
  }
}

// The stop makes a last try; what it could not write is said and counted.
TEST_F(SaveRetries, AStopTheFileStillRefusesSaysTheTracksNotSaved) {
  StatusLine status(db());
  const TrackList tracks = numbered(3);
  {
    dj::test::NoFileGrowth noRoom;
    db()->saveTracks(tracks);
    ASSERT_TRUE(waitUntil([&] { return !status.said.isEmpty(); }));
    EXPECT_EQ(db()->unloadDatabase(nullptr, nullptr),
              "3 tracks not saved: the library file may grow no larger (file size limit)");
  }
  ASSERT_TRUE(waitUntil([&] { return status.said.size() == 2; }));
  EXPECT_EQ(status.said.last(),
            "3 tracks not saved: the library file may grow no larger (file size limit)");
  EXPECT_EQ(trackRows(), 0);
  EXPECT_TRUE(noneStored(tracks));
}

// Another program on the same file stored a path after this one read the
// file: the record's save brings that row up to date, keeps its id and
// marks the record stored, and later saves update it, by the save thread
// and by a single save alike.
TEST_F(SaveThread, ARowAnotherProgramStoredForTheRecordsPathIsTheRecordsRow) {
  for (const bool thread : {true, false}) {
    SCOPED_TRACE(thread ? "save thread" : "single save");
    const QString path = QString("/m/both%1.mp3").arg(thread);
    ASSERT_TRUE(execOn(m_path, {"INSERT INTO tracks (absolutepath, title, filepath, filename) "
                                "VALUES ('" +
                                path + "', 'theirs', '/m', 'both.mp3')"}));
    const QString id = rows("SELECT id FROM tracks WHERE absolutepath='" + path + "'").value(0);
    TrackPtr track = makeTrack(path, "ours");
    track->setText(ColumnKey, "8");
    const auto save = [&] {
      if (thread)
        db()->saveTracks({track});
      else
        EXPECT_TRUE(db()->saveTrack(track));
    };
    save();
    ASSERT_TRUE(waitUntil([&] { return track->isInDatabase(); }));
    EXPECT_EQ(rows("SELECT id, title, key FROM tracks WHERE absolutepath='" + path + "'"),
              QStringList{id + "|ours|8"});
    track->setText(ColumnRating, "3");
    save();
    EXPECT_TRUE(waitUntil([&] {
      return rows("SELECT id, rating FROM tracks WHERE absolutepath='" + path + "'") ==
             QStringList{id + "|3"};
    }));
  }
  EXPECT_EQ(trackRows(), 2);
}

// What a deck learns of a track while it plays (a BPM set on it, the play
// itself) is in the file while the program runs, as any edit is: a crash
// later loses none of the night's history.
TEST_F(SaveThread, ADecksBpmAndAPlayAreInTheFileWithoutAQuit) {
  const QString path = "/m/played.mp3";
  const TrackPtr track = makeTrack(path, "Played", "120");
  db()->insertTrack(path, track);
  ASSERT_TRUE(db()->saveTrack(track));
  dj::AudioMediaInfo media;
  media.path = path;
  media.bpm = 126.5f;
  db()->received_audio_property_changed(dj::AUDIO_MEDIA_INFO, 1, QVariant::fromValue(media));
  const QString query =
      "SELECT bpm, playcount, last_played <> '' FROM tracks WHERE absolutepath='" + path + "'";
  EXPECT_TRUE(waitUntil([&] { return rows(query) == QStringList{"126.5|0|0"}; }))
      << rows(query).join(" / ").toStdString();
  db()->markTrackPlayed(path);
  db()->markTrackPlayed(path);
  EXPECT_TRUE(waitUntil([&] { return rows(query) == QStringList{"126.5|2|1"}; }))
      << rows(query).join(" / ").toStdString();
}

TEST_F(SaveThread, ATrackQueuedTwiceIsWrittenTwiceInOrderSamplesFirst) {
  ASSERT_TRUE(execOn(m_path, kWriteLog));
  TrackList tracks = numbered(2);
  tracks[1]->setIsSample(true);
  db()->saveTracks({tracks[0], tracks[1], tracks[0]});
  ASSERT_TRUE(waitUntil([&] { return rows("SELECT count(*) FROM writes").value(0) == "4"; }));
  EXPECT_EQ(rows("SELECT what FROM writes ORDER BY rowid"),
            (QStringList{"track /m/t0.mp3 T0", "sample /m/t1.mp3", "track /m/t1.mp3 T1",
                         "track /m/t0.mp3 T0"}));
  EXPECT_EQ(trackRows(), 2);
  // The flag follows the commit that made the rows visible.
  EXPECT_TRUE(waitUntil([&] { return tracks[0]->isInDatabase(); }));
}

TEST_F(SaveThread, ANewTrackQueuedTwiceInOneBatchGetsOneRowWithItsLaterState) {
  TrackPtr track = makeTrack("/m/new.mp3", "first");
  db()->saveTracks({track, track});
  ASSERT_TRUE(waitUntil([&] { return track->isInDatabase(); }));
  EXPECT_EQ(rows("SELECT title FROM tracks"), QStringList{"first"});
}

TEST_F(SaveThread, AFailingTrackRollsBackAloneTheRestOfItsBatchCommits) {
  ASSERT_TRUE(execOn(m_path, {"CREATE TRIGGER refuse BEFORE INSERT ON tracks WHEN "
                              "new.absolutepath = '/m/t1.mp3' BEGIN SELECT RAISE(ABORT, "
                              "'refused'); END"}));
  const TrackList tracks = numbered(3);
  tracks[1]->setCue([] {
    dj::AudioCue cue;
    cue.index = 1;
    cue.time = 2.0;
    return cue;
  }());
  db()->saveTracks(tracks);
  ASSERT_TRUE(waitUntil([&] { return tracks[2]->isInDatabase(); }));
  EXPECT_EQ(rows("SELECT absolutepath FROM tracks ORDER BY id"),
            (QStringList{"/m/t0.mp3", "/m/t2.mp3"}));
  // Its cue row went with it.
  EXPECT_TRUE(rows("SELECT trackId FROM trackCues").isEmpty());
  EXPECT_FALSE(tracks[1]->isInDatabase());
}

// The messages logged while it lives.
class LogLines {
 public:
  LogLines() {
    std::lock_guard lock(s_mutex);
    s_lines.clear();
    m_previous = qInstallMessageHandler(&LogLines::handle);
  }
  ~LogLines() { qInstallMessageHandler(m_previous); }
  static QString all() {
    std::lock_guard lock(s_mutex);
    return s_lines.join('\n');
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard lock(s_mutex);
    s_lines << message;
  }
  static inline std::mutex s_mutex;
  static inline QStringList s_lines;
  QtMessageHandler m_previous = nullptr;
};

// A recording that ended (the engine's state 49, 0) enters the library as
// a recording with its length; a row the file refuses says why in the log.
TEST_F(SaveThread, AFinishedRecordingIsSavedWithItsLengthAndARefusalSaysWhy) {
  const QString folder = QDir(dj::test::homeDir()).filePath("rec-lib");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString kept = folder + "/kept rec.wav";
  const QString refused = folder + "/refused rec.wav";
  ASSERT_TRUE(dj::test::writeFile(kept, dj::test::sineWav(440, 3.0)));
  ASSERT_TRUE(dj::test::writeFile(refused, dj::test::sineWav(440, 1.0)));
  ASSERT_TRUE(execOn(m_path, {"CREATE TRIGGER refuse BEFORE INSERT ON tracks WHEN "
                              "new.absolutepath LIKE '%refused rec.wav' BEGIN SELECT "
                              "RAISE(ABORT, 'refused by the test'); END"}));
  LogLines log;
  // The end may be reported twice (the outputs closing after the stop).
  for (const QString& path : {kept, refused, kept})
    db()->received_audio_property_changed(dj::AUDIO_RECORDER_STATE, 0,
                                          QVariant::fromValue(dj::AudioRecord{path, 0}));
  const QString lengthOfKept =
      QString("SELECT length FROM tracks WHERE absolutepath = '%1'").arg(kept);
  EXPECT_TRUE(waitUntil([&] {
    return std::abs(rows(lengthOfKept).value(0).toDouble() - 3.0) < 0.05;
  })) << "length "
      << rows(lengthOfKept).join(",").toStdString();
  EXPECT_EQ(rows("SELECT recordId FROM recordings"), QStringList{kept});
  EXPECT_TRUE(waitUntil([] { return LogLines::all().contains("refused by the test"); }))
      << LogLines::all().toStdString();
  EXPECT_TRUE(LogLines::all().contains(refused));
  EXPECT_FALSE(LogLines::all().contains("Unable to save the track " + kept))
      << LogLines::all().toStdString();
  EXPECT_EQ(rows("SELECT count(*) FROM tracks").value(0), "1");
}

TEST_F(SaveThread, StoppingReportsProgressAndACancelKeepsWhatWasWrittenAndSaysTheRest) {
  const struct {
    const char* name;
    bool callback;
    int refuseAt;
    QList<int> reports;
    int rowsAfter;
    QString notSaved;
  } cases[] = {
      {"no callback drains all", false, 0, {}, 50, ""},
      {"every report", true, 0, {}, 50, ""},  // reports filled below
      {"false at the second report",
       true,
       2,
       {0, 2},
       1,
       "49 tracks not saved: the close was cancelled"},
  };
  QList<int> everyEven;
  for (int p = 0; p < 100; p += 2) everyEven << p;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLock lock(m_path);
    db()->saveTracks(numbered(50));
    Progress progress;
    progress.refuseAt = c.refuseAt;
    // The save thread waits for the file; the stop comes meanwhile.
    std::thread release([&lock] {
      QThread::msleep(300);
      lock.release();
    });
    // What a cancel left out is said, as the file's refusal would be.
    EXPECT_EQ(db()->unloadDatabase(c.callback ? &Progress::report : nullptr, &progress),
              c.notSaved);
    release.join();
    EXPECT_EQ(progress.reports, c.refuseAt == 0 && c.callback ? everyEven : c.reports);
    EXPECT_EQ(trackRows(), c.rowsAfter);
    ASSERT_TRUE(db()->changeDatabase(m_path));
    ASSERT_TRUE(execOn(m_path, {"DELETE FROM tracks"}));
  }
}

TEST_F(SaveThread, StoppingWithNothingPendingCallsNoCallback) {
  Progress progress;
  db()->unloadDatabase(&Progress::report, &progress);
  EXPECT_TRUE(progress.reports.isEmpty());
}

TEST_F(SaveThread, FileCommandsKeepTheLibraryInStepWithTheDisk) {
  const QString folder = dj::test::homeDir() + "/music";
  ASSERT_TRUE(dj::test::writeFile(folder + "/a.mp3", "aaaa"));
  ASSERT_TRUE(dj::test::writeFile(folder + "/taken.mp3", "tttt"));
  db()->addTrackFile(folder + "/a.mp3");
  TrackPtr track = db()->getTrack(folder + "/a.mp3");
  ASSERT_TRUE(track);
  ASSERT_TRUE(waitUntil([&] { return track->isInDatabase(); }));
  {
    QMutexLocker record(&track->mutex);
    track->tags_read = true;
  }

  // Names that are no plain file name, and a name already taken.
  for (const QString& name : {QString(""), QString("."), QString(".."), QString("x/y"),
                              QString::fromUtf8("x\0y", 3), QString("taken")}) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_FALSE(db()->renameTrackFile(track, name));
    EXPECT_TRUE(QFileInfo::exists(folder + "/a.mp3"));
    EXPECT_EQ(track->absolutePath(), folder + "/a.mp3");
    EXPECT_TRUE(track->newPath.isEmpty());
  }
  QFile taken(folder + "/taken.mp3");
  ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
  EXPECT_EQ(taken.readAll(), "tttt");

  // A rename: the file, the row, the record and its cache entry follow.
  db()->insertTrack(folder + "/b.mp3", makeTrack(folder + "/b.mp3", "stale"));
  ASSERT_TRUE(db()->renameTrackFile(track, "b"));
  EXPECT_TRUE(QFileInfo::exists(folder + "/b.mp3"));
  EXPECT_FALSE(QFileInfo::exists(folder + "/a.mp3"));
  EXPECT_EQ(track->text(ColumnFileName), "b.mp3");
  EXPECT_FALSE(track->tags_read);
  ASSERT_TRUE(waitUntil([&] { return db()->getTrack(folder + "/b.mp3") == track; }));
  EXPECT_FALSE(db()->containsTrack(folder + "/a.mp3"));
  EXPECT_EQ(track->absolutePath(), folder + "/b.mp3");
  EXPECT_EQ(rows("SELECT absolutepath FROM tracks"), QStringList{folder + "/b.mp3"});

  // A move: into a folder that holds the file, then into one that does not.
  ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
  ASSERT_TRUE(QFile::rename(folder + "/b.mp3", folder + "/sub/b.mp3"));
  EXPECT_TRUE(db()->trackFileMoved(track, folder + "/sub"));
  EXPECT_EQ(track->text(ColumnFilePath), folder + "/sub");
  ASSERT_TRUE(waitUntil([&] { return db()->getTrack(folder + "/sub/b.mp3") == track; }));
  EXPECT_EQ(rows("SELECT absolutepath FROM tracks"), QStringList{folder + "/sub/b.mp3"});
  // A move that did not happen (no file there) or goes nowhere keeps the
  // entry as it is.
  for (const QString& target : {folder + "/nowhere", folder + "/sub/"}) {
    SCOPED_TRACE(target.toStdString());
    EXPECT_FALSE(db()->trackFileMoved(track, target));
    EXPECT_FALSE(track->removed);
    EXPECT_TRUE(track->newPath.isEmpty());
    EXPECT_EQ(track->text(ColumnFilePath), folder + "/sub");
    EXPECT_EQ(db()->getTrack(folder + "/sub/b.mp3"), track);
  }
  db()->deleteTrack(track);
  ASSERT_TRUE(waitUntil([&] { return rows("SELECT count(*) FROM tracks").value(0) == "0"; }));

  // Adding a cached path replaces its entry.
  TrackPtr old = makeTrack(folder + "/taken.mp3", "old");
  db()->insertTrack(folder + "/taken.mp3", old);
  db()->addTrackFile(folder + "/taken.mp3");
  EXPECT_NE(db()->getTrack(folder + "/taken.mp3"), old);
  EXPECT_EQ(db()->getTrack(folder + "/taken.mp3")->title(), "taken");
}

TEST_F(SaveThread, HugeHandOversAndHugeTextsAreWrittenInTheBackground) {
  // 100,000 tracks while another connection holds the file: saveTracks
  // only hands them over (were it to wait for the write, this would hang).
  // The memory checker's slow debug build writes fewer.
#ifdef __SANITIZE_ADDRESS__
  const int count = 20000;
#else
  const int count = 100000;
#endif
  TrackList many = numbered(count);
  TrackPtr commented = makeTrack("/m/comment.mp3", "comment");
  const QString comment = QString(1024 * 1024, QChar(u'\u00e9'));
  commented->setText(ColumnComment, comment);
  many << commented;
  {
    WriteLock lock(m_path);
    db()->saveTracks(many);
    EXPECT_FALSE(many.last()->isInDatabase());
  }
  ASSERT_TRUE(waitUntil([&] { return commented->isInDatabase(); }, 240000));
  EXPECT_EQ(trackRows(), count + 1);
  EXPECT_EQ(rows("SELECT comment FROM tracks WHERE absolutepath='/m/comment.mp3'"),
            QStringList{comment});
}

}  // namespace
