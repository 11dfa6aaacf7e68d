// A device's render that finds another thread rendering the shared source:
// it waits for a thread of its own priority or higher, never for one of
// lower priority. In the real-time tree too: the refusal asks the kernel
// for both threads' priorities inside the render.

#include "platform/sound/mix/splitsource.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "platform/realtime/nonblocking.h"
#include "tests/support/boundedwait.h"
#include "tests/support/privileges.h"

namespace dj::snd {
namespace {

// A core whose source renders only once let go.
std::atomic<bool> g_rendering{false};
std::atomic<bool> g_letGo{false};

uint32_t twoChannels(snd_node*) { return 2; }
void release(snd_node*) {}
// Spins without a system call: in the real-time tree the render runs
// inside fill(), where the checker fails any call that may block.
uint32_t heldRender(snd_node*, float* out, uint32_t frames) DJ_NONBLOCKING {
  g_rendering = true;
  while (!g_letGo) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::memset(out, 0, size_t(frames) * 2 * sizeof(float));
  return frames;
}

bool setFifo(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return priority == 0 ? sched_setscheduler(0, SCHED_OTHER, &param) == 0
                       : sched_setscheduler(0, SCHED_FIFO, &param) == 0;
}

TEST(SplitSource, ARealtimeRenderNeverWaitsForALowerPriorityOne) {
  DJ_SKIP_WITHOUT(dj::test::missingSchedulingPrivilege(8));
  snd_core_api core{};
  core.nodeChannels = &twoChannels;
  core.nodeRelease = &release;
  core.nodeRender = &heldRender;
  struct Case {
    int holder;  // real-time priority of the rendering thread, 0: normal
    int waiter;
    bool waits;
  };
  for (const Case& c : {Case{0, 8, false}, Case{0, 0, true}, Case{8, 0, true}}) {
    SCOPED_TRACE(testing::Message() << c.holder << " against " << c.waiter);
    // At 100 Hz half a block is 20 s: a wait lasts until the render ends.
    mixmodule::SplitSource source(&core, nullptr, 100);
    g_rendering = false;
    g_letGo = false;
    // A thread that cannot take its priority says so and renders nothing;
    // the main thread then stops waiting for it.
    std::atomic<bool> holderRefused{false};
    std::thread holder([&] {
      if (!setFifo(c.holder)) {
        holderRefused = true;
        return;
      }
      source.fill(256, 256);
    });
    const bool rendering =
        dj::test::waitUntil([&] { return g_rendering || holderRefused; }) && !holderRefused;
    if (!rendering) {
      g_letGo = true;
      holder.join();
      FAIL() << (holderRefused ? "the holder could not take its priority"
                               : "the holder's render never began");
    }
    // The holder goes on once the waiter returned, or after this.
    std::promise<void> returned;
    std::atomic<bool> letGoByWatchdog{false};
    std::thread watchdog([&, done = returned.get_future()] {
      if (done.wait_for(std::chrono::seconds(c.waits ? 0 : 10)) == std::future_status::ready)
        return;
      letGoByWatchdog = true;
      g_letGo = true;
    });
    bool waiterScheduled = false;
    bool filled = false;
    std::thread waiter([&] {
      waiterScheduled = setFifo(c.waiter);
      if (waiterScheduled) filled = source.fill(256, 256);
    });
    waiter.join();
    returned.set_value();
    watchdog.join();
    g_letGo = true;
    holder.join();
    ASSERT_TRUE(waiterScheduled) << "the waiter could not take its priority";
    EXPECT_EQ(filled, c.waits);
    EXPECT_EQ(letGoByWatchdog.load(), c.waits);
    EXPECT_EQ(source.declinedWaits(), c.waits ? 0u : 1u);
    EXPECT_EQ(source.written(), 256u);
  }
}

}  // namespace
}  // namespace dj::snd
