// The tag thread: reading order, priority reads, batches, urgent sends,
// stops and the restart of a run that was leaving, with an injected reader.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <functional>

#include "library/fileinfothread.h"

using namespace dj::dbase;

namespace {

// A copy that shares no list block with the original, made under the
// caller's lock: a shared copy released outside it while the worker appends
// is ordered only by Qt's relaxed reference count check, which the race
// checker cannot follow.
QStringList ownCopy(const QStringList& list) { return QStringList(list.cbegin(), list.cend()); }

// What the thread sent, in order ("updateTracks a,b" / "left 3").
class Recorder {
 public:
  explicit Recorder(FileInfoThread& thread) {
    QObject::connect(
        &thread, &FileInfoThread::updateTracks, &thread,
        [this](const TrackList& tracks, bool coverOnly) {
          QStringList names;
          for (const TrackPtr& track : tracks) names << track->title();
          add("updateTracks " + names.join(",") + (coverOnly ? " cover" : ""));
        },
        Qt::DirectConnection);
    QObject::connect(
        &thread, &FileInfoThread::updateReadTagsNumber, &thread,
        [this](int count) { add(QString("left %1").arg(count)); }, Qt::DirectConnection);
  }
  QStringList events() const {
    QMutexLocker lock(&m_mutex);
    return ownCopy(m_events);
  }
  QStringList batches() const { return events().filter("updateTracks"); }

 private:
  void add(const QString& event) {
    QMutexLocker lock(&m_mutex);
    m_events << event;
  }
  mutable QMutex m_mutex;
  QStringList m_events;
};

// A reader that names each record after its file, logs the reading order
// and can hold the thread inside one file until released.
class GatedReader {
 public:
  FileInfoThread::Reader reader() {
    return [this](const QString& path, dj::AudioMediaInfo& info, bool) {
      info.title = path;
      bool hold = false;
      {
        QMutexLocker lock(&m_mutex);
        m_order << path;
        hold = path == m_holdAt;
      }
      if (hold) {
        m_entered.release();
        m_resume.acquire();
      }
    };
  }
  void holdAt(const QString& path) {
    QMutexLocker lock(&m_mutex);
    m_holdAt = path;
  }
  bool waitEntered() { return m_entered.tryAcquire(1, 10000); }
  void resume() { m_resume.release(); }
  QStringList order() const {
    QMutexLocker lock(&m_mutex);
    return ownCopy(m_order);
  }

 private:
  mutable QMutex m_mutex;
  QStringList m_order;
  QString m_holdAt;
  QSemaphore m_entered;
  QSemaphore m_resume;
};

struct OrderCase {
  const char* name;
  QStringList queued;  // at the start; the thread is held inside the first
  QStringList request;
  bool urgent;
  QStringList order;        // the reading order
  QStringList batches;      // what updateTracks carried
};

TEST(FileInfoThread, RequestsAreReadFirstInRequestOrderAndUrgentOnesAreSentAtOnce) {
  const OrderCase cases[] = {
      // Urgent while a file is read: the batch goes right after that file.
      {"urgent", {"a", "b", "c"}, {"d"}, true, {"a", "d", "b", "c"},
       {"updateTracks a", "updateTracks d,b,c"}},
      {"not urgent", {"a", "b", "c"}, {"d"}, false, {"a", "d", "b", "c"},
       {"updateTracks a,d,b,c"}},
      // One queued path moves forward; the others keep their order.
      {"queued one", {"a", "b", "c", "d"}, {"c"}, false, {"a", "c", "b", "d"},
       {"updateTracks a,c,b,d"}},
      // Only b is queued: x and y are read as well, in request order.
      {"mixed", {"a", "b", "c"}, {"x", "b", "y"}, false, {"a", "x", "b", "y", "c"},
       {"updateTracks a,x,b,y,c"}},
      // The path being read is read again when asked again.
      {"current", {"a", "b"}, {"a", "a"}, false, {"a", "a", "b"}, {"updateTracks a,a,b"}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    GatedReader gate;
    FileInfoThread thread(c.queued, false);
    thread.setReader(gate.reader());
    Recorder recorder(thread);
    gate.holdAt(c.queued.first());
    thread.start();
    ASSERT_TRUE(gate.waitEntered());
    thread.addTracks(c.request, c.urgent);
    gate.holdAt(QString());
    gate.resume();
    ASSERT_TRUE(thread.wait(10000));
    EXPECT_EQ(gate.order(), c.order);
    EXPECT_EQ(recorder.batches(), c.batches);
    EXPECT_EQ(recorder.events().last(), recorder.batches().last());
    EXPECT_TRUE(recorder.events().contains("left 0"));
    EXPECT_FALSE(thread.hasWork());
  }
}

TEST(FileInfoThread, RecordsTravelInBatchesOfElevenAndAStopDropsWhatWasNotSent) {
  QStringList twelve;
  for (int n = 0; n < 12; ++n) twelve << QString("f%1").arg(n, 2, 10, QChar('0'));
  {
    GatedReader gate;
    FileInfoThread thread(twelve, false);
    thread.setReader(gate.reader());
    Recorder recorder(thread);
    thread.start();
    ASSERT_TRUE(thread.wait(10000));
    const QStringList events = recorder.events();
    ASSERT_EQ(events.size(), 12 + 1 + 2) << events.join("\n").toStdString();
    EXPECT_EQ(events[10], "left 1");
    EXPECT_EQ(events[11], "updateTracks " + twelve.mid(0, 11).join(","));
    EXPECT_EQ(events[12], "left 0");
    EXPECT_EQ(events[13], "left 0");
    EXPECT_EQ(events[14], "updateTracks f11");
  }
  {
    GatedReader gate;
    FileInfoThread thread(twelve, false);
    thread.setReader(gate.reader());
    Recorder recorder(thread);
    gate.holdAt("f03");
    thread.start();
    ASSERT_TRUE(gate.waitEntered());
    thread.stop_thread_recieved();
    gate.resume();
    ASSERT_TRUE(thread.wait(10000));
    EXPECT_TRUE(recorder.batches().isEmpty());
    EXPECT_EQ(gate.order(), twelve.mid(0, 4));
    EXPECT_TRUE(thread.hasWork());  // what was not read stays queued
  }
}

TEST(FileInfoThread, TheTitleFallsBackToTheFileNameAndNumbersAreShort) {
  FileInfoThread thread({"/music/Deep Set.part1.mp3", "/music/Named.mp3"}, false);
  thread.setReader([](const QString& path, dj::AudioMediaInfo& info, bool readCover) {
    EXPECT_FALSE(readCover);
    if (path.endsWith("Named.mp3")) info.title = "Tagged";
    info.bpm = 120.0f;
    info.lengthSeconds = 245.1234;
    info.bitrate = 320.0;
    info.genre = "House";
  });
  // Appended under a lock: when the thread has ended before wait() is
  // called, wait() orders nothing the race checker can see.
  QMutex mutex;
  TrackList read;
  QObject::connect(
      &thread, &FileInfoThread::updateTracks, &thread,
      [&](const TrackList& tracks) {
        QMutexLocker lock(&mutex);
        read << tracks;
      },
      Qt::DirectConnection);
  thread.start();
  ASSERT_TRUE(thread.wait(10000));
  QMutexLocker lock(&mutex);
  ASSERT_EQ(read.size(), 2);
  EXPECT_EQ(read[0]->title(), "Deep Set.part1");
  EXPECT_EQ(read[1]->title(), "Tagged");
  EXPECT_EQ(read[0]->text(ColumnBpm), "120");
  EXPECT_EQ(read[0]->text(ColumnLength), "245.123");
  EXPECT_EQ(read[0]->text(ColumnBitrate), "320");
  EXPECT_EQ(read[0]->genre(), "House");
  EXPECT_EQ(read[0]->absolutePath(), "/music/Deep Set.part1.mp3");
}

// The restart rule at the thread's level, where the race checker sees
// every hand-over: a run held after its last empty check while a request
// arrives is started again from its finished() and reads the request.
std::atomic<bool> g_hold{false};
QSemaphore g_held;
QSemaphore g_release;

void holdWhileLeaving(RestartableThread*) {
  if (!g_hold.exchange(false)) return;
  g_held.release();
  g_release.acquire();
}

TEST(FileInfoThread, ARunLeavingWhileARequestArrivesIsStartedAgain) {
  RestartableThread::setLeavingHook(&holdWhileLeaving);
  GatedReader gate;
  FileInfoThread thread({}, false);
  thread.setReader(gate.reader());
  QObject owner;
  QObject::connect(
      &thread, &QThread::finished, &owner,
      [&thread] { thread.restartIfWorkLeft(QThread::LowPriority); }, Qt::QueuedConnection);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    const QString first = QString("a%1").arg(round);
    const QString second = QString("b%1").arg(round);
    g_hold = true;
    thread.addTracks({first}, false);
    thread.startIfIdle(QThread::LowPriority);
    ASSERT_TRUE(g_held.tryAcquire(1, 10000));
    thread.addTracks({second}, false);
    thread.startIfIdle(QThread::LowPriority);  // running: starts nothing
    g_release.release();
    QDeadlineTimer deadline(10000);
    while (!(gate.order().contains(second) && thread.isFinished() && !thread.hasWork()) &&
           !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(gate.order().contains(second));
    QCoreApplication::processEvents();
  }
  RestartableThread::setLeavingHook(nullptr);
}

}  // namespace
