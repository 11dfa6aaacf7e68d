// The analysis queue against a stand-in analysis thread, the analysis
// results and the engine's reports in the cached tracks, and the engine
// thread asking while the GUI thread writes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <future>
#include <sys/stat.h>
#include <thread>

#include "audio/deck/bassdetectbpmthread.h"
#include "audio/records/enginerecords.h"
#include "librarytestutil.h"

namespace dj::dbase {
namespace {

using dj::audio::AnalyzeRequest;
using dj::audio::BassDetectBPMThread;

bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

QString describe(const AnalyzeRequest& r) {
  return QString("%1 kind %2 deck %3 normal %4 hint %5")
      .arg(QFileInfo(r.path).fileName())
      .arg(r.kind)
      .arg(r.id)
      .arg(r.flag)
      .arg(r.tempoHint);
}

// Takes its requests as the real thread does and holds each one until the
// latch opens (or it is stopped); it analyses nothing.
class FakeAnalysis : public BassDetectBPMThread {
 public:
  FakeAnalysis(const QList<AnalyzeRequest>& requests, const std::atomic<bool>& latch)
      : BassDetectBPMThread(requests), m_latch(latch) {
    for (const AnalyzeRequest& r : requests) initial << describe(r);
  }
  ~FakeAnalysis() override { stop(); }

  QStringList initial;
  std::atomic<int> holding{-1};  // the deck of the request held, -1 when none

  QStringList done() {
    QMutexLocker lock(&m_doneLock);
    return m_done;
  }

 protected:
  void run() override {
    AnalyzeRequest request;
    while (!abort && takeRequest(&request)) {
      holding = request.id;
      while (!m_latch.load() && !abort) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      holding = -1;
      if (!abort) {
        QMutexLocker lock(&m_doneLock);
        m_done << describe(request);
      }
      requestDone(request.path);
    }
  }

 private:
  const std::atomic<bool>& m_latch;
  QMutex m_doneLock;
  QStringList m_done;
};

class AnalysisQueueTest : public dj::test::OpenLibraryTest {
 protected:
  void SetUp() override {
    OpenLibraryTest::SetUp();
    ASSERT_TRUE(m_dir.isValid());
    db()->setAnalysisThreadFactory([this](const QList<AnalyzeRequest>& requests) {
      auto* thread = new FakeAnalysis(requests, m_latch);
      m_threads << thread;
      return thread;
    });
  }
  void TearDown() override {
    m_latch = true;
    OpenLibraryTest::TearDown();
  }
  // A file with something in it, as the queue takes only such files.
  QString file(const QString& name) {
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write("audio");
    return path;
  }
  FakeAnalysis* thread(int i) { return m_threads.value(i).data(); }
  bool ended(FakeAnalysis* t) {
    return waitUntil([t] { return t->isFinished(); });
  }

  QTemporaryDir m_dir;
  std::atomic<bool> m_latch{false};
  QList<QPointer<FakeAnalysis>> m_threads;
};

TEST_F(AnalysisQueueTest, OneJobPerPathDeckJobsFirstAndTheSameThreadAgainAfterItsEnd) {
  const QString a = file("a.mp3"), b = file("b.mp3"), c = file("c.mp3");
  QSignalSpy hidden(db(), &YPlaylistDatabase::hide_stop_analyze);
  db()->queueAnalysis(a, 120.5f, 0, 0);
  ASSERT_EQ(m_threads.size(), 1);
  EXPECT_EQ(thread(0)->initial, QStringList{"a.mp3 kind 0 deck 0 normal 1 hint 120.5"});
  ASSERT_TRUE(waitUntil([&] { return thread(0)->holding == 0; }));
  db()->queueAnalysis(a, 0, 0, 0);  // already queued: nothing
  db()->queueAnalysis(b, 0, 0, 0);
  db()->queueAnalysis(c, 99, 2, 3);  // a deck's job goes first
  db()->queueAnalysis(a, 0, 1, 3);   // the thread holds a: dropped
  m_latch = true;
  ASSERT_TRUE(waitUntil([&] { return hidden.size() == 1; }));
  EXPECT_EQ(thread(0)->done(), (QStringList{"a.mp3 kind 0 deck 0 normal 1 hint 120.5",
                                            "c.mp3 kind 3 deck 2 normal 0 hint 99",
                                            "b.mp3 kind 0 deck 0 normal 1 hint 0"}));
  // The jobs were forgotten with the end: a is queued again, on the same
  // thread object.
  db()->queueAnalysis(a, 0, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return hidden.size() == 2; }));
  EXPECT_EQ(m_threads.size(), 1);
  EXPECT_EQ(thread(0)->done().size(), 4);
}

TEST_F(AnalysisQueueTest, FoldersPipesEmptyAndVanishedFilesAreNeverQueued) {
  const QString fifo = m_dir.filePath("pipe.mp3");
  ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
  QFile(m_dir.filePath("empty.mp3")).open(QIODevice::WriteOnly);
  const QString gone = m_dir.filePath("gone.mp3");
  for (const QString& path : {QString(), m_dir.path(), fifo, m_dir.filePath("empty.mp3"), gone}) {
    SCOPED_TRACE(path.toStdString());
    db()->queueAnalysis(path, 0, 1, 3);
    db()->queueAnalysis(path, 0, 0, 0);
    // A load asks twice; only the vanished file is cached, with the texts
    // of its path.
    const AUDIOTrackInfo first = db()->getAudioMediaInfo(path, false, -1, 0);
    (void)db()->getAudioMediaInfo(path, true, 1, 3);
    EXPECT_EQ(first.media.path, path);
    EXPECT_EQ(first.media.fileName, path == gone ? "gone.mp3" : "");
    EXPECT_EQ(db()->containsTrack(path), path == gone);
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(m_threads.isEmpty());
}

TEST_F(AnalysisQueueTest, ADeckLoadCancelsThatDecksJobsWithoutWaitingAndTheRestGoOn) {
  const QString d1 = file("d1.mp3"), imp = file("imp.mp3"), d2 = file("d2.mp3"),
                d1b = file("d1b.mp3");
  db()->queueAnalysis(d1, 0, 1, 3);
  ASSERT_TRUE(waitUntil([&] { return thread(0) && thread(0)->holding == 1; }));
  db()->queueAnalysis(imp, 0, 0, 0);
  db()->queueAnalysis(d2, 0, 2, 3);
  db()->queueAnalysis(d1b, 0, 1, 3);

  // A cancel for another deck than the one analysed does nothing.
  db()->cancelAnalysis(2, true);
  QCoreApplication::processEvents();
  ASSERT_EQ(m_threads.size(), 1);

  // As the engine thread calls it on a load: back at once, the latch still
  // closed.
  auto cancel = std::async(std::launch::async, [this] { db()->cancelAnalysis(1, true); });
  ASSERT_EQ(cancel.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(m_latch.load());

  ASSERT_TRUE(waitUntil([&] { return m_threads.size() == 2; }));
  EXPECT_EQ(thread(1)->initial, (QStringList{"imp.mp3 kind 0 deck 0 normal 1 hint 0",
                                             "d2.mp3 kind 3 deck 2 normal 0 hint 0"}));
  // The old thread ends and is deleted; its job left no result.
  EXPECT_TRUE(waitUntil([&] { return m_threads[0].isNull(); }));
  m_latch = true;
  ASSERT_TRUE(waitUntil([&] { return thread(1)->done().size() == 2; }));
}

TEST_F(AnalysisQueueTest, IdleOnlyOnceNothingIsQueuedAnalysedOrLeftToHandle) {
  const QString a = file("a.mp3"), b = file("b.mp3");
  QSignalSpy hidden(db(), &YPlaylistDatabase::hide_stop_analyze);
  EXPECT_TRUE(db()->analysisIdle());
  db()->queueAnalysis(a, 0, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return thread(0)->holding == 0; }));
  EXPECT_FALSE(db()->analysisIdle());  // a being analysed
  db()->queueAnalysis(b, 0, 0, 0);
  m_latch = true;
  // The run is over, its end not yet handled on this thread: not idle.
  QDeadlineTimer deadline(10000);
  while (!thread(0)->isFinished() && !deadline.hasExpired())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(thread(0)->isFinished());
  EXPECT_FALSE(db()->analysisIdle());
  ASSERT_TRUE(waitUntil([&] { return hidden.size() == 1; }));
  EXPECT_EQ(thread(0)->done().size(), 2);
  EXPECT_TRUE(db()->analysisIdle());
  // A job asked from another thread waits for its start: not idle.
  std::async(std::launch::async, [&] { db()->queueAnalysis(a, 0, 0, 0); }).wait();
  EXPECT_FALSE(db()->analysisIdle());
  ASSERT_TRUE(waitUntil([&] { return hidden.size() == 2; }));
  EXPECT_TRUE(db()->analysisIdle());
}

TEST_F(AnalysisQueueTest, StopEndsTheRunAndForgetsTheJobs) {
  const QString a = file("a.mp3"), b = file("b.mp3");
  QSignalSpy hidden(db(), &YPlaylistDatabase::hide_stop_analyze);
  db()->queueAnalysis(a, 0, 0, 0);
  db()->queueAnalysis(b, 0, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return thread(0)->holding == 0; }));
  db()->stopAnalysis();
  ASSERT_TRUE(waitUntil([&] { return hidden.size() == 1; }));
  EXPECT_TRUE(thread(0)->done().isEmpty());
  // b was forgotten: queuing it again analyses it alone.
  m_latch = true;
  db()->queueAnalysis(b, 0, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return hidden.size() == 2; }));
  EXPECT_EQ(thread(0)->done(), QStringList{"b.mp3 kind 0 deck 0 normal 1 hint 0"});
}

TEST_F(AnalysisQueueTest, ImportedTracksAreQueuedInOrderWithTheirTempo) {
  QSignalSpy shown(db(), &YPlaylistDatabase::show_stop_analyze);
  db()->AnalyzeImportedTracks({});
  ASSERT_EQ(shown.size(), 1);
  EXPECT_FALSE(shown[0][0].toBool());
  EXPECT_TRUE(m_threads.isEmpty());

  const TrackList tracks = {dj::test::makeTrack(file("x.mp3"), "X", "124"),
                            dj::test::makeTrack(file("y.mp3"), "Y", "")};
  db()->AnalyzeImportedTracks(tracks);
  ASSERT_EQ(shown.size(), 2);
  EXPECT_TRUE(shown[1][0].toBool());
  ASSERT_EQ(m_threads.size(), 1);
  EXPECT_EQ(thread(0)->initial, QStringList{"x.mp3 kind 0 deck 0 normal 1 hint 124"});
  m_latch = true;
  ASSERT_TRUE(waitUntil([&] { return thread(0)->done().size() == 2; }));
  EXPECT_EQ(thread(0)->done()[1], "y.mp3 kind 0 deck 0 normal 1 hint 0");
}

TEST_F(AnalysisQueueTest, AFolderImportQueuesItsTracksOnlyWhenAskedToAnalyse) {
  QSignalSpy shown(db(), &YPlaylistDatabase::show_stop_analyze);
  const TrackList tracks = {dj::test::makeTrack(file("x.mp3"), "X", "124")};
  db()->sysDirsLoaded(tracks, true);
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_TRUE(m_threads.isEmpty());
  db()->sysDirsLoaded(tracks, false);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0][0].toBool());
  ASSERT_EQ(m_threads.size(), 1);
  EXPECT_EQ(thread(0)->initial, QStringList{"x.mp3 kind 0 deck 0 normal 1 hint 124"});
  m_latch = true;
  ASSERT_TRUE(waitUntil([&] { return thread(0)->done().size() == 1; }));
}

// The cached track as one line, and the library's actions as they leave.
// At a start a deck (or the pads) asks for its tracks before the stored ones
// are in, and gets records made on the spot, which know nothing of the
// stored ones. What it asks to have analysed waits for the tracks and is
// analysed only when the library has not analysed it yet; the stored records
// take the place of those made meanwhile. The deck is deck 1: the tags read
// for the records made on the spot are announced to deck 0, at whatever
// moment the reads end.
TEST_F(AnalysisQueueTest, AnalysesAskedBeforeTheTracksAreInWaitAndSkipAnalysedTracks) {
  const QString analysed = file("analysed.mp3"), stored = file("stored.mp3"),
                fresh = file("fresh.mp3");
  ASSERT_TRUE(dj::test::execOn(
      m_path, {"INSERT INTO samples (sampleId) VALUES ('" + analysed + "')",
               "INSERT INTO tracks (absolutepath, key, bpm) VALUES ('" + analysed + "', 5, 0)",
               "INSERT INTO tracks (absolutepath, title, bpm) VALUES ('" + stored + "', 'Stored', 128)"}));
  QSignalSpy loaded(db(), &YPlaylistDatabase::tracksLoaded);
  QSignalSpy hidden(db(), &YPlaylistDatabase::hide_stop_analyze);
  QStringList askAgain;
  QObject::connect(db(), &YPlaylistDatabase::send_ui_action, db(),
                   [&](dj::UIActionEnum action, int deck, const dj::control_value& v) {
                     if (action == dj::UI_database && deck == 1)
                       askAgain << QFileInfo(v.text).fileName();
                   });
  db()->loadAllTracksInBackground();
  for (const QString& path : {analysed, stored, fresh}) {
    // As a deck's load asks: its record, then an analysis when it is not
    // analysed.
    EXPECT_FALSE(db()->getAudioMediaInfo(path, false, -1, 0).analysed);
    (void)db()->getAudioMediaInfo(path, true, 1, 3);
  }
  EXPECT_TRUE(m_threads.isEmpty());

  ASSERT_TRUE(loaded.wait(30000));
  // The deck that asked for the analysed one is told to ask again.
  EXPECT_EQ(askAgain, QStringList{"analysed.mp3"});
  EXPECT_TRUE(db()->getAudioMediaInfo(analysed, false, -1, 0).analysed);
  EXPECT_TRUE(db()->getTrack(analysed)->isSample);
  EXPECT_EQ(db()->getTrack(stored)->title(), "Stored");
  ASSERT_EQ(m_threads.size(), 1);
  m_latch = true;
  ASSERT_TRUE(waitUntil([&] { return hidden.size() == 1; }));
  QStringList done = thread(0)->done();
  done.sort();
  EXPECT_EQ(done, (QStringList{"fresh.mp3 kind 3 deck 1 normal 0 hint 0",
                               "stored.mp3 kind 3 deck 1 normal 0 hint 128"}));
}

// A record made on the spot while the stored tracks are read, and saved
// meanwhile (its tags read, the file's name as its title): the save waits
// for the load, and once the stored record has taken its place it is not
// written. The stored row and record keep their title and tempo, however
// the save and the hand-over of the tracks meet.
TEST_F(AnalysisQueueTest, ASaveOfARecordTheStoredOneReplacedLeavesTheStoredRow) {
  const QString stored = file("stored.mp3");
  ASSERT_TRUE(dj::test::execOn(m_path, {"INSERT INTO tracks (absolutepath, title, bpm, key) "
                                        "VALUES ('" + stored + "', 'Stored', 128, 5)"}));
  QSignalSpy loaded(db(), &YPlaylistDatabase::tracksLoaded);
  db()->loadAllTracksInBackground();
  (void)db()->getAudioMediaInfo(stored, false, -1, 0);
  const TrackPtr onTheSpot = db()->getTrack(stored);
  ASSERT_TRUE(onTheSpot);
  ASSERT_FALSE(onTheSpot->isInDatabase());
  onTheSpot->setText(ColumnTitle, "stored.mp3");
  db()->saveTracks({onTheSpot});

  ASSERT_TRUE(loaded.wait(30000));
  EXPECT_EQ(db()->getTrack(stored)->title(), "Stored");
  EXPECT_EQ(db()->getTrack(stored)->bpm(), 128);
  db()->unloadDatabase(nullptr, nullptr);  // writes every save still queued
  EXPECT_EQ(dj::test::rowsOf(m_path, "SELECT title, bpm, key FROM tracks"),
            QStringList{"Stored|128|5"});
}

// The same record made on the spot, replaced by the stored one while its
// tags are still being read (here by a load of the whole file, before the
// read's texts can arrive): the texts read for it, the file's name as its
// title, do not overwrite the stored record's.
TEST_F(AnalysisQueueTest, TagsReadForARecordTheStoredOneReplacedAreDropped) {
  const QString stored = file("stored.mp3");
  ASSERT_TRUE(dj::test::execOn(m_path, {"INSERT INTO tracks (absolutepath, title, bpm, tags_read) "
                                        "VALUES ('" + stored + "', 'Stored', 128, 1)"}));
  QSignalSpy readsEnded(db(), qOverload<QString, bool>(&YPlaylistDatabase::updateTracksTable));
  EXPECT_FALSE(db()->getAudioMediaInfo(stored, false, -1, 0).analysed);
  db()->loadAllTracks(nullptr, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !readsEnded.isEmpty(); }));
  EXPECT_EQ(db()->getTrack(stored)->title(), "Stored");
}

class CacheReportsTest : public AnalysisQueueTest {
 protected:
  void SetUp() override {
    AnalysisQueueTest::SetUp();
    dj::registerEngineMetaTypes();
    QObject::connect(db(), &YPlaylistDatabase::send_ui_action, db(),
                     [this](dj::UIActionEnum action, int channel, const dj::control_value& v) {
                       QString payload = v.payload.toString();
                       if (v.payload.metaType() == QMetaType::fromType<dj::AudioAnalyzeData>())
                         payload = "status " + QString::number(
                                                   v.payload.value<dj::AudioAnalyzeData>().status);
                       m_actions << QString("%1@%2 %3 %4 %5")
                                        .arg(int(action))
                                        .arg(channel)
                                        .arg(QFileInfo(v.text).fileName())
                                        .arg(v.temporary)
                                        .arg(payload);
                     });
  }
  static QString state(const TrackPtr& t) {
    QStringList beats;
    for (double b : t->beats()) beats << QString::number(b);
    QStringList cues;
    for (const dj::AudioCue& c : t->cues()) cues << QString("%1:%2@%3").arg(c.index).arg(c.name).arg(c.time);
    const Track::Texts x = t->allTexts();
    QMutexLocker lock(&t->mutex);
    return QString("bpm %1 key %2 beats [%3] ts %4 offset %5 gain %6 cues [%7] %8/%9 len %10")
        .arg(x[ColumnBpm])
        .arg(x[ColumnKey])
        .arg(beats.join(','))
        .arg(t->timeSignature)
        .arg(t->bpmOffset)
        .arg(t->max_val_gain)
        .arg(cues.join(','))
        .arg(x[ColumnArtist])
        .arg(x[ColumnTitle])
        .arg(x[ColumnLength]);
  }
  QStringList m_actions;
};

template <typename T>
QVariant v(const T& value) {
  return QVariant::fromValue(value);
}

TEST_F(CacheReportsTest, AnalysisResultsAndEngineReportsChangeOnlyWhatTheyShould) {
  const QString a = file("a.mp3");
  const QString other = m_dir.filePath("other.mp3");
  const auto bpm = [&](double value, bool final, QString path = {}) {
    dj::AUDIOBPMResults r;
    r.path = path.isEmpty() ? a : path;
    r.bpm = value;
    r.flag = final;
    return r;
  };
  const auto grid = [&](QVector<double> times, bool final) {
    dj::AUDIOBPMResults r = bpm(128, final);
    for (double t : times) r.beats.append({t, 128.0f, 0.0f});
    r.timeSignature = 4;
    r.gridOffset = 0.02;
    return r;
  };
  const auto key = [&](int k, bool flag) {
    dj::AUDIOKeyResults r;
    r.path = a;
    r.key = k;
    r.flag = flag;
    return r;
  };
  const auto progress = [&](int status, float gain) {
    dj::AudioAnalyzeData d;
    d.status = status;
    d.path = a;
    d.flag = true;
    d.loudness = gain;
    return d;
  };
  const auto cue = [&](QString trackKey, int index) {
    return dj::AudioCue{trackKey, index, 3.5, 0, "Drop"};
  };
  const auto media = [&](float tempo) {
    dj::AudioMediaInfo m;
    m.path = a;
    m.artist = "New Artist";
    m.title = "New Title";
    m.bpm = tempo;
    m.lengthSeconds = 201.5;
    return m;
  };
  const QString base = "bpm 120 key  beats [] ts -1 offset 0 gain -9999 cues [] unknown artist/Title len 240";
  const auto with = [&](const QString& from, const QString& to) {
    QString s = base;
    return s.replace(from, to);
  };
  YPlaylistDatabase* d = db();
  struct Row {
    const char* name;
    std::function<void(const TrackPtr&)> setup;
    std::function<void()> act;
    QString expected;
    QStringList actions = {};
  };
  const std::vector<Row> rows = {
      {"BPM 128", {}, [&] { d->bpm_results_received(dj::AUDIO_BPM_RESULTS, 1, v(bpm(128, false))); },
       with("bpm 120", "bpm 128")},
      {"BPM 127.5", {}, [&] { d->bpm_results_received(dj::AUDIO_BPM_RESULTS, 1, v(bpm(127.5, true))); },
       with("bpm 120", "bpm 127.5")},
      {"BPM 0, not final", {}, [&] { d->bpm_results_received(dj::AUDIO_BPM_RESULTS, 1, v(bpm(0, false))); },
       base},
      {"BPM 0, final", {}, [&] { d->bpm_results_received(dj::AUDIO_BPM_RESULTS, 1, v(bpm(0, true))); },
       with("bpm 120", "bpm 0")},
      {"no tempo found (-1)", {},
       [&] { d->bpm_results_received(dj::AUDIO_BPM_RESULTS, 1, v(bpm(-1, true))); }, base},
      {"BPM of a file not cached", {},
       [&] { d->bpm_results_received(dj::AUDIO_BPM_RESULTS, 1, v(bpm(99, true, other))); }, base},
      {"BPM of the wrong type", {}, [&] { d->bpm_results_received(dj::AUDIO_BPM_RESULTS, 1, 128); },
       base},
      {"beats", {}, [&] { d->beats_results_received(dj::AUDIO_BPM_RESULTS, 1, v(grid({0.5, 0.97}, false))); },
       with("beats [] ts -1 offset 0", "beats [0.5,0.97] ts 4 offset 0.02")},
      {"no beats, not final", [](const TrackPtr& t) { t->setBeats({1.0}); },
       [&] { d->beats_results_received(dj::AUDIO_BPM_RESULTS, 1, v(grid({}, false))); },
       with("beats []", "beats [1]")},
      {"a key where there was none", {},
       [&] { d->key_results_received(dj::AUDIO_KEY_RESULTS, 1, v(key(5, false))); },
       with("key ", "key 5")},
      {"a key does not replace one without the flag",
       [](const TrackPtr& t) { t->setText(ColumnKey, "7"); },
       [&] { d->key_results_received(dj::AUDIO_KEY_RESULTS, 1, v(key(5, false))); },
       with("key ", "key 7")},
      {"a flagged key does", [](const TrackPtr& t) { t->setText(ColumnKey, "7"); },
       [&] { d->key_results_received(dj::AUDIO_KEY_RESULTS, 1, v(key(5, true))); },
       with("key ", "key 5")},
      {"progress is only passed on", {},
       [&] { d->analyze_track_finished(dj::AUDIO_ANALYSIS_PROGRESS, 2, v(progress(1, -7))); }, base,
       {"162@2 a.mp3 1 status 1"}},
      {"a finished analysis stores the loudness", {},
       [&] { d->analyze_track_finished(dj::AUDIO_ANALYSIS_PROGRESS, 2, v(progress(2, -7.5))); },
       with("gain -9999", "gain -7.5"), {"162@2 a.mp3 1 status 2"}},
      {"a cue set on a deck", {},
       [&] { d->received_audio_property_changed(dj::AUDIO_CUE_SET, 1, v(cue(a, 2))); },
       with("cues []", "cues [2:Drop@3.5]")},
      {"a cue without its track", {},
       [&] { d->received_audio_property_changed(dj::AUDIO_CUE_SET, 1, v(cue("", 2))); }, base},
      {"a cue removed on a deck", [&](const TrackPtr& t) { t->setCue(cue(a, 2)); },
       [&] { d->received_audio_property_changed(dj::AUDIO_CUE_DELETED, 1, v(cue(a, 2))); }, base},
      {"a deck's media information with BPM -1", {},
       [&] { d->received_audio_property_changed(dj::AUDIO_MEDIA_INFO, 1, v(media(-1))); }, base,
       {"162@1 a.mp3 0 0"}},
      {"a deck's media information with BPM 0", {},
       [&] { d->received_audio_property_changed(dj::AUDIO_MEDIA_INFO, 1, v(media(0))); },
       with("bpm 120", "bpm 0"), {"162@1 a.mp3 0 0"}},
      {"a deck's beat grid", {},
       [&] { d->received_audio_property_changed(dj::AUDIO_BPM_RESULTS, 2, v(grid({0.25}, false))); },
       with("beats [] ts -1 offset 0", "beats [0.25] ts 4 offset 0.02"), {"162@2 a.mp3 0 0"}},
      {"tags a deck read", {},
       [&] { d->received_audio_property_changed(dj::AUDIO_MEDIA_INFO_REPLY, 0, v(media(126.25))); },
       "bpm 126.25 key  beats [] ts -1 offset 0 gain -9999 cues [] New Artist/New Title len 201.5"},
      {"a payload of the wrong type", {},
       [&] { d->received_audio_property_changed(dj::AUDIO_CUE_SET, 1, QString("x")); }, base},
      {"a recording still running", {},
       [&] {
         d->received_audio_property_changed(dj::AUDIO_RECORDER_STATE, 0,
                                            v(dj::AudioRecord{other, 1}));
       },
       base},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TrackPtr track = dj::test::makeTrack(a);
    d->insertTrack(a, track);
    if (row.setup) row.setup(track);
    m_actions.clear();
    row.act();
    EXPECT_EQ(state(track), row.expected);
    EXPECT_EQ(m_actions, row.actions);
    EXPECT_FALSE(d->containsTrack(other));
  }
}

TEST_F(CacheReportsTest, TheEnginesRecordOfACachedTrack) {
  const QString a = file("a.mp3");
  EXPECT_TRUE(db()->getAudioMediaInfo("", false, -1, 0).media.path.isEmpty());

  // First seen: path and name only, and the track is cached.
  const AUDIOTrackInfo first = db()->getAudioMediaInfo(a, false, -1, 0);
  EXPECT_EQ(first.media.path, a);
  EXPECT_EQ(first.media.fileName, "a.mp3");
  EXPECT_TRUE(first.media.title.isEmpty());
  ASSERT_TRUE(db()->containsTrack(a));

  const TrackPtr t = dj::test::makeTrack(a, "Song", "125", "180");
  const std::pair<TrackColumn, QString> texts[] = {
      {ColumnArtist, "Artist"},   {ColumnAlbum, "Album"},      {ColumnGenre, "House"},
      {ColumnComment, "Comment"}, {ColumnComposer, "Composer"}, {ColumnAlbumArtist, "Various"},
      {ColumnTracknumber, "07"},  {ColumnBitrate, "320"},       {ColumnKey, "4"}};
  for (const auto& [column, text] : texts) t->setText(column, text);
  t->setBeats({0.1, 0.58});
  {
    QMutexLocker lock(&t->mutex);
    t->loaded = true;
    t->timeSignature = 4;
    t->bpmOffset = 0.03;
    t->max_val_gain = -9.5f;
  }
  db()->insertTrack(a, t);
  const AUDIOTrackInfo info = db()->getAudioMediaInfo(a, false, -1, 0);
  const struct {
    const char* field;
    QVariant actual;
    QVariant expected;
  } fields[] = {
      {"path", info.media.path, a},
      {"file name", info.media.fileName, "a.mp3"},
      {"artist", info.media.artist, "Artist"},
      {"title", info.media.title, "Song"},
      {"album", info.media.album, "Album"},
      {"genre", info.media.genre, "House"},
      {"comment", info.media.comment, "Comment"},
      {"composer", info.media.composer, "Composer"},
      {"album artist", info.media.albumArtist, "Various"},
      {"track number", info.media.trackNumber, "7"},
      {"bpm", info.media.bpm, 125.0f},
      {"length", info.media.lengthSeconds, 180.0},
      {"bit rate", info.media.bitrate, 320.0},
      {"results bpm", info.bpmResults.bpm, 125.0},
      {"results offset", info.bpmResults.gridOffset, 0.03},
      {"beat entries", info.bpmResults.beats.size(), 2},
      {"second beat", info.bpmResults.beats.value(1).time, 0.58},
      {"beat tempo", info.bpmResults.beats.value(1).bpm, 125.0f},
      {"results time signature", info.bpmResults.timeSignature, 4},
      {"results path", info.bpmResults.path, a},
      {"beat times", QVariant::fromValue(info.beatTimes), QVariant::fromValue(QVector<double>{0.1, 0.58})},
      {"time signature", info.timeSignature, 4},
      {"key", info.keyResults.key, 4},
      {"offset", info.bpmOffset, 0.03},
      {"analysed", info.analysed, true},
      {"gain", info.loudnessGain, -9.5f},
  };
  for (const auto& f : fields) EXPECT_EQ(f.actual, f.expected) << f.field;

  // An empty key is -1, an empty tempo 0; with analyze only the path comes
  // back and the job is queued for the deck.
  t->setText(ColumnKey, "");
  t->setText(ColumnBpm, "");
  const AUDIOTrackInfo bare = db()->getAudioMediaInfo(a, false, -1, 0);
  EXPECT_EQ(bare.keyResults.key, -1);
  EXPECT_EQ(bare.media.bpm, 0.0f);
  const AUDIOTrackInfo queued = db()->getAudioMediaInfo(a, true, 2, 3);
  EXPECT_EQ(queued.media.path, a);
  EXPECT_TRUE(queued.media.title.isEmpty());
  ASSERT_EQ(m_threads.size(), 1);
  EXPECT_EQ(thread(0)->initial, QStringList{"a.mp3 kind 3 deck 2 normal 0 hint 0"});
}

TEST_F(CacheReportsTest, PlayedTracksCountAndKeepTheirFirstPlay) {
  const QString a = file("a.mp3");
  const TrackPtr t = dj::test::makeTrack(a);
  db()->insertTrack(a, t);
  db()->markTrackPlayed(m_dir.filePath("other.mp3"));
  EXPECT_FALSE(db()->containsTrack(m_dir.filePath("other.mp3")));
  db()->markTrackPlayed(a);
  EXPECT_EQ(t->text(ColumnPlayCount), "1");
  const QString first = t->text(ColumnFirstPlayed);
  EXPECT_FALSE(first.isEmpty());
  EXPECT_EQ(t->text(ColumnLastPlayed), first);
  EXPECT_GT(t->lastPlayedDate().toMSecsSinceEpoch(), 0);
  t->setText(ColumnFirstPlayed, "Mon Jan 1 10:00:00 2024");
  db()->markTrackPlayed(a);
  EXPECT_EQ(t->text(ColumnPlayCount), "2");
  EXPECT_EQ(t->text(ColumnFirstPlayed), "Mon Jan 1 10:00:00 2024");
}

// The engine thread asks while the GUI thread writes results and deck
// reports: nothing waits for ever, and every record read is whole.
TEST_F(CacheReportsTest, TheEngineThreadAsksWhileTheGuiThreadWrites) {
  m_latch = true;
  const QString a = file("a.mp3"), b = file("b.mp3");
  const TrackPtr track = dj::test::makeTrack(a, "T0", "0");
  track->setText(ColumnArtist, "A0");
  {
    // Complete: no tag read (a third writer) is asked for.
    QMutexLocker lock(&track->mutex);
    track->loaded = true;
  }
  db()->insertTrack(a, track);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread engine([&] {
    for (int i = 0; i < 10000; ++i) {
      const AUDIOTrackInfo info = db()->getAudioMediaInfo(a, false, -1, 0);
      const QString n = info.media.title.mid(1);
      if (info.media.artist.mid(1) != n || QString::number(info.media.bpm) != n) ++torn;
      db()->cancelAnalysis(1, true);
      db()->queueAnalysis(i % 2 ? a : b, 0, 1 + i % 2, 3);
    }
    done = true;
  });
  int n = 0;
  int writes = 0;
  while (!done) {
    dj::AudioMediaInfo m;
    m.path = a;
    m.artist = QString("A%1").arg(n);
    m.title = QString("T%1").arg(n);
    m.bpm = float(n);
    db()->received_audio_property_changed(dj::AUDIO_MEDIA_INFO_REPLY, 0, v(m));
    dj::AUDIOKeyResults k;
    k.path = a;
    k.key = n % 24;
    k.flag = true;
    db()->key_results_received(dj::AUDIO_KEY_RESULTS, 1, v(k));
    n = (n + 1) % 1000;
    ++writes;
    QCoreApplication::processEvents();
  }
  engine.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(writes, 10);
}

}  // namespace
}  // namespace dj::dbase
