#pragma once

#include <sys/resource.h>

#include <QString>
#include <cstddef>

namespace dj::platform {

struct MemoryLockResult {
  bool locked = false;
  QString message;  // for the log: what was done, or why not and what to do
};

// Locks every page the process has and will have into memory
// (mlockall(MCL_CURRENT | MCL_FUTURE)), so that no audio callback waits on
// a page brought back from swap or faulted in for the first time. Done only
// when the locked-memory limit (RLIMIT_MEMLOCK) is unlimited, as the
// 'audio' group's limits make it: under a finite limit the process would
// lock up to it and then fail to map any more memory. `limit` stands in
// for the process's own limit in tests.
MemoryLockResult lockProcessMemory();
MemoryLockResult lockProcessMemory(const rlimit& limit);

// The stack each thread made from then on reserves (the process's threads
// and those of the libraries it uses, unless they ask for a size): left to
// themselves they reserve the main thread's limit (RLIMIT_STACK, 8 MiB as
// a rule), which locking the process makes resident in full, about 200 MB
// for the program's two dozen threads. None of them goes near 1 MiB (the
// deepest used 32 KiB of its stack at start-up); the sanitizers' runtimes,
// whose frames are larger, get four times as much. Called before any
// thread is made; false when the size was refused.
inline constexpr std::size_t kThreadStackBytes =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::size_t(4) << 20;
#else
    std::size_t(1) << 20;
#endif
bool reserveThreadStacks(std::size_t bytes = kThreadStackBytes);

}  // namespace dj::platform
