#pragma once

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace dj::test {

// Why this process may not give a thread SCHED_FIFO at `fifoPriority` (0:
// not asked) and the nice level `nice` (0: not asked); empty when it may.
// Tried on a scratch thread that ends with the answer: RLIMIT_RTPRIO,
// RLIMIT_NICE, the capabilities and a real-time budget of the cgroup all
// decide, and root in a container may still be refused.
inline std::string missingSchedulingPrivilege(int fifoPriority, int nice = 0) {
  std::string reason;
  std::thread trial([&] {
    if (fifoPriority > 0) {
      sched_param param{};
      param.sched_priority = fifoPriority;
      if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
        const int error = errno;
        rlimit limit{};
        getrlimit(RLIMIT_RTPRIO, &limit);
        reason = "this user may not set SCHED_FIFO " + std::to_string(fifoPriority) + " (" +
                 std::strerror(error) + "; RLIMIT_RTPRIO " +
                 (limit.rlim_cur == RLIM_INFINITY ? std::string("unlimited")
                                                  : std::to_string(limit.rlim_cur)) +
                 ")";
        return;
      }
    }
    if (nice < 0 && setpriority(PRIO_PROCESS, id_t(::gettid()), nice) != 0)
      reason = "this user may not set the nice level " + std::to_string(nice) + " (" +
               std::strerror(errno) + ")";
  });
  trial.join();
  return reason;
}

// Why this process may not lock all its memory whatever its size; empty
// when it may: CAP_IPC_LOCK, or no hard RLIMIT_MEMLOCK to stop it.
inline std::string missingMemoryLockPrivilege() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) == 0 &&
      (data[CAP_IPC_LOCK / 32].effective & (1u << (CAP_IPC_LOCK % 32))))
    return {};
  rlimit limit{};
  if (getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_max == RLIM_INFINITY) return {};
  return "this user may not lock more than " + std::to_string(limit.rlim_max / 1024) +
         " KiB (RLIMIT_MEMLOCK, no CAP_IPC_LOCK)";
}

}  // namespace dj::test

// Ends the calling test as skipped, with the reason, when `missing` (one of
// the checks above) names a privilege this user lacks. (The empty branch
// keeps an `else` after the macro from binding to its `if`.)
#define DJ_SKIP_WITHOUT(missing)                          \
  if (const std::string why_ = (missing); why_.empty()) { \
  } else                                                  \
    GTEST_SKIP() << why_
