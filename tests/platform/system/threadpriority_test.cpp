#include "platform/system/threadpriority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QThread>
#include <atomic>
#include <memory>

namespace {

int niceOfCallingThread() { return getpriority(PRIO_PROCESS, id_t(gettid())); }

int niceOfMainThread() { return getpriority(PRIO_PROCESS, id_t(getpid())); }

// Starts a thread the way the program starts its workers and returns the
// nice level its body ran at.
int niceOfWorkerStartedAt(QThread::Priority priority) {
  std::atomic<int> seen{-100};
  std::unique_ptr<QThread> thread(QThread::create([&seen] { seen = niceOfCallingThread(); }));
  dj::platform::startInBackground(thread.get(), priority);
  thread->wait();
  return seen.load();
}

TEST(ThreadPriority, BackgroundWorkersRunNicerThanTheGuiThread) {
  ASSERT_EQ(niceOfCallingThread(), niceOfMainThread());
  const int base = niceOfMainThread();
  struct Case {
    QThread::Priority priority;
    int increment;
  };
  for (const Case& c : {Case{QThread::LowPriority, 5}, Case{QThread::LowestPriority, 10},
                        Case{QThread::NormalPriority, 0}, Case{QThread::InheritPriority, 0}}) {
    SCOPED_TRACE(int(c.priority));
    EXPECT_EQ(niceOfWorkerStartedAt(c.priority), std::min(base + c.increment, 19));
  }
  // The test's own thread keeps its level.
  EXPECT_EQ(niceOfCallingThread(), base);
}

TEST(ThreadPriority, ARestartedWorkerIsLoweredEachRunAndNeverTwice) {
  const int base = niceOfMainThread();
  struct Recorder : QThread {
    std::atomic<int> seen{-100};
    void run() override { seen = niceOfCallingThread(); }
  } thread;
  for (QThread::Priority priority : {QThread::LowPriority, QThread::LowestPriority,
                                     QThread::LowPriority}) {
    SCOPED_TRACE(int(priority));
    dj::platform::startInBackground(&thread, priority);
    thread.wait();
    EXPECT_EQ(thread.seen.load(), std::min(base + dj::platform::niceIncrementFor(priority), 19));
  }

  // A worker started by another background worker is counted from the main
  // thread, not from the thread that started it.
  std::atomic<int> inner{-100};
  std::unique_ptr<QThread> outer(QThread::create([&inner] {
    std::unique_ptr<QThread> worker(QThread::create([&inner] { inner = niceOfCallingThread(); }));
    dj::platform::startInBackground(worker.get(), QThread::LowPriority);
    worker->wait();
  }));
  dj::platform::startInBackground(outer.get(), QThread::LowestPriority);
  outer->wait();
  EXPECT_EQ(inner.load(), std::min(base + 10, 19));
}

}  // namespace
