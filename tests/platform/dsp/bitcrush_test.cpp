/*
 * Drives the bit crusher with linear ramps and checks depth, hold factor and threshold one at a
 * time, the other settings kept where they do not disturb the measurement. One helper builds a
 * mono kit at 48 kHz with all four parameters set, and the other runs a ramp through it in a
 * single process call and returns the output. The last test hands a factory for the same kit to
 * the shared sanity checks, once clipping and once wrapping.
 */
#include "platform/dsp/bitcrush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "tests/audio/effects/kitsanity.h"

using dj::dsp::BitCrush;

namespace {

std::unique_ptr<BitCrush> makeCrush(float depth, float factor, float thresholdDb, bool overflow) {
  int result = -1;
  auto kit = BitCrush::make(48000.0f, 1, &result);
  EXPECT_EQ(result, 0);
  // The factory's pointer is given up here so it can be cast to the concrete type; the raw pointer
  // owns the kit until the return wraps it again.
  auto* b = static_cast<BitCrush*>(kit.release());
  EXPECT_EQ(b->setParam(BitCrush::Depth, depth), 0);
  EXPECT_EQ(b->setParam(BitCrush::Downsample, factor), 0);
  EXPECT_EQ(b->setParam(BitCrush::Threshold, thresholdDb), 0);
  EXPECT_EQ(b->setParam(BitCrush::Overflow, overflow ? 1.0f : 0.0f), 0);
  return std::unique_ptr<BitCrush>(b);
}

// A ramp from -1 to 1 over `frames` frames, through the kit (mono).
std::vector<float> crushRamp(BitCrush& b, int frames, float from = -1.0f, float to = 1.0f) {
  std::vector<float> x(static_cast<size_t>(frames));
  // Both end points are hit exactly, which needs at least two frames because of the division by
  // frames - 1. Two frames give just `from` and `to`.
  for (int i = 0; i < frames; ++i) x[size_t(i)] = from + (to - from) * float(i) / float(frames - 1);
  std::vector<float> y(x.size());
  const float* in[1] = {x.data()};
  float* out[1] = {y.data()};
  b.process(in, out, frames);
  return y;
}

}  // namespace

TEST(BitCrush, DepthQuantises) {
  // Depth 1: two values, +-0.5 (mid-rise).
  auto one = makeCrush(1.0f, 1.0f, 0.0f, false);
  const std::vector<float> y1 = crushRamp(*one, 4001);
  EXPECT_EQ(std::set<float>(y1.begin(), y1.end()), (std::set<float>{-0.5f, 0.5f}));

  // Depth 16 stays within 2^-16 of the input.
  auto sixteen = makeCrush(16.0f, 1.0f, 0.0f, false);
  const std::vector<float> y16 = crushRamp(*sixteen, 4001);
  for (int i = 0; i < 4001; ++i) {
    const float x = -1.0f + 2.0f * float(i) / 4000.0f;
    ASSERT_LE(std::fabs(y16[size_t(i)] - x), std::ldexp(1.0f, -16)) << x;
  }

  // A fractional depth gives 2^3.5 (about 11.3) steps over -1..1.
  auto frac = makeCrush(3.5f, 1.0f, 0.0f, false);
  const std::vector<float> y35 = crushRamp(*frac, 4001);
  // The step is 2 / 11.3 = 0.177, so 1 / 0.177 = 5.66 steps lie on each side of zero. The cut-off
  // outer step still yields a value, making 6 + 6 = 12.
  EXPECT_EQ(std::set<float>(y35.begin(), y35.end()).size(), 12u);
}

TEST(BitCrush, DownsampleHoldsRunsOfTheFactor) {
  auto b = makeCrush(16.0f, 4.0f, 0.0f, false);
  const std::vector<float> y = crushRamp(*b, 400);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(y[size_t(i)], y[size_t(i - i % 4)]) << i;
  // The ramp climbs about 0.02 over four frames, far more than a 16-bit step, so neighbouring runs
  // cannot round to the same value.
  for (int i = 4; i < 400; i += 4) ASSERT_NE(y[size_t(i)], y[size_t(i - 1)]) << i;

  // A fractional factor takes a new value 1/1.5 of the time.
  auto f = makeCrush(16.0f, 1.5f, 0.0f, false);
  const std::vector<float> z = crushRamp(*f, 3000);
  int changes = 0;
  for (int i = 1; i < 3000; ++i) changes += z[size_t(i)] != z[size_t(i - 1)];
  // 2999 steps / 1.5 is about 1999 changes; the tolerance covers where the first hold begins and
  // ends.
  EXPECT_NEAR(changes, 2000, 2);
}

TEST(BitCrush, ThresholdClipsOrWraps) {
  const float t = std::pow(10.0f, -6.0f / 20.0f);  // 0.501
  auto clip = makeCrush(16.0f, 1.0f, -6.0f, false);
  const std::vector<float> y = crushRamp(*clip, 2001);
  float top = 0.0f;
  for (float v : y) top = std::max(top, std::fabs(v));
  EXPECT_NEAR(top, 0.501f, 0.001f);
  EXPECT_NEAR(y.back(), t, std::ldexp(1.0f, -16));

  // With overflow, 0.6 comes out as 0.6 - 2t and -0.6 as 2t - 0.6.
  auto wrap = makeCrush(16.0f, 1.0f, -6.0f, true);
  // A two-frame ramp feeds exactly 0.6 and -0.6. With t = 0.501 the first wraps to about -0.402,
  // the second to 0.402.
  const std::vector<float> w = crushRamp(*wrap, 2, 0.6f, -0.6f);
  EXPECT_NEAR(w[0], 0.6f - 2 * t, 1e-4f);
  EXPECT_NEAR(w[1], 2 * t - 0.6f, 1e-4f);
  // Inside the threshold nothing wraps.
  const std::vector<float> inside = crushRamp(*wrap, 2, 0.4f, -0.4f);
  EXPECT_NEAR(inside[0], 0.4f, 1e-4f);
  EXPECT_NEAR(inside[1], -0.4f, 1e-4f);
}

TEST(BitCrush, PassesTheKitSanityChecks) {
  for (bool overflow : {false, true}) {
    SCOPED_TRACE(overflow);
    dj::test::expectKitSanity([overflow](float rate, int channels) {
      int result = 0;
      auto kit = BitCrush::make(rate, channels, &result);
      // Fractional depth and factor with a threshold below full scale keep every stage of the kit
      // at work during the checks.
      kit->setParam(BitCrush::Depth, 3.5f);
      kit->setParam(BitCrush::Downsample, 1.36f);
      kit->setParam(BitCrush::Threshold, -1.5f);
      kit->setParam(BitCrush::Overflow, overflow ? 1.0f : 0.0f);
      return kit;
    });
  }
}
