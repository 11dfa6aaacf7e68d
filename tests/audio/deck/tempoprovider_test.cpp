#include "audio/deck/tempoprovider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace dj::audio {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand, and the ticks the beat clock emitted.
struct Harness {
  std::atomic<double> now{0.0};
  std::mutex mutex;
  std::condition_variable ticked;
  std::vector<long long> quarters;
  std::vector<double> times;
  TempoProvider clock{nullptr, [this] { return now.load(); }};

  Harness() {
    QObject::connect(
        &clock, &TempoProvider::beatSignal, &clock,
        [this](long long quarter, double time) {
          std::lock_guard lock(mutex);
          quarters.push_back(quarter);
          times.push_back(time);
          ticked.notify_all();
        },
        Qt::DirectConnection);
  }

  // Moves the clock to `seconds` and waits for the tick that becomes due.
  long long tickAt(double seconds) {
    std::unique_lock lock(mutex);
    const size_t before = quarters.size();
    now.store(seconds);
    if (!ticked.wait_for(lock, 2s, [&] { return quarters.size() > before; })) return -1000;
    EXPECT_EQ(quarters.size(), before + 1);
    // A tick carries the time it fell due: at or before the look, within
    // the interval.
    EXPECT_LE(times.back(), seconds);
    EXPECT_GT(times.back(), seconds - clock.tickSeconds() / clock.rate());
    return quarters.back();
  }
};

TEST(TempoProvider, TicksFollowTheInjectedClockAndTheReportedBeats) {
  Harness h;
  h.clock.setTiming(0.5, 1.0);  // ticks every 125 ms
  EXPECT_EQ(h.tickAt(0.126), -4);
  EXPECT_EQ(h.tickAt(0.252), -3);
  EXPECT_EQ(h.tickAt(0.378), -2);
  EXPECT_EQ(h.tickAt(0.504), -1);
  EXPECT_EQ(h.tickAt(0.630), -4);  // a beat of the clock starts at 0.630

  // Beat 10, in phase with the clock's beat once the 0.1 s is allowed for.
  h.clock.setEnabled(true);
  h.clock.beat(10, 0.730);
  EXPECT_EQ(h.tickAt(0.756), 41);
  EXPECT_EQ(h.tickAt(0.882), 42);
  // A report through the slot goes the same way.
  h.clock.receiveBeatFromTrack(11, 1.230);
  EXPECT_EQ(h.tickAt(1.008), 47);

  // Disabling forgets the beat.
  h.clock.setEnabled(false);
  EXPECT_FALSE(h.clock.isEnabled());
  EXPECT_EQ(h.tickAt(1.134), -4);
  long long index;
  double time;
  h.clock.lastReport(&index, &time);
  EXPECT_EQ(index, -1);

  // An unloaded track forgets the report altogether.
  h.clock.beat(12, 1.730);
  h.clock.resetPosition();
  h.clock.lastReport(&index, &time);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(time, -1.0);
  EXPECT_EQ(h.tickAt(1.260), -3);
}

TEST(TempoProvider, RateShortensTheInterval) {
  Harness h;
  h.clock.setTiming(0.5, 1.08);
  EXPECT_DOUBLE_EQ(h.clock.rate(), 1.08);
  EXPECT_DOUBLE_EQ(h.clock.tickSeconds(), 0.125);
  // 125 ms / 1.08 = 115.7 ms: due at 0.116, not yet at 0.115.
  h.now.store(0.115);
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * TempoProvider::kSleepMs));
  {
    std::lock_guard lock(h.mutex);
    EXPECT_TRUE(h.quarters.empty());
  }
  EXPECT_EQ(h.tickAt(0.116), -4);
  EXPECT_NEAR(h.times.back(), 0.125 / 1.08, 1e-12);
}

// Reports cross from other threads while the clock reads them: each read
// sees one whole report, never the index of one and the time of another.
TEST(TempoProvider, ReportsAreHandedOverWhole) {
  Harness h;
  h.clock.setTiming(0.01, 1.0);
  std::atomic<bool> stop{false};
  std::atomic<long long> written{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      for (long long i = w; !stop.load(); i += 2) {
        h.clock.beat(i, double(i) * 0.5);
        written.fetch_add(1);
      }
    });
  }
  std::thread mover([&] {
    while (!stop.load()) {
      h.now.store(h.now.load() + 0.01);
      std::this_thread::sleep_for(100us);
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  long long torn = 0;
  while (written.load() < 200000 && std::chrono::steady_clock::now() < deadline) {
    long long index;
    double time;
    h.clock.lastReport(&index, &time);
    if (index >= 0 && time != double(index) * 0.5) ++torn;
  }
  EXPECT_EQ(torn, 0);
  stop.store(true);
  for (auto& w : writers) w.join();
  mover.join();
}

}  // namespace
}  // namespace dj::audio
