#include "library/threadstartqueue.h"

#include <QMutexLocker>

namespace dj::dbase {

ThreadStartQueue::ThreadStartQueue(int slotCount) : m_freeSlots(slotCount) {}

ThreadStartQueue* ThreadStartQueue::folderScans() {
  static ThreadStartQueue queue;
  return &queue;
}

void ThreadStartQueue::requestStart(QThread* thread) {
  QMutexLocker lock(&m_mutex);
  // A second start of a running thread would take a slot that nothing gives
  // back.
  if (thread->isRunning() || m_waiting.contains(thread)) return;
  if (m_freeSlots <= 0) {
    m_waiting.append(thread);
    return;
  }
  --m_freeSlots;
  thread->start(QThread::LowPriority);
}

void ThreadStartQueue::release(QThread* /*thread*/) {
  QMutexLocker lock(&m_mutex);
  if (m_waiting.isEmpty()) {
    ++m_freeSlots;
    return;
  }
  // Started under the lock, so that cancel never returns while a thread it
  // did not find is still about to start.
  m_waiting.takeFirst()->start(QThread::LowPriority);
}

void ThreadStartQueue::cancel(QThread* thread) {
  QMutexLocker lock(&m_mutex);
  m_waiting.removeAll(thread);
}

}  // namespace dj::dbase
