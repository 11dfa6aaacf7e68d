// The library's side of a deck load on real parts: a tagged MP3 of clicks
// at 128 BPM, its tags read, the real analysis queued for deck 1 and its
// results stored and found again in the reopened file; and a loop captured
// from it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include "audio/deck/bassstream.h"
#include "audio/records/deckservices.h"
#include "audio/records/enginerecords.h"
#include "library/savetodatabasethread.h"
#include "library/tracktagio.h"
#include "librarytestutil.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/analysisfixtures.h"
#include "tests/platform/sound/audiofixtures.h"
#include "tests/support/testenv.h"

namespace dj::dbase {
namespace {

bool waitUntil(const std::function<bool()>& done, int ms = 60000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

class AnalysisRoadTest : public dj::test::OpenLibraryTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dj::snd::bindLinkedModules());
    dj::audio::installDeckServices();
    OpenLibraryTest::SetUp();
    ASSERT_TRUE(m_dir.isValid());
    dj::registerEngineMetaTypes();
  }
  void TearDown() override {
    OpenLibraryTest::TearDown();
    dj::snd::unbindModules();
  }
  // Follows the library's "database" actions and the end of its analysis.
  void watch() {
    QObject::connect(db(), &YPlaylistDatabase::send_ui_action, db(),
                     [this](dj::UIActionEnum action, int channel, const dj::control_value& v) {
                       if (action != dj::UI_database) return;
                       if (v.payload.metaType() != QMetaType::fromType<dj::AudioAnalyzeData>())
                         return;
                       const auto data = v.payload.value<dj::AudioAnalyzeData>();
                       if (data.status == 2)
                         m_finished << QString("%1 %2").arg(channel).arg(data.path);
                     });
    QObject::connect(db(), &YPlaylistDatabase::hide_stop_analyze, db(), [this] { ++m_ends; });
  }
  QTemporaryDir m_dir;
  QStringList m_finished;
  int m_ends = 0;
};

TEST_F(AnalysisRoadTest, ADeckLoadGetsTheTagsTheAnalysisIsStoredAndALoopBecomesASample) {
  const QString path = m_dir.filePath("click.mp3");
  dj::test::AudioFileTags tags;
  tags.fields = {{"title", "Click"}, {"artist", "Metronome"}, {"genre", "Test"}};
  const dj::test::Fixture click = dj::test::clickTrack(128.0, 0.25, 30.0);
  ASSERT_EQ(dj::test::writeAudioFile(path.toStdString(), "mp3", click.rate, click.channels,
                                     click.samples, tags),
            "");
  watch();

  // First seen: cached, its tags read in the background.
  EXPECT_EQ(db()->getAudioMediaInfo(path, false, -1, 0).media.fileName, "click.mp3");
  const TrackPtr track = db()->getTrack(path);
  ASSERT_TRUE(track);
  ASSERT_TRUE(waitUntil([&] { return track->title() == "Click"; }));

  // The load: the record has the tags and is not analysed, so the deck
  // queues it at the front for deck 1.
  const AUDIOTrackInfo before = db()->getAudioMediaInfo(path, false, -1, 0);
  EXPECT_EQ(before.media.artist, "Metronome");
  ASSERT_FALSE(before.analysed);
  db()->cancelAnalysis(1, true);
  (void)db()->getAudioMediaInfo(path, true, 1, 3);
  ASSERT_TRUE(waitUntil([&] { return m_ends == 1; }));
  EXPECT_EQ(m_finished, QStringList{"1 " + path});

  const AUDIOTrackInfo after = db()->getAudioMediaInfo(path, false, -1, 0);
  EXPECT_TRUE(after.analysed);
  EXPECT_NEAR(after.media.bpm, 128.0, 0.1);
  EXPECT_FALSE(track->text(ColumnKey).isEmpty());
  EXPECT_GT(after.beatTimes.size(), 50);
  EXPECT_GT(after.loudnessGain, -70.0f);
  EXPECT_LT(after.loudnessGain, 0.0f);

  // A loop of deck 1 captured into a pad.
  const QString loop = m_dir.filePath("click_1000_2000.wav");
  const dj::test::Fixture part = dj::test::clickTrack(128.0, 0.0, 2.0);
  ASSERT_TRUE(dj::test::writeWav(loop, part));
  db()->addLoopCapture(m_dir.filePath("unknown.mp3"), loop, 1.0, 3.0);
  EXPECT_FALSE(db()->containsTrack(loop));
  db()->addLoopCapture(path, loop, 1.0, 3.0);
  AudioMediaInfo loopTags;
  TrackTagIO().readTrackTags(loop, loopTags, false);
  EXPECT_EQ(loopTags.artist, "Metronome [Loop]");
  EXPECT_EQ(loopTags.title, "Click");
  const TrackPtr sample = db()->getTrack(loop);
  ASSERT_TRUE(sample);
  const QVector<double> loopBeats = sample->beats();
  ASSERT_GE(loopBeats.size(), 3);
  // The first beat after 1.0 s: 0.25 s + 2 beats, less the encoder's delay.
  EXPECT_NEAR(loopBeats.first() + 1.0, after.beatTimes[2], 0.001);
  EXPECT_NEAR(loopBeats.first(), 0.1875, 0.05);
  EXPECT_NEAR(loopBeats[1] - loopBeats[0], 60.0 / 128.0, 0.01);
  EXPECT_LT(loopBeats.last(), 2.0);
  EXPECT_EQ(dj::test::rowsOf(m_path, "SELECT sampleId FROM samples"), QStringList{loop});
  ASSERT_TRUE(waitUntil([&] { return db()->samplePaths().contains(loop); }));

  // Everything is in the file: the reopened library gives the same record
  // and a second load queues nothing.
  db()->unloadDatabase(nullptr, nullptr);
  ASSERT_TRUE(db()->changeDatabase(m_path));
  db()->loadAllTracks(nullptr, nullptr);
  const AUDIOTrackInfo reopened = db()->getAudioMediaInfo(path, false, -1, 0);
  EXPECT_TRUE(reopened.analysed);
  EXPECT_NEAR(reopened.media.bpm, 128.0, 0.1);
  EXPECT_EQ(reopened.keyResults.key, after.keyResults.key);
  EXPECT_FLOAT_EQ(reopened.loudnessGain, after.loudnessGain);
  ASSERT_FALSE(reopened.beatTimes.isEmpty());
  EXPECT_NEAR(reopened.beatTimes.first(), after.beatTimes.first(), 0.001);
  EXPECT_TRUE(db()->containsTrack(loop));
}

// A batch whose files no deck opens is told once, when it ends: one notice
// with the count and the first names for the status line, every file with
// its whole path in the log. The tracks stay in the library.
TEST_F(AnalysisRoadTest, FilesTheAnalysisCannotOpenAreToldOnceForTheBatch) {
  const struct {
    const char* name;
    QByteArray bytes;
  } files[] = {
      {"notes.mp3", "these are not the frames you are looking for\n"},
      {"cut header.wav", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16)},
      {"zeros.m4a", QByteArray(4096, '\0')},
      {"tone.wav", QByteArray()},  // a good one between them
      {"noise.ogg", QByteArray(3000, 'x')},
  };
  TrackList tracks;
  for (const auto& f : files) {
    const QString path = m_dir.filePath(f.name);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(f.bytes.isEmpty() ? dj::test::sineWav(440.0, 1.0) : f.bytes);
    file.close();
    tracks << dj::test::makeTrack(path, f.name);
    db()->insertTrack(path, tracks.last());
  }
  watch();
  QStringList notices;
  QObject::connect(db(), &YPlaylistDatabase::send_ui_action, db(),
                   [&](dj::UIActionEnum action, int, const dj::control_value& v) {
                     if (action == dj::UI_database_error) notices << v.text;
                   });
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.startsWith("Not analysed: ")) logged << text;
      });
  db()->AnalyzeImportedTracks(tracks);
  const bool ended = waitUntil([&] { return m_ends == 1; });
  qInstallMessageHandler(previous);
  ASSERT_TRUE(ended);

  EXPECT_EQ(m_finished, QStringList{"0 " + m_dir.filePath("tone.wav")});
  EXPECT_EQ(notices, QStringList{"4 files could not be analysed: notes.mp3 (cannot be opened); "
                                 "cut header.wav (cannot be opened); zeros.m4a (cannot be opened); "
                                 "and 1 more (all in the log)"});
  QStringList expected;
  for (const char* name : {"notes.mp3", "cut header.wav", "zeros.m4a", "noise.ogg"})
    expected << "Not analysed: " + m_dir.filePath(name) + " (cannot be opened)";
  EXPECT_EQ(logged, expected);
  for (const auto& f : files) EXPECT_TRUE(db()->containsTrack(m_dir.filePath(f.name))) << f.name;
}

// The analysis decodes the whole file: the length it counted is the track's
// whether it found a tempo or not (a second of silence has none), in place
// of the one a header claimed.
TEST_F(AnalysisRoadTest, TheAnalysedLengthIsTheTracksTempoOrNot) {
  const QString path = m_dir.filePath("silence.mp3");
  ASSERT_EQ(dj::test::writeAudioFile(path.toStdString(), "mp3", 44100, 2,
                                     std::vector<float>(2 * 44100, 0.0f)),
            "");
  watch();
  (void)db()->getAudioMediaInfo(path, false, -1, 0);
  const TrackPtr track = db()->getTrack(path);
  ASSERT_TRUE(track);
  ASSERT_TRUE(waitUntil([&] {
    QMutexLocker lock(&track->mutex);
    return track->tags_read;
  }));
  track->setText(ColumnLength, "1887");
  db()->cancelAnalysis(1, true);
  (void)db()->getAudioMediaInfo(path, true, 1, 3);
  ASSERT_TRUE(waitUntil([&] { return m_ends == 1; }));
  ASSERT_EQ(m_finished, QStringList{"1 " + path});
  EXPECT_NEAR(track->lengthSeconds(), 1.0, 0.05);
}

// A folder imported and analysed while another program holds the library
// file's write lock: the tracks and what the analysis found wait for the
// file, and none counts as stored. Once the lock ends they are all in it
// and the line says so; a close while it still holds says how many tracks
// and analyses are lost.
TEST_F(AnalysisRoadTest, AnalysesFinishedWhileTheFileIsLockedAreKeptOrTheirLossIsSaid) {
  SaveToDatabaseThread::setRetryTimes(20, 200);
  const QString folder = m_dir.filePath("import");
  ASSERT_TRUE(QDir().mkpath(folder));
  constexpr int kFiles = 3;
  const dj::test::Fixture click = dj::test::clickTrack(128.0, 0.25, 8.0);
  for (int n = 0; n < kFiles; ++n)
    ASSERT_TRUE(dj::test::writeWav(QString("%1/click%2.wav").arg(folder).arg(n), click));
  const auto stored = [&] {
    return dj::test::rowsOf(m_path, "SELECT count(*) FROM tracks WHERE bpm > 127 AND bpm < 129");
  };
  QStringList notices;
  for (bool released : {true, false}) {
    SCOPED_TRACE(released ? "lock released" : "closed while locked");
    m_finished.clear();
    m_ends = 0;
    notices.clear();
    // Each round has a library object of its own.
    QObject::connect(db(), &YPlaylistDatabase::send_ui_action, db(),
                     [&](dj::UIActionEnum action, int, const dj::control_value& v) {
                       if (action == dj::UI_database_error) notices << v.text;
                     });
    watch();
    dj::test::WriteLock lock(m_path);
    db()->scanFolders(folder, false);
    ASSERT_TRUE(waitUntil([&] { return m_ends == 1; }));
    EXPECT_EQ(m_finished.size(), kFiles);
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_TRUE(notices.first().startsWith("3 tracks not saved yet"))
        << notices.first().toStdString();
    EXPECT_EQ(stored(), QStringList{"0"});
    if (released) {
      lock.release();
      EXPECT_TRUE(waitUntil([&] { return stored() == QStringList{"3"}; }, 30000))
          << stored().join(",").toStdString();
      ASSERT_TRUE(waitUntil([&] { return notices.size() == 2; }));
      EXPECT_EQ(notices.last(), "The tracks not saved before are in the library file now.");
      db()->unloadDatabase(nullptr, nullptr);
      ASSERT_TRUE(dj::test::execOn(m_path, {"DELETE FROM tracks"}));
      ASSERT_TRUE(db()->changeDatabase(m_path));
    } else {
      EXPECT_EQ(db()->unloadDatabase(nullptr, nullptr),
                "3 tracks not saved, with 3 analyses: the library file is busy");
      lock.release();
      EXPECT_EQ(stored(), QStringList{"0"});
      ASSERT_TRUE(db()->changeDatabase(m_path));
    }
  }
  SaveToDatabaseThread::setRetryTimes(SaveToDatabaseThread::kRetryPauseMs,
                                      SaveToDatabaseThread::kNoticeAfterMs);
}

// A close right after the analysis ended, before the library's thread took
// the results the analysis sent: they are written all the same.
TEST_F(AnalysisRoadTest, ResultsOnTheirWayAtTheCloseAreWritten) {
  QPointer<dj::audio::AnalysisThread> analysis;
  db()->setAnalysisThreadFactory([&](const QList<dj::audio::AnalyzeRequest>& requests) {
    analysis = dj::audio::makeAnalysisThread(requests);
    return analysis.data();
  });
  const dj::test::Fixture click = dj::test::clickTrack(128.0, 0.25, 8.0);
  TrackList tracks;
  for (int n = 0; n < 3; ++n) {
    const QString path = m_dir.filePath(QString("click%1.wav").arg(n));
    ASSERT_TRUE(dj::test::writeWav(path, click));
    tracks << dj::test::makeTrack(path, QString("Click %1").arg(n), "");
    db()->insertTrack(path, tracks.last());
  }
  db()->AnalyzeImportedTracks(tracks);
  ASSERT_TRUE(analysis);
  // No event is taken meanwhile: the results wait in the queue.
  QDeadlineTimer deadline(60000);
  while (!analysis->isFinished() && !deadline.hasExpired()) QThread::msleep(5);
  ASSERT_TRUE(analysis->isFinished());
  db()->unloadDatabase(nullptr, nullptr);
  EXPECT_EQ(dj::test::rowsOf(m_path, "SELECT count(*) FROM tracks WHERE bpm > 127 AND bpm < 129"),
            QStringList{"3"});
  ASSERT_TRUE(db()->changeDatabase(m_path));
}

}  // namespace
}  // namespace dj::dbase
