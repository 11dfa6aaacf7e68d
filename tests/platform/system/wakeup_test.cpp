#include "platform/system/wakeup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

}  // namespace
