#pragma once

#include <QList>
#include <QMutex>
#include <QThread>

namespace dj::dbase {

// Limits how many threads of one kind run at once. A start request takes a
// free slot and starts the thread, or waits in line; every thread started
// here calls release exactly once as it ends, which hands its slot to the
// first thread in line (started at once) or frees it.
class ThreadStartQueue {
 public:
  static constexpr int kSlots = 10;

  explicit ThreadStartQueue(int slotCount = kSlots);
  ThreadStartQueue(const ThreadStartQueue&) = delete;
  ThreadStartQueue& operator=(const ThreadStartQueue&) = delete;

  // The queue of the library's folder scans, for the life of the process.
  static ThreadStartQueue* folderScans();

  // Any thread. A thread already running or already in line is left as it is.
  void requestStart(QThread* thread);
  // Called by a started thread as it ends; any thread.
  void release(QThread* thread);
  // Takes the thread out of the line, if it waits there (before it is
  // deleted).
  void cancel(QThread* thread);

 private:
  QMutex m_mutex;
  QList<QThread*> m_waiting;  // first in, first started
  int m_freeSlots;
};

}  // namespace dj::dbase
