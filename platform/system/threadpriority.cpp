#include "platform/system/threadpriority.h"

#include <QVariant>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dj::platform {

namespace {
constexpr char kHookedProperty[] = "dj.nicedOnStart";
}

int niceIncrementFor(QThread::Priority priority) {
  switch (priority) {
    case QThread::LowPriority:
      return 5;
    case QThread::LowestPriority:
      return 10;
    default:
      return 0;
  }
}

void lowerCurrentThreadPriority(QThread::Priority priority) {
  const int increment = niceIncrementFor(priority);
  if (increment == 0) return;
  // On Linux the nice level belongs to each thread, addressed by its id; the
  // process id addresses the main (GUI) thread, the level counted from, so
  // that a background thread started by another one is not lowered twice.
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, id_t(getpid()));
  if (base == -1 && errno != 0) return;
  const id_t tid = id_t(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, tid);
  if (current == -1 && errno != 0) return;
  const int wanted = std::min(base + increment, 19);
  if (wanted > current) setpriority(PRIO_PROCESS, tid, wanted);
}

void startInBackground(QThread* thread, QThread::Priority priority) {
  if (!thread->property(kHookedProperty).toBool()) {
    thread->setProperty(kHookedProperty, true);
    // started() is emitted in the new thread itself, before run().
    QObject::connect(
        thread, &QThread::started, thread,
        [thread] { lowerCurrentThreadPriority(thread->priority()); }, Qt::DirectConnection);
  }
  thread->start(priority);
}

}  // namespace dj::platform
