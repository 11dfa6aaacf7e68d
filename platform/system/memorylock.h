#pragma once

#include <sys/resource.h>

#include <QString>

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

}  // namespace dj::platform
