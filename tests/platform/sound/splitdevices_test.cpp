// Splitters of one source played by two devices, each on its own clock:
// neither may be handed a short block or silence, and the one that falls
// behind catches up without a click.

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "tests/platform/sound/graphtestbase.h"
#include "tests/support/privileges.h"

namespace dj::test {
namespace {

constexpr uint32_t kSplitDecodeFloat = SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;

// Channel 0 a 440 Hz sine at half scale, channel 1 the frame number + 1.
float toneAndCount(uint64_t frame, uint32_t channel, const Generator& g) {
  return channel == 0 ? sine(frame, channel, g) : ramp(frame, channel, g);
}

// Runs the calling thread at real-time priority while it lives, as a sound
// device's callback thread runs, where the system allows it: busy programs
// on the other cores then cannot hold a render up past the other device's
// wait.
class DeviceThreadPriority {
 public:
  DeviceThreadPriority() {
    ::pthread_getschedparam(::pthread_self(), &m_policy, &m_param);
    sched_param fifo{};
    fifo.sched_priority = 10;
    m_raised = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &fifo) == 0;
  }
  ~DeviceThreadPriority() {
    if (m_raised) ::pthread_setschedparam(::pthread_self(), m_policy, &m_param);
  }
  DeviceThreadPriority(const DeviceThreadPriority&) = delete;
  DeviceThreadPriority& operator=(const DeviceThreadPriority&) = delete;

 private:
  int m_policy = SCHED_OTHER;
  sched_param m_param{};
  bool m_raised = false;
};

// A generator whose renders take `slowFor` of wall time once `slow` is set,
// counting the slow renders started.
struct SlowSource {
  Generator generator{toneAndCount, 2};
  std::atomic<bool> slow{false};
  std::atomic<int> started{0};
  std::chrono::microseconds slowFor{2000};
  static uint32_t proc(uint32_t handle, void* buffer, uint32_t length, void* user) {
    auto& s = *static_cast<SlowSource*>(user);
    if (s.slow.load()) {
      s.started.fetch_add(1);
      const auto until = std::chrono::steady_clock::now() + s.slowFor;
      while (std::chrono::steady_clock::now() < until) {
      }
    }
    return Generator::proc(handle, buffer, length, &s.generator);
  }
};

class SplitDevices : public GraphTest {
 protected:
  void makeSplitters(SlowSource& source) {
    source.generator.rate = 48000;
    source.generator.frequency = 440;
    stream = core().streamCreate(48000, 2, kSplitDecodeFloat, SlowSource::proc, &source);
    ASSERT_NE(stream, 0u);
    for (uint32_t& s : splitters) {
      s = mix().splitStreamCreate(stream, SND_STREAM_DECODE, nullptr);
      ASSERT_NE(s, 0u);
    }
  }
  // One device callback of `frames` frames on splitter `i`; the frames
  // handed out, appended to `out`.
  int32_t pull(int i, uint32_t frames, std::vector<float>& out) {
    std::vector<float> block(size_t(frames) * 2);
    const int32_t got = core().channelGetData(splitters[i], block.data(),
                                              uint32_t(block.size() * 4) | SND_DATA_FLOAT);
    if (got > 0) out.insert(out.end(), block.begin(), block.begin() + got / 4);
    return got > 0 ? got / 8 : got;
  }
  // Until a slow render of `source` after the `before`th started (two
  // seconds at most).
  static bool waitStarted(SlowSource& source, int before) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (source.started.load() == before)
      if (std::chrono::steady_clock::now() > until) return false;
    return true;
  }
  uint32_t stream = 0;
  uint32_t splitters[2] = {};
};

TEST_F(SplitDevices, ADeviceThatFindsTheOtherRenderingWaitsForItsFrames) {
  // The wait is bounded in wall time, so a scheduler that stalls the
  // rendering thread past the bound legitimately makes the other device
  // give up. Such a run proves nothing either way and is played again;
  // a run whose renders all ended in time must be exact.
  constexpr uint32_t kFrames = 2048;  // waits up to 21 ms; the render takes 2
  constexpr auto kInTime = std::chrono::milliseconds(10);
  for (int attempt = 0; attempt < 5; ++attempt) {
    SlowSource source;
    makeSplitters(source);
    std::vector<float> heard[2];
    bool inTime = true;
    for (int round = 0; round < 4; ++round) {
      // Device `first` starts a slow render; the other asks in the middle.
      const int first = round % 2;
      source.slow.store(true);
      const int before = source.started.load();
      std::thread renderer([&] {
        const DeviceThreadPriority priority;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(pull(first, kFrames, heard[first]), int32_t(kFrames));
        if (std::chrono::steady_clock::now() - start > kInTime) inTime = false;
      });
      if (!waitStarted(source, before)) {
        renderer.join();
        // After a late round the devices may stand apart, so this one may
        // have had its frames already; after rounds in time it must render.
        if (!inTime) break;
        FAIL() << "device " << first << " did not render in round " << round;
      }
      const int32_t got = pull(1 - first, kFrames, heard[1 - first]);
      renderer.join();
      // A device that gave up on a late render may get fewer frames.
      if (inTime) {
        EXPECT_EQ(got, int32_t(kFrames)) << "round " << round;
      }
      source.slow.store(false);
    }
    if (!inTime) continue;
    // Both heard every frame once, in order.
    for (const auto& h : heard) {
      ASSERT_EQ(h.size(), size_t(4 * kFrames * 2));
      for (size_t f = 0; f < 4 * kFrames; ++f) ASSERT_EQ(h[f * 2 + 1], float(f + 1)) << f;
    }
    return;
  }
  // Only the real-time tree's run proves the wait in the checker: a skip
  // there would leave it unproven, so it fails where the renderer could
  // take real-time priority.
  const std::string missing = dj::test::missingSchedulingPrivilege(10);
#ifdef ORVATO_SCHEDULING_REQUIRED
  if (missing.empty()) FAIL() << "the rendering thread was never scheduled in time";
#endif
  GTEST_SKIP() << "the rendering thread was never scheduled in time"
               << (missing.empty() ? "" : ": " + missing);
}

TEST_F(SplitDevices, ADeviceThatCannotWaitRepeatsFadedRatherThanGoSilent) {
  SlowSource source;
  source.slowFor = std::chrono::milliseconds(30);  // longer than half a 256-frame block
  makeSplitters(source);
  std::vector<float> heard[2];
  ASSERT_EQ(pull(0, 256, heard[0]), 256);
  ASSERT_EQ(pull(1, 256, heard[1]), 256);
  source.slow.store(true);
  std::thread renderer([&] { pull(0, 256, heard[0]); });
  ASSERT_TRUE(waitStarted(source, 0)) << (renderer.join(), "no render");
  EXPECT_EQ(pull(1, 256, heard[1]), 256);
  renderer.join();
  // The second block blends from where the first ended into a repeat of
  // it: no zeros, no step larger than the tone's own.
  ASSERT_EQ(heard[1].size(), 512u * 2);
  const double toneStep = 0.5 * 2.0 * std::numbers::pi * 440.0 / 48000.0;
  for (size_t f = 1; f < 512; ++f)
    ASSERT_LE(std::fabs(heard[1][f * 2] - heard[1][f * 2 - 2]), 2.0 * toneStep) << f;
}

TEST_F(SplitDevices, TheDeviceLeftBehindCatchesUpByBlocksWithoutAClick) {
  SlowSource source;
  makeSplitters(source);
  // Device 0 takes 256 frames a tick, device 1 only 200: device 1's clock
  // runs slow and falls 56 frames further behind each tick.
  std::vector<float> fast, slow;
  for (int tick = 0; tick < 3000; ++tick) {
    ASSERT_EQ(pull(0, 256, fast), 256);
    ASSERT_EQ(pull(1, 200, slow), 200);
  }
  // Never more than two blocks (of the largest size) behind the other.
  const float lead = fast[fast.size() - 1] - slow[slow.size() - 1];
  EXPECT_LE(lead, 2.0f * 256 + 200) << "the slow device fell behind for good";
  // Every catch-up fades: no step larger than the tone's own (with room
  // for the fade), no run of zeros.
  const double toneStep = 0.5 * 2.0 * std::numbers::pi * 440.0 / 48000.0;
  double worst = 0.0;
  size_t zeros = 0, longestZeros = 0;
  for (size_t f = 1; f < slow.size() / 2; ++f) {
    worst = std::max(worst, double(std::fabs(slow[f * 2] - slow[f * 2 - 2])));
    zeros = slow[f * 2] == 0.0f ? zeros + 1 : 0;
    longestZeros = std::max(longestZeros, zeros);
  }
  EXPECT_LE(worst, 1.5 * toneStep);
  EXPECT_LE(longestZeros, 1u);
}

}  // namespace
}  // namespace dj::test
