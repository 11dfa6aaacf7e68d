// Changing the graph while a device renders it: what is removed is never
// called again once the removal returned.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/sound/common/handletable.h"
#include "tests/platform/sound/graphtestbase.h"
#include "tests/support/boundedwait.h"

namespace dj::test {
namespace {

constexpr uint32_t kStressDecodeFloat = SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;

// A hook or stream that counts calls made after its removal returned.
struct Watched {
  std::atomic<bool> removed{false};
  std::atomic<int> calls{0};
  std::atomic<int> late{0};
  // A call still running when the removal returned counts as late too.
  void called() {
    calls.fetch_add(1);
    if (removed.load()) late.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(5);
    while (std::chrono::steady_clock::now() < until) {
    }
    if (removed.load()) late.fetch_add(1);
  }
};

void watchedHook(uint32_t, uint32_t, float*, uint32_t, void* user) {
  static_cast<Watched*>(user)->called();
}

uint32_t watchedStream(uint32_t, void* buffer, uint32_t length, void* user) {
  static_cast<Watched*>(user)->called();
  std::fill_n(static_cast<float*>(buffer), length / 4, 0.1f);
  return length;
}

class GraphStressTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    mixer = dj::snd::mix().mixerStreamCreate(48000, 2, SND_MIXER_NONSTOP | SND_SAMPLE_FLOAT);
    ASSERT_NE(mixer, 0u);
    ASSERT_TRUE(core().channelPlay(mixer, 0));
    device = std::thread([this] {
      while (!stop.load()) core().nullDeviceRender(nullptr, 64);
    });
  }
  void TearDown() override {
    stop.store(true);
    if (device.joinable()) device.join();
    GraphTest::TearDown();
  }
  // Waits until the device called `w` (or two seconds passed).
  static bool waitForCall(const Watched& w) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (w.calls.load() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    return w.calls.load() > 0;
  }

  uint32_t mixer = 0;
  std::atomic<bool> stop{false};
  std::thread device;
};

TEST_F(GraphStressTest, ARemovedHookIsNeverCalledAgain) {
  constexpr int kRounds = 100;
  std::vector<Watched> hooks(kRounds);
  for (auto& w : hooks) {
    const uint32_t dsp = core().channelSetDSP(mixer, watchedHook, &w, int(&w - hooks.data()) % 7);
    ASSERT_NE(dsp, 0u);
    ASSERT_TRUE(waitForCall(w));
    ASSERT_TRUE(core().channelRemoveDSP(mixer, dsp));
    w.removed.store(true);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (const auto& w : hooks) ASSERT_EQ(w.late.load(), 0);
}

TEST_F(GraphStressTest, ARemovedOrFreedInputIsNeverPulledAgain) {
  constexpr int kRounds = 100;
  std::vector<Watched> streams(kRounds);
  for (int i = 0; i < kRounds; ++i) {
    Watched& w = streams[size_t(i)];
    const uint32_t stream =
        core().streamCreate(i % 2 ? 44100 : 48000, 2, kStressDecodeFloat, watchedStream, &w);
    ASSERT_TRUE(dj::snd::mix().mixerStreamAddChannel(mixer, stream, 0));
    ASSERT_TRUE(waitForCall(w));
    // Half are unplugged, half freed while plugged.
    if (i % 3 == 0) {
      ASSERT_TRUE(dj::snd::mix().mixerChannelRemove(stream));
    } else {
      ASSERT_TRUE(core().streamFree(stream));
    }
    w.removed.store(true);
    if (i % 3 == 0) {
      ASSERT_TRUE(core().streamFree(stream));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (const auto& w : streams) ASSERT_EQ(w.late.load(), 0);
}

TEST_F(GraphStressTest, SplittersComeAndGoWhileTheSourcePlays) {
  Watched source;
  const uint32_t stream = core().streamCreate(48000, 2, kStressDecodeFloat, watchedStream, &source);
  const uint32_t deck =
      dj::snd::mix().mixerStreamCreate(48000, 2, kStressDecodeFloat | SND_MIXER_NONSTOP);
  ASSERT_TRUE(dj::snd::mix().mixerStreamAddChannel(deck, stream, 0));
  for (int i = 0; i < 20; ++i) {
    const uint32_t a = dj::snd::mix().splitStreamCreate(deck, SND_STREAM_DECODE, nullptr);
    const uint32_t b = dj::snd::mix().splitStreamCreate(deck, SND_STREAM_DECODE, nullptr);
    ASSERT_TRUE(dj::snd::mix().mixerStreamAddChannel(mixer, a, SND_MIXER_CHAN_PAUSE));
    ASSERT_TRUE(dj::snd::mix().mixerStreamAddChannel(mixer, b, SND_MIXER_CHAN_PAUSE));
    ASSERT_TRUE(dj::snd::mix().channelLock(mixer, 1));
    dj::snd::mix().mixerChannelFlags(a, 0, SND_MIXER_CHAN_PAUSE);
    dj::snd::mix().mixerChannelFlags(b, 0, SND_MIXER_CHAN_PAUSE);
    ASSERT_TRUE(dj::snd::mix().channelLock(mixer, 0));
    const int before = source.calls.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (source.calls.load() == before && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    ASSERT_TRUE(core().streamFree(i % 2 ? a : b));
    ASSERT_TRUE(dj::snd::mix().mixerChannelRemove(i % 2 ? b : a));
    ASSERT_TRUE(core().streamFree(i % 2 ? b : a));
  }
  ASSERT_TRUE(core().streamFree(deck));
  source.removed.store(true);  // only the deck pulled it, and the deck is gone
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(source.late.load(), 0);
  EXPECT_GT(source.calls.load(), 0);
}

// What renders retire is kept in cells a control thread collects; two
// control threads draining at once (the engine's tick, another thread's
// retire) each run a kept function once, never twice.
TEST_F(GraphTest, WhatRendersRetireRunsOnceUnderTwoDrainers) {
  constexpr int kRetires = 500'000;
  std::vector<std::atomic<uint8_t>> runs(kRetires);
  const auto run = [](void* count) { static_cast<std::atomic<uint8_t>*>(count)->fetch_add(1); };
  std::atomic<bool> rendering{true};
  std::thread render([&] {
    for (auto& count : runs) {
      core().graphEnter();
      core().graphRetire(run, &count);
      core().graphLeave();
    }
    rendering.store(false);
  });
  const auto drain = [&] {
    while (rendering.load()) core().graphDrain();
  };
  std::thread first(drain), second(drain);
  render.join();
  first.join();
  second.join();
  core().graphDrain();
  // Cells all taken leak what a render retires (by design): only runs
  // beyond one are faults.
  int twice = 0, once = 0;
  for (const auto& count : runs) {
    twice += count.load() > 1;
    once += count.load() == 1;
  }
  EXPECT_EQ(twice, 0) << "retired functions run more than once";
  EXPECT_GT(once, 0);
}

// A device thread that stops returning from its render (a hung client):
// the control thread's waits end after a bounded time instead of hanging,
// and what it drops meanwhile is freed only once that render has ended.
TEST_F(GraphTest, AStalledRenderNeitherHangsTheControlThreadNorSeesAFree) {
  std::atomic<bool> inside{false}, release{false}, done{false};
  std::thread stalled([&] {
    core().graphEnter();
    inside.store(true);
    while (!release.load()) std::this_thread::yield();
    core().graphLeave();
  });
  if (!dj::test::waitUntil([&] { return inside.load(); })) {
    release.store(true);
    stalled.join();
    FAIL() << "the render never entered the graph";
  }

  std::atomic<int> freed{0};
  const auto count = [](void* n) { static_cast<std::atomic<int>*>(n)->fetch_add(1); };
  std::atomic<int> synchronized{-1}, settled{-1};
  std::thread control([&] {
    synchronized.store(core().graphSynchronize());
    settled.store(core().graphSettled());
    core().graphRetire(count, &freed);
    core().graphRetire(count, &freed);  // a later wait skips the stalled thread
    done.store(true);
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  const bool returned = done.load();
  EXPECT_TRUE(returned) << "the control thread waited on the stalled render";
  EXPECT_EQ(freed.load(), 0);
  EXPECT_EQ(synchronized.load(), 0) << "the wait gave up on the render but said it ended";
  EXPECT_EQ(settled.load(), 0);

  release.store(true);
  stalled.join();
  control.join();
  // The render ended: the next retire frees what waited, and itself.
  core().graphRetire(count, &freed);
  EXPECT_EQ(freed.load(), returned ? 3 : 1);
  EXPECT_EQ(core().graphSynchronize(), 1);
  EXPECT_EQ(core().graphSettled(), 1);
}

// A render stalled inside a hook (a plug-in's run that hangs, a device
// thread stopped mid-callback) still holds the hook's context when the
// removal gives up waiting: the module's table keeps the effect until the
// render returned instead of freeing it under it.
struct StalledHook {
  std::atomic<bool>* inside = nullptr;
  std::atomic<bool>* release = nullptr;
  std::atomic<int>* freed = nullptr;
  int touched = 0;
  ~StalledHook() { freed->fetch_add(1); }
  static void proc(uint32_t, uint32_t, float*, uint32_t, void* user) {
    auto* hook = static_cast<StalledHook*>(user);
    std::atomic<bool>* release = hook->release;
    hook->inside->store(true);
    while (!release->load()) {
    }
    ++hook->touched;  // after the removal gave up: must still be alive
  }
};

struct TableEffect {
  uint32_t channel = 0;
  uint32_t dsp = 0;
  std::unique_ptr<StalledHook> hook;
};

TEST_F(GraphTest, AHookContextOutlivesARenderStalledInsideIt) {
  Generator tone{constantPerChannel};
  tone.value = 0.1f;
  const uint32_t stream =
      core().streamCreate(44100, 2, kStressDecodeFloat, &Generator::proc, &tone);
  ASSERT_NE(stream, 0u);
  std::atomic<int> freed{0};
  std::atomic<bool> inside{false}, release{false};
  auto effect = std::make_unique<TableEffect>();
  effect->channel = stream;
  effect->hook = std::make_unique<StalledHook>();
  effect->hook->inside = &inside;
  effect->hook->release = &release;
  effect->hook->freed = &freed;
  effect->dsp = core().channelSetDSP(stream, &StalledHook::proc, effect->hook.get(), 0);
  ASSERT_NE(effect->dsp, 0u);
  dj::snd::HandleTable<TableEffect> table;
  const uint32_t handle = table.add(std::move(effect));

  std::thread render([&] {
    float block[2 * 64];
    core().channelGetData(stream, block, sizeof block);
  });
  if (!dj::test::waitUntil([&] { return inside.load(); })) {
    release.store(true);
    render.join();
    FAIL() << "the render never ran the hook";
  }

  std::atomic<bool> done{false};
  std::atomic<int> removed{-1};
  std::thread control([&] {
    removed.store(table.remove(core(), stream, handle));
    done.store(true);
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_TRUE(done.load()) << "the removal waited on the stalled render";
  EXPECT_EQ(removed.load(), SND_OK);
  EXPECT_EQ(freed.load(), 0) << "the hook's context was freed under the render still inside it";

  release.store(true);
  render.join();
  control.join();
  // The render returned: the next wait frees the effect.
  core().graphRetire([](void*) {}, nullptr);
  EXPECT_EQ(freed.load(), 1);
  EXPECT_TRUE(core().streamFree(stream));
}

}  // namespace
}  // namespace dj::test
