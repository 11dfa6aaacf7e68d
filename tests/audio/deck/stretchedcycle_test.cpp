// A loop's stretched turn: its length at the ratio, and its seam.

#include "audio/deck/stretchedcycle.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

namespace dj::audio {
namespace {

constexpr int kRate = 44100;

// `frames` of a sine of `period` frames, stereo, the right channel a
// quarter turn on.
std::vector<float> sineLoop(int64_t frames, double period) {
  std::vector<float> data(size_t(2 * frames));
  for (int64_t f = 0; f < frames; ++f) {
    const double phase = 2.0 * M_PI * double(f) / period;
    data[size_t(2 * f)] = 0.5f * float(std::sin(phase));
    data[size_t(2 * f + 1)] = 0.5f * float(std::cos(phase));
  }
  return data;
}

// Played round twice at the loop's own frames, the turn holds its ratio's
// length, the sine's pitch and no jump, over its seam too; from a loop of a
// second down to one far shorter than the stretcher's window.
TEST(StretchedCycle, ATurnLastsTheLoopAtItsRatioAndCrossesItsSeamWithoutAJump) {
  for (const int64_t frames : {int64_t(kRate), int64_t(1000)}) {
    for (const double ratio : {0.5, 0.8, 1.25, 2.0}) {
      SCOPED_TRACE(testing::Message() << frames << " frames at " << ratio);
      const double period = 100.0;  // 441 Hz, whole periods in the loop
      const std::vector<float> loop = sineLoop(frames, period);
      const auto cycle = StretchedCycle::render(loop.data(), frames, kRate, ratio, {});
      ASSERT_NE(cycle, nullptr);
      EXPECT_NEAR(cycle->period, double(frames) * ratio, 0.01 * double(frames) * ratio);
      // Twice round, a frame out at a time as a player at the ratio moves.
      const auto out = int64_t(std::llround(2.0 * double(frames) * ratio));
      const double settle = std::min(double(out) / 4.0, 4096.0);
      double position = 0.0;
      float last[2] = {0.0f, 0.0f};
      float jump = 0.0f;
      int crossings = 0;
      for (int64_t i = 0; i < out; ++i) {
        float frame[2];
        cycle->frameAt(position, frame);
        ASSERT_TRUE(std::isfinite(frame[0]) && std::isfinite(frame[1])) << i;
        if (i > 0) {
          jump = std::max({jump, std::fabs(frame[0] - last[0]), std::fabs(frame[1] - last[1])});
          if (double(i) >= settle && (last[0] < 0.0f) != (frame[0] < 0.0f)) ++crossings;
        }
        last[0] = frame[0];
        last[1] = frame[1];
        position += 1.0 / ratio;
        if (position >= double(frames)) position -= double(frames);
      }
      // The sine's steepest step is 0.5 * 2 pi / 100 = 0.031.
      EXPECT_LT(jump, 0.05f);
      // Its pitch kept: a period of 100 output frames, two crossings each.
      const double heard = 2.0 * (double(out) - settle) / period;
      if (frames == kRate) {
        EXPECT_NEAR(crossings, heard, 0.02 * heard);
      }
    }
  }
}

TEST(StretchedCycle, UnusableArgumentsAndACancelledRenderGiveNoTurn) {
  const std::vector<float> loop = sineLoop(kRate, 100.0);
  EXPECT_EQ(StretchedCycle::render(nullptr, kRate, kRate, 1.5, {}), nullptr);
  EXPECT_EQ(StretchedCycle::render(loop.data(), 0, kRate, 1.5, {}), nullptr);
  EXPECT_EQ(StretchedCycle::render(loop.data(), kRate, 0, 1.5, {}), nullptr);
  for (const double ratio : {0.0, -1.0, 20.0, double(NAN)})
    EXPECT_EQ(StretchedCycle::render(loop.data(), kRate, kRate, ratio, {}), nullptr) << ratio;
  // Longer than a turn may be: 31 s ten times as slow.
  const int64_t longFrames = 31 * kRate;
  std::vector<float> longLoop(size_t(2 * longFrames), 0.0f);
  EXPECT_EQ(StretchedCycle::render(longLoop.data(), longFrames, kRate, 10.0, {}), nullptr);
  int asked = 0;
  EXPECT_EQ(StretchedCycle::render(loop.data(), kRate, kRate, 1.5, [&] { return ++asked > 1; }),
            nullptr);
  EXPECT_EQ(asked, 2);
}

// The worker is background work: nicer than the main thread, whatever
// thread asked first.
TEST(StretchedCycle, TheWorkerRunsRequestsInOrderNicerThanTheMainThread) {
  const int main = getpriority(PRIO_PROCESS, id_t(getpid()));
  std::vector<int> ran;
  std::promise<int> nice;
  for (int i = 0; i < 3; ++i) renderCycleLater([&ran, i] { ran.push_back(i); });
  renderCycleLater([&nice] { nice.set_value(getpriority(PRIO_PROCESS, id_t(gettid()))); });
  const int worker = nice.get_future().get();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_GT(worker, main);
}

}  // namespace
}  // namespace dj::audio
