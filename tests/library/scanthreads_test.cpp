// The folder threads on temporary trees: listings for the browser, the
// import's walk, its stop, and the start queue.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

#include "app/threadexit.h"
#include "library/dirthread.h"
#include "library/supportedfiles.h"
#include "library/systemdirsthread.h"
#include "library/threadstartqueue.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;

namespace {

bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::yieldCurrentThread();
  }
  return true;
}

// A fresh folder of the test's own.
QString freshFolder(const QString& name) {
  const QString path = dj::test::homeDir() + "/" + name;
  QDir(path).removeRecursively();
  EXPECT_TRUE(QDir().mkpath(path));
  return path;
}

void touch(const QString& path) { ASSERT_TRUE(dj::test::writeFile(path, "x")); }

QStringList audioNameFilters() {
  QStringList filters;
  for (const QString& extension : supportedExtensions()) filters << "*." + extension;
  return filters;
}

// Listings.

class Listings {
 public:
  explicit Listings(DirThread& thread) {
    QObject::connect(
        &thread, &DirThread::itemReady, &thread,
        [this](const BrowserTreeInfoPtr& info) {
          QMutexLocker lock(&m_mutex);
          m_results << info;
        },
        Qt::DirectConnection);
  }
  // A copy of its own: a shared one released outside the lock is ordered
  // only by Qt's reference count, which the race checker cannot follow.
  QList<BrowserTreeInfoPtr> results() const {
    QMutexLocker lock(&m_mutex);
    return QList<BrowserTreeInfoPtr>(m_results.cbegin(), m_results.cend());
  }
  int size() const { return results().size(); }

 private:
  mutable QMutex m_mutex;
  QList<BrowserTreeInfoPtr> m_results;
};

QStringList names(const QFileInfoList& entries) {
  QStringList list;
  for (const QFileInfo& entry : entries) list << entry.fileName();
  return list;
}

TEST(DirThreadListing, ARequestForAQueuedPathIsAnsweredOnceAndAnAnsweredOneAgain) {
  const QString folder = freshFolder("twice");
  touch(folder + "/a.mp3");
  DirThread thread;
  Listings listings(thread);
  // Queued before the thread runs, so both requests are waiting together.
  thread.addRequest({folder, int(QDir::Files), int(QDir::Name), {}});
  thread.addRequest({folder, int(QDir::Files), int(QDir::Name), {}});
  thread.addRequest({"Drives", int(QDir::NoFilter), int(QDir::NoSort), {}});
  thread.start();
  ASSERT_TRUE(waitUntil([&] { return listings.size() == 2; }));
  thread.addRequest({folder, int(QDir::Files), int(QDir::Name), {}});
  ASSERT_TRUE(waitUntil([&] { return listings.size() == 3; }));
  QStringList paths;
  for (const BrowserTreeInfoPtr& info : listings.results()) paths << info->path;
  EXPECT_EQ(paths, QStringList({folder, "Drives", folder}));
  thread.stop();
  EXPECT_TRUE(thread.isFinished());
}

TEST(DirThreadListing, EntriesDatesAndDriveRoots) {
  const QString folder = freshFolder("listing");
  for (const char* name : {"b.mp3", "a.mp3", "c.txt"}) touch(folder + "/" + name);
  ASSERT_TRUE(QDir().mkpath(folder + "/sub.mp3"));
  struct Case {
    QString path;
    QDir::Filters filters;
    QStringList nameFilters;
    QStringList entries;  // empty: checked below
    bool dated;
  };
  const QList<Case> cases{
      {folder, QDir::Files, {"*.mp3"}, {"a.mp3", "b.mp3"}, true},
      {folder, QDir::AllEntries | QDir::NoDotAndDotDot, {}, {"a.mp3", "b.mp3", "c.txt", "sub.mp3"}, true},
      {folder + "/missing", QDir::Files, {}, {}, false},
      {"Drives", QDir::NoFilter, {}, {}, false},
      {"Drives2", QDir::NoFilter, {}, {}, false},
  };
  DirThread thread;
  Listings listings(thread);
  thread.start();
  for (int i = 0; i < cases.size(); ++i) {
    thread.addRequest({cases[i].path, int(cases[i].filters), int(QDir::Name), cases[i].nameFilters});
    ASSERT_TRUE(waitUntil([&] { return listings.size() == i + 1; }));
  }
  const QList<BrowserTreeInfoPtr> results = listings.results();
  for (int i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(results[i]->path, c.path);
    EXPECT_EQ(results[i]->lastModified.isValid(), c.dated);
    if (!DirThread::isDrivesPath(c.path)) {
      EXPECT_EQ(names(results[i]->entries), c.entries);
      continue;
    }
    // The roots of real volumes: the root file system is one, the kernel's
    // own are none.
    QStringList roots;
    for (const QFileInfo& root : results[i]->entries) roots << root.absoluteFilePath();
    EXPECT_TRUE(roots.contains("/")) << roots.join(" ").toStdString();
    for (const QString& root : roots)
      EXPECT_FALSE(root.startsWith("/proc") || root.startsWith("/sys") || root.startsWith("/dev"))
          << root.toStdString();
  }
}

// The walk.

// What the scan thread sent, in order, from its own thread.
class ScanRecorder {
 public:
  explicit ScanRecorder(SystemDirsThread& thread) {
    QObject::connect(
        &thread, &SystemDirsThread::saveFilesToDB, &thread,
        [this](const TrackList& tracks) {
          QStringList paths;
          for (const TrackPtr& track : tracks) paths << track->absolutePath();
          int saves = 0;
          {
            QMutexLocker lock(&m_mutex);
            m_events << "save " + paths.join(",");
            saves = ++m_saves;
          }
          if (m_onSave) m_onSave(saves, paths.join(","));
        },
        Qt::DirectConnection);
    QObject::connect(
        &thread, &SystemDirsThread::indexedFilesNumbersSignal, &thread,
        [this](int count) {
          QMutexLocker lock(&m_mutex);
          m_events << QString("count %1").arg(count);
        },
        Qt::DirectConnection);
    QObject::connect(
        &thread, &SystemDirsThread::dirTracksPopulated, &thread,
        [this](const TrackList& tracks, bool flag) {
          QMutexLocker lock(&m_mutex);
          QStringList paths;
          for (const TrackPtr& track : tracks) paths << track->absolutePath();
          m_events << QString("populated %1 ").arg(flag) + paths.join(",");
        },
        Qt::DirectConnection);
  }
  // Called in the worker with the number of saves so far and the path;
  // set while the thread does not run.
  void onSave(std::function<void(int, const QString&)> f) { m_onSave = std::move(f); }
  QStringList events() const {  // a copy of its own, as above
    QMutexLocker lock(&m_mutex);
    return QStringList(m_events.cbegin(), m_events.cend());
  }
  QStringList take(const QString& prefix) const {
    QStringList picked;
    for (const QString& event : events())
      if (event.startsWith(prefix)) picked << event.mid(prefix.size());
    return picked;
  }

 private:
  mutable QMutex m_mutex;
  QStringList m_events;
  int m_saves = 0;
  std::function<void(int, const QString&)> m_onSave;
};

// Runs the thread once through the queue and waits for its end.
void runOnce(SystemDirsThread& thread) {
  thread.startIfIdle(QThread::LowPriority);
  ASSERT_TRUE(waitUntil([&] { return thread.isFinished(); }));
  thread.restartIfWorkLeft(QThread::LowPriority);
  ASSERT_TRUE(waitUntil([&] { return thread.isFinished(); }));
}

TEST(FolderWalk, EveryAudioFileIsSavedOnceBeforeTheFolderListRepeatsThem) {
  const QString top = freshFolder("walk");
  const QStringList audio{top + "/a.mp3", top + "/B.MP3", top + "/new\nline.mp3",
                          top + "/sub/c.Wav", top + "/sub/deep/d.ogg"};
  for (const QString& path : audio) touch(path);
  for (const char* name : {"/notes.txt", "/cover.jpg", "/mp3"}) touch(top + name);
  // Links: to a folder (walked once, not twice), back to the top (a loop),
  // to a file (not a file of its own); a name that is not UTF-8 (no path
  // could ever open it again).
  ASSERT_TRUE(QFile::link(top + "/sub", top + "/link-to-sub"));
  ASSERT_TRUE(QFile::link(top, top + "/sub/loop"));
  ASSERT_TRUE(QFile::link(top + "/a.mp3", top + "/linked.mp3"));
  const QByteArray raw = QFile::encodeName(top) + "/\xff\xfe.mp3";
  const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);

  ThreadStartQueue queue;
  SystemDirsThread thread(&queue);
  ScanRecorder recorder(thread);
  thread.configure(top, QDir::Files | QDir::NoSymLinks, QDir::Name, audioNameFilters(), true,
                   true);
  thread.addFolder(top, false);  // the first flag stays
  runOnce(thread);

  const QStringList saves = recorder.take("save ");
  QStringList sorted = saves;
  sorted.sort();
  QStringList expected = audio;
  expected.sort();
  EXPECT_EQ(sorted, expected);  // one signal per file, one track in each
  const QStringList events = recorder.events();
  ASSERT_FALSE(events.isEmpty());
  EXPECT_EQ(events.last(), "populated 1 " + saves.join(","));
  EXPECT_EQ(events[events.size() - 2], "count 5");
  EXPECT_EQ(events[1], "count 1");  // the first file always counts
  EXPECT_FALSE(thread.hasWork());
}

TEST(FolderWalk, MissingFoldersAndVanishedFilesGiveNoTracks) {
  const QString top = freshFolder("vanishing");
  for (int n = 0; n < 50; ++n) touch(QString("%1/%2.mp3").arg(top).arg(n, 2, 10, QChar('0')));
  ThreadStartQueue queue;
  SystemDirsThread thread(&queue);
  ScanRecorder recorder(thread);
  // While the first file is handed over, the others go.
  recorder.onSave([&](int saves, const QString& path) {
    if (saves != 1) return;
    for (const QFileInfo& file : QDir(top).entryInfoList(QDir::Files))
      if (file.absoluteFilePath() != path) QFile::remove(file.filePath());
  });
  thread.configure(top + "/missing", QDir::Files | QDir::NoSymLinks, QDir::Name,
                   audioNameFilters(), true, false);
  thread.addFolder(top, false);
  runOnce(thread);
  const QStringList populated = recorder.take("populated ");
  ASSERT_EQ(populated.size(), 2);
  EXPECT_EQ(populated[0].count(','), 0);  // the one file left
  EXPECT_TRUE(QFileInfo::exists(populated[0].mid(2)));
  EXPECT_EQ(populated[1], "0 ");  // the missing folder: nothing
  EXPECT_EQ(recorder.take("save ").size(), 1);
}

TEST(FolderWalk, TheWalkRunsNicerThanTheMainThread) {
  // The normal scheduler ignores QThread's low priorities; the walk has to
  // give way to the GUI thread through its nice level.
  const QString top = freshFolder("nice");
  touch(top + "/a.mp3");
  ThreadStartQueue queue;
  SystemDirsThread thread(&queue);
  ScanRecorder recorder(thread);
  std::atomic<int> nice{-100};
  recorder.onSave([&](int, const QString&) { nice = getpriority(PRIO_PROCESS, id_t(gettid())); });
  thread.configure(top, QDir::Files | QDir::NoSymLinks, QDir::Name, audioNameFilters(), true,
                   false);
  thread.addFolder(top, false);
  runOnce(thread);
  EXPECT_EQ(nice.load(), std::min(getpriority(PRIO_PROCESS, id_t(getpid())) + 5, 19));
}

TEST(FolderWalk, AStopInTheMiddleSendsNothingMoreAndALaterRunCompletesTheFolder) {
  const QString top = freshFolder("stopped");
  for (int n = 0; n < 100; ++n) touch(QString("%1/%2.mp3").arg(top).arg(n));
  ThreadStartQueue queue;
  SystemDirsThread thread(&queue);
  ScanRecorder recorder(thread);
  recorder.onSave([&](int saves, const QString&) {
    if (saves == 3) thread.stop_thread_recieved();
  });
  thread.configure(top, QDir::Files | QDir::NoSymLinks, QDir::Name, audioNameFilters(), true,
                   true);
  thread.startIfIdle(QThread::LowPriority);
  ASSERT_TRUE(waitUntil([&] { return thread.isFinished(); }));
  EXPECT_EQ(recorder.take("save ").size(), 3);
  EXPECT_TRUE(recorder.take("populated").isEmpty());
  EXPECT_EQ(recorder.take("count "), QStringList{"1"});
  EXPECT_TRUE(thread.hasWork());  // the folder still waits

  // A stop is not restarted from finished(); a new start walks the folder
  // whole.
  recorder.onSave({});
  EXPECT_TRUE(thread.restartIfWorkLeft(QThread::LowPriority));
  EXPECT_TRUE(thread.isFinished());
  thread.startIfIdle(QThread::LowPriority);
  ASSERT_TRUE(waitUntil([&] { return thread.isFinished() && !thread.hasWork(); }));
  EXPECT_EQ(recorder.take("save ").size(), 103);
  ASSERT_EQ(recorder.take("populated ").size(), 1);
  EXPECT_EQ(recorder.take("populated ")[0].count(',') + 1, 100);
}

// The start queue.

class Sleeper : public QThread {
 public:
  explicit Sleeper(ThreadStartQueue& queue) : m_queue(queue) {}
  ~Sleeper() override {
    m_go.release(100);
    wait();
    m_exit.await(*this);
  }
  void finish() { m_go.release(); }
  std::atomic<int> runs{0};
  QSemaphore started;

 protected:
  void run() override {
    ++runs;
    started.release();
    m_go.acquire();
    m_queue.release(this);
    m_exit.mark();
  }

 private:
  ThreadStartQueue& m_queue;
  QSemaphore m_go;
  dj::common::ThreadExit m_exit;
};

TEST(ThreadStartQueue, FullSlotsKeepAStartWaitingUntilARunningThreadEnds) {
  ThreadStartQueue queue(2);
  Sleeper a(queue), b(queue), c(queue), d(queue);
  queue.requestStart(&a);
  queue.requestStart(&b);
  ASSERT_TRUE(a.started.tryAcquire(1, 10000) && b.started.tryAcquire(1, 10000));
  queue.requestStart(&c);
  queue.requestStart(&c);  // already in line: not twice
  queue.requestStart(&d);
  queue.cancel(&d);  // taken back: never started
  EXPECT_FALSE(c.isRunning());
  a.finish();
  ASSERT_TRUE(c.started.tryAcquire(1, 10000));  // without a further call
  ASSERT_TRUE(a.wait(10000));
  b.finish();
  c.finish();
  ASSERT_TRUE(b.wait(10000) && c.wait(10000));
  EXPECT_EQ(c.runs.load(), 1);
  EXPECT_EQ(d.runs.load(), 0);
  // Both releases with nobody in line gave their slots back.
  Sleeper e(queue), f(queue);
  queue.requestStart(&e);
  queue.requestStart(&f);
  ASSERT_TRUE(e.started.tryAcquire(1, 10000) && f.started.tryAcquire(1, 10000));
  e.finish();
  f.finish();
  ASSERT_TRUE(e.wait(10000) && f.wait(10000));
}

TEST(ThreadStartQueue, AScanWaitingForASlotStartsOnceAndAStopTakesItOutOfLine) {
  const QString top = freshFolder("waiting");
  for (const char* name : {"/a/1.mp3", "/b/2.mp3"}) touch(top + name);
  ThreadStartQueue queue(1);
  Sleeper busy(queue);
  queue.requestStart(&busy);
  ASSERT_TRUE(busy.started.tryAcquire(1, 10000));

  SystemDirsThread thread(&queue);
  ScanRecorder recorder(thread);
  thread.configure(top + "/a", QDir::Files | QDir::NoSymLinks, QDir::Name, audioNameFilters(),
                   true, true);
  thread.startIfIdle(QThread::LowPriority);
  thread.addFolder(top + "/b", true);
  thread.startIfIdle(QThread::LowPriority);  // still in line: one run, not two
  EXPECT_FALSE(thread.isRunning());
  busy.finish();
  ASSERT_TRUE(waitUntil([&] { return recorder.take("populated ").size() == 2; }));
  ASSERT_TRUE(thread.wait(10000));
  // That run was the only one: its end is the last, and nothing is left.
  EXPECT_TRUE(thread.restartIfWorkLeft(QThread::LowPriority));
  EXPECT_TRUE(thread.isFinished());

  // A thread in line that stops is never started by a later release.
  Sleeper busyAgain(queue);
  queue.requestStart(&busyAgain);
  ASSERT_TRUE(busyAgain.started.tryAcquire(1, 10000));
  {
    SystemDirsThread stopped(&queue);
    stopped.configure(top + "/a", QDir::Files | QDir::NoSymLinks, QDir::Name, audioNameFilters(),
                      true, true);
    stopped.startIfIdle(QThread::LowPriority);
    stopped.stop();
  }
  busyAgain.finish();
  ASSERT_TRUE(busyAgain.wait(10000));
  // The slot is free again: nothing took it over.
  Sleeper next(queue);
  queue.requestStart(&next);
  ASSERT_TRUE(next.started.tryAcquire(1, 10000));
  next.finish();
}

}  // namespace
