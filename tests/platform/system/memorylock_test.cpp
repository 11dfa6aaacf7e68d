#include "platform/system/memorylock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QThread>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/privileges.h"

namespace {

// The kilobytes the calling process holds locked.
long lockedKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Locking is for the whole process and cannot be taken back by the test,
// so each case runs in a child; returns "<locked> <VmLck after> <message>".
std::string lockInChild(rlim_t limitValue) {
  int ends[2];
  if (pipe(ends) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    const rlimit limit{limitValue, limitValue};
    const dj::platform::MemoryLockResult result = dj::platform::lockProcessMemory(limit);
    const std::string out = std::to_string(result.locked) + " " + std::to_string(lockedKib() > 0) +
                            " " + result.message.toStdString();
    (void)!write(ends[1], out.data(), out.size());
    _exit(0);
  }
  close(ends[1]);
  std::string got;
  char buffer[512];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
  close(ends[0]);
  waitpid(child, nullptr, 0);
  return got;
}

TEST(MemoryLock, AnUnlimitedLimitLocksTheProcess) {
  // The lock needs the kernel to allow it, which the refusal below does not.
  DJ_SKIP_WITHOUT(dj::test::missingMemoryLockPrivilege());
  const std::string unlimited = lockInChild(RLIM_INFINITY);
  // The sanitizers' runtimes take mlockall for a no-op; the result then
  // reads locked with nothing locked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  EXPECT_EQ(unlimited.rfind("1 ", 0), 0u) << unlimited;
#else
  EXPECT_EQ(unlimited.rfind("1 1 ", 0), 0u) << unlimited;
#endif
}

TEST(MemoryLock, ALimitLocksNothingAndSaysHowToAllowIt) {
  const std::string limited = lockInChild(64 * 1024);
  EXPECT_EQ(limited.rfind(
                "0 0 Memory not locked: the locked-memory limit (RLIMIT_MEMLOCK) is 64 KiB.", 0),
            0u)
      << limited;
  EXPECT_NE(limited.find("'audio' group"), std::string::npos) << limited;
  // Nothing was locked in this process.
  EXPECT_EQ(lockedKib(), 0);
}

// The stack the calling thread was given.
size_t ownStackBytes() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  size_t bytes = 0;
  pthread_attr_getstacksize(&attr, &bytes);
  pthread_attr_destroy(&attr);
  return bytes;
}

size_t defaultStackBytes() {
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) != 0) return 0;
  size_t bytes = 0;
  pthread_attr_getstacksize(&attr, &bytes);
  pthread_attr_destroy(&attr);
  return bytes;
}

// Threads the program makes with no size of their own, by the standard
// library and by Qt, take the reserve set at its start.
TEST(MemoryLock, ThreadsMadeAfterwardsReserveTheSetStack) {
  const size_t before = defaultStackBytes();
  ASSERT_GT(before, 0u);
  struct Restore {
    size_t bytes;
    ~Restore() { dj::platform::reserveThreadStacks(bytes); }
  } restore{before};

  constexpr size_t kReserve = size_t(1) << 20;
  ASSERT_TRUE(dj::platform::reserveThreadStacks(kReserve));
  size_t standard = 0;
  std::thread([&standard] { standard = ownStackBytes(); }).join();
  size_t qt = 0;
  QThread* thread = QThread::create([&qt] { qt = ownStackBytes(); });
  thread->start();
  thread->wait();
  delete thread;
  // The guard page may be counted in.
  for (const size_t got : {standard, qt}) {
    EXPECT_GE(got, kReserve);
    EXPECT_LE(got, kReserve + size_t(sysconf(_SC_PAGESIZE)));
  }

  // A size no thread can run on is refused and changes nothing.
  EXPECT_FALSE(dj::platform::reserveThreadStacks(1));
  EXPECT_EQ(defaultStackBytes(), kReserve);
}

}  // namespace
