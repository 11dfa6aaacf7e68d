#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/conditionflags.h"

using dj::midiConditionTable;

// One writer sweeps the flags on in order 1..8 and then off in the same
// order, so every state it leaves is a run of set bits from bit 0 or its
// complement. Readers must only ever see such a state.
TEST(ConditionFlagThreads, ReadersSeeWholeStates) {
  auto reachable = [](unsigned state) {
    for (int k = 0; k <= 8; ++k) {
      const unsigned run = (1u << k) - 1;
      if (state == run || state == (0xFFu & ~run)) return true;
    }
    return false;
  };
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        if (!reachable(midiConditionTable::snapshot())) ++bad;
        // The mask test reads under the lock too.
        (void)midiConditionTable::matches(0x80000005u);
      }
    });
  }
  for (int round = 0; round < 2000; ++round)
    for (int k = 1; k <= 8; ++k) midiConditionTable::toggle(k);
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(midiConditionTable::snapshot(), 0);
}
