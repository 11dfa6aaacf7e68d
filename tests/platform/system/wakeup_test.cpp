#include "platform/system/wakeup.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/boundedwait.h"

namespace {

using namespace std::chrono_literals;
using dj::platform::Wakeup;

TEST(Wakeup, WakesGivenWhileAwakeAreKeptAsOne) {
  Wakeup wakeup;
  EXPECT_FALSE(wakeup.take());
  EXPECT_FALSE(wakeup.waitFor(1ms));
  for (int gives : {1, 3}) {
    SCOPED_TRACE(gives);
    for (int i = 0; i < gives; ++i) wakeup.give();
    EXPECT_TRUE(wakeup.waitFor(0ms));
    EXPECT_FALSE(wakeup.take());
    EXPECT_FALSE(wakeup.waitFor(1ms));
  }
  wakeup.give();
  EXPECT_TRUE(wakeup.take());
  EXPECT_FALSE(wakeup.waitFor(0ms));
}

// Two threads hand a turn back and forth, each sleeping until the other
// gives: a give lost between a sleeper's look and its sleep would leave it
// asleep for the whole minute.
TEST(Wakeup, NoGiveIsLostToASleeperGoingToSleep) {
  constexpr int kRounds = 20000;
  Wakeup ping, pong;
  std::atomic<int> lost{0};
  std::thread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (!ping.waitFor(60s)) lost.fetch_add(1);
      pong.give();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ping.give();
    if (!pong.waitFor(60s)) lost.fetch_add(1);
  }
  partner.join();
  EXPECT_EQ(lost.load(), 0);
}

std::atomic<int> g_signals{0};

// A signal that ends the sleeper's system call is not a wake: the wait
// sleeps on and takes the give that comes after it.
TEST(Wakeup, ASignalIsNotAWake) {
  struct sigaction quiet {};
  quiet.sa_handler = [](int) { g_signals.fetch_add(1); };  // no SA_RESTART: the sleep ends
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR2, &quiet, &before), 0);
  Wakeup wakeup;
  std::atomic<pid_t> tid{0};
  std::atomic<int> answer{-1};
  std::thread sleeper([&] {
    tid = pid_t(::syscall(SYS_gettid));
    answer = wakeup.waitFor(60s) ? 1 : 0;
  });
  // Wait until the kernel has the sleeper asleep (state S) in its wait.
  const auto asleep = [&] {
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid.load()));
    if (tid == 0 || !stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "S";
  };
  // Bounded: a wait that ends at once leaves no sleeper to see.
  dj::test::waitUntil([&] { return asleep() || answer != -1; });
  for (int i = 1; i <= 3 && answer == -1; ++i) {
    pthread_kill(sleeper.native_handle(), SIGUSR2);
    dj::test::waitUntil([&] { return g_signals >= i; });
    dj::test::waitUntil([&] { return asleep() || answer != -1; });
  }
  EXPECT_EQ(answer.load(), -1) << "the wait ended on a signal";
  wakeup.give();
  sleeper.join();
  EXPECT_EQ(answer.load(), 1);
  sigaction(SIGUSR2, &before, nullptr);
}

}  // namespace
