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
#include "audio/engine/enginerecords.h"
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

}  // namespace
}  // namespace dj::dbase
