// The report queue between audio callbacks and the engine's tick.

#include <thread>
#include <vector>

#include "tests/platform/sound/graphtestbase.h"

namespace dj::test {
namespace {

using ReportQueueTest = GraphTest;

TEST_F(ReportQueueTest, KeepsEachPostersOrderAcrossThreads) {
  constexpr int kPosters = 4;
  constexpr int kEach = 20000;
  std::atomic<int> running{kPosters};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        snd_report r{uint32_t(p), 7, i, 0.5 * i, nullptr};
        core().reportPost(&r);
      }
      running.fetch_sub(1);
    });
  }
  std::vector<int64_t> last(kPosters, -1);
  uint64_t taken = 0;
  bool ordered = true;
  snd_report r{};
  for (;;) {
    // Read before the drain: once the count is zero every post has been made, so this last pass
    // takes all that is left. Read after it, a report posted in between could stay queued and the
    // sum below would fall short.
    const bool done = running.load() == 0;
    while (core().reportTake(&r)) {
      // A full queue drops reports, so a poster's values may skip but must still rise; starting
      // from -1 lets its first value, 0, pass.
      ordered =
          ordered && r.value > last[r.kind] && r.number == 0.5 * double(r.value) && r.channel == 7;
      last[r.kind] = r.value;
      ++taken;
    }
    if (done) break;
    std::this_thread::yield();
  }
  for (auto& t : posters) t.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(taken + core().reportDropped(), uint64_t(kPosters) * kEach);
}

TEST_F(ReportQueueTest, AFullQueueDropsAndCounts) {
  snd_report r{1, 0, 0, 0.0, nullptr};
  int accepted = 0;
  for (int i = 0; i < 5000; ++i) {
    r.value = i;
    accepted += core().reportPost(&r);
  }
  EXPECT_EQ(accepted, 4096);
  // Values 4096 to 4999 are refused, 904 in all, and the oldest stay, so the next take gives 0 and
  // frees one slot.
  EXPECT_EQ(core().reportDropped(), 5000u - 4096u);
  ASSERT_TRUE(core().reportTake(&r));
  EXPECT_EQ(r.value, 0);
  r.value = 9999;
  EXPECT_TRUE(core().reportPost(&r));
}

}  // namespace
}  // namespace dj::test
