/*
 * Locks the process's pages and sets the default stack size of later threads. Locking is tried
 * only once the limit proves unlimited, and a refusal comes back as a message for the log. Threads
 * already running keep the stack they have, so the size has to be set first.
 */
#include "platform/system/memorylock.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace dj::platform {

MemoryLockResult lockProcessMemory() {
  rlimit limit{};
  if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0) return {false, QStringLiteral("Memory not locked")};
  return lockProcessMemory(limit);
}

MemoryLockResult lockProcessMemory(const rlimit& limit) {
  constexpr char kAdvice[] =
      " Audio may click while pages it needs are read back from swap. To allow it, add your "
      "user to the 'audio' group (memlock unlimited), then log in again.";
  // The soft limit is the one that applies; a limit of 8 MiB is reported as 8192 KiB.
  if (limit.rlim_cur != RLIM_INFINITY) {
    return {false, QStringLiteral("Memory not locked: the locked-memory limit (RLIMIT_MEMLOCK) "
                                  "is %1 KiB.")
                           .arg(qulonglong(limit.rlim_cur / 1024)) +
                       QLatin1String(kAdvice)};
  }
  if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
    return {
        false,
        QStringLiteral("Memory not locked: %1.").arg(QString::fromLocal8Bit(std::strerror(errno))) +
            QLatin1String(kAdvice)};
  }
  return {true, QStringLiteral("Memory locked for the audio")};
}

bool reserveThreadStacks(std::size_t bytes) {
  pthread_attr_t defaults;
  if (pthread_getattr_default_np(&defaults) != 0) return false;
  // Changing a copy of the current defaults keeps the other attributes; a refused size, such as
  // one below PTHREAD_STACK_MIN, skips the second call.
  const bool set = pthread_attr_setstacksize(&defaults, bytes) == 0 &&
                   pthread_setattr_default_np(&defaults) == 0;
  pthread_attr_destroy(&defaults);
  return set;
}

}  // namespace dj::platform
