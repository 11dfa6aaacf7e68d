// The delay and reverb kits at 48 kHz: the delay line's taps, the reverb's
// decay (T30 from the Schroeder curve), pre-delay, hold modes and presets.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "platform/dsp/delay.h"
#include "platform/dsp/reverb.h"
#include "tests/audio/effects/kitsanity.h"

using namespace dj::dsp;

namespace {

constexpr float kDelayRate = 48000.0f;

// Runs `in` (the same signal on both channels) through a stereo kit in
// blocks; returns the left output.
std::vector<float> run(EffectKit& kit, const std::vector<float>& in, int block = 512) {
  std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
  float* planes[2] = {left.data(), right.data()};
  std::vector<float> out;
  out.reserve(in.size());
  for (size_t done = 0; done < in.size(); done += size_t(block)) {
    const int n = int(std::min(in.size() - done, size_t(block)));
    std::copy(in.begin() + long(done), in.begin() + long(done) + n, left.begin());
    std::copy(in.begin() + long(done), in.begin() + long(done) + n, right.begin());
    kit.process(planes, planes, n);
    out.insert(out.end(), left.begin(), left.begin() + n);
  }
  return out;
}

std::vector<float> impulse(double seconds, size_t at = 0) {
  std::vector<float> s(size_t(seconds * kDelayRate), 0.0f);
  s[at] = 1.0f;
  return s;
}

double energy(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < std::min(to, x.size()); ++i) sum += double(x[i]) * x[i];
  return sum;
}

// T30: the time the Schroeder curve takes from -5 to -35 dB, times two,
// from a least-squares line through that part.
double t30(const std::vector<float>& ir) {
  std::vector<double> curve(ir.size());
  double sum = 0.0;
  for (size_t i = ir.size(); i-- > 0;) {
    sum += double(ir[i]) * ir[i];
    curve[i] = sum;
  }
  const double total = curve[0];
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (size_t i = 0; i < curve.size(); ++i) {
    const double db = 10.0 * std::log10(curve[i] / total);
    if (db > -5.0 || db < -35.0) continue;
    const double t = double(i) / kDelayRate;
    sx += t;
    sy += db;
    sxx += t * t;
    sxy += t * db;
    ++n;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);  // dB per second
  return -60.0 / slope;
}

std::unique_ptr<Delay> makeDelay(float rate = kDelayRate) {
  int result = -1;
  auto kit = EffectKitFactory::create<Delay>(&result, rate, 2, 8.0f, 0.0f);
  EXPECT_EQ(result, kKitOk);
  return kit;
}

std::unique_ptr<Reverb> makeReverb() {
  int result = -1;
  auto kit = EffectKitFactory::create<Reverb>(&result, kDelayRate, 2, 0);
  EXPECT_EQ(result, kKitOk);
  return kit;
}

TEST(Delay, TheLineAndItsTaps) {
  auto kit = makeDelay();
  EXPECT_EQ(kit->lineFrames(), 524288);
  EXPECT_EQ(Delay::lineFrames(44100.0f, 8.0f), 524288);
  EXPECT_EQ(Delay::lineFrames(96000.0f, 8.0f), 1048576);
  EXPECT_FLOAT_EQ(kit->paramRange(Delay::MeanDelay).max, 524287.0f / kDelayRate);
  // The modulation limit of 0 leaves only 0 for the range.
  EXPECT_EQ(kit->setParam(Delay::Range, 0.1f), 2);
  EXPECT_EQ(kit->setParam(Delay::Range, 0.0f), 0);
  EXPECT_EQ(kit->setParam(Delay::MeanDelay, 11.0f), 2);
  kit->setParam(Delay::Dry, 0.0f);
  kit->setParam(Delay::Wet, 1.0f);
  kit->setParam(Delay::Feedback, 0.5f);
  kit->setParam(Delay::FeedbackLowPass, 0.0f);
  kit->setParam(Delay::CrossFeedback, 0.0f);
  // Whole frames are exact, echo after echo.
  ASSERT_EQ(kit->setParam(Delay::MeanDelay, 0.0625f), 0);
  std::vector<float> out = run(*kit, impulse(0.2, 10));
  for (size_t i = 0; i < out.size(); ++i) {
    const float expected = i == 3010 ? 1.0f : i == 6010 ? 0.5f : i == 9010 ? 0.25f : 0.0f;
    ASSERT_FLOAT_EQ(out[i], expected) << i;
  }
  // Between frames the tap is linear: half a frame splits the impulse.
  kit->resetNow();
  kit->setParam(Delay::Feedback, 0.0f);
  ASSERT_EQ(kit->setParam(Delay::MeanDelay, 100.5f / kDelayRate), 0);
  out = run(*kit, impulse(0.01, 10));
  EXPECT_NEAR(out[110], 0.5f, 1e-3f);
  EXPECT_NEAR(out[111], 0.5f, 1e-3f);
}

// A clear forgets the whole line at once, also when the line has been
// written round more than once and the tap reaches its oldest frame, while
// a frame written after the clear is heard again on time.
TEST(Delay, AClearedLineHoldsOnlyWhatCameAfter) {
  const float longest = 524287.0f / kDelayRate;
  for (const float delay : {0.0625f, 100.5f / kDelayRate, longest - 0.5f / kDelayRate, longest}) {
    SCOPED_TRACE(delay);
    auto kit = makeDelay();
    kit->setParam(Delay::Dry, 0.0f);
    kit->setParam(Delay::Wet, 1.0f);
    kit->setParam(Delay::Feedback, 0.5f);
    kit->setParam(Delay::FeedbackLowPass, 0.0f);
    kit->setParam(Delay::CrossFeedback, 0.0f);
    ASSERT_EQ(kit->setParam(Delay::MeanDelay, delay), 0);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> loud(size_t(kit->lineFrames()) * 3 / 2 + 37);
    for (float& x : loud) x = noise(random);
    run(*kit, loud);
    kit->resetNow();
    // An impulse a block after the clear; the echo follows it by the delay.
    const size_t at = 300;
    const std::vector<float> out = run(*kit, impulse(longest + 0.01, at));
    const double step = double(delay) * kDelayRate;
    const double where = at + step;
    for (size_t i = 0; i < out.size(); ++i) {
      // Echo after echo, each a delay after the one before (between
      // frames each spreads a frame wider than the one before).
      const double echo = std::max(1.0, std::round((double(i) - at) / step));
      if (std::fabs(double(i) - at - echo * step) <= echo) continue;
      ASSERT_EQ(out[i], 0.0f) << i;
    }
    const size_t first = size_t(std::floor(where));
    EXPECT_NEAR(out[first] + (first + 1 < out.size() ? out[first + 1] : 0.0f), 1.0f, 1e-3f);
  }
}

TEST(Reverb, DecayFollowsTheReverberationTime) {
  for (float rt : {0.5f, 2.5f, 8.0f}) {
    SCOPED_TRACE(rt);
    auto kit = makeReverb();
    kit->setParam(Reverb::Wetness, 1.0f);
    kit->setParam(Reverb::PreDelay, 0.0f);
    kit->setParam(Reverb::BassBoost, 0.0f);
    kit->setParam(Reverb::LowPassAmount, 0.0005f);
    kit->setParam(Reverb::Liveness, 0.5f);
    kit->setParam(Reverb::Diffusion, 0.5f);
    kit->setParam(Reverb::Steepness, 0.5f);
    kit->setParam(Reverb::Balance, 0.0f);
    ASSERT_EQ(kit->setParam(Reverb::ReverbTime, rt), 0);
    const std::vector<float> ir = run(*kit, impulse(std::min(1.2 * rt, 7.0)));
    EXPECT_NEAR(t30(ir), rt, 0.15 * rt);
  }
}

TEST(Reverb, NothingBeforeThePreDelayAndASilentTinyTime) {
  auto kit = makeReverb();
  kit->setParam(Reverb::Wetness, 1.0f);
  ASSERT_EQ(kit->setParam(Reverb::PreDelay, 0.1f), 0);
  std::vector<float> out = run(*kit, impulse(0.3));
  for (size_t i = 0; i < 4800; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  EXPECT_GT(energy(out, 4800, out.size()), 1e-4);

  // The range's bottom: a tail that dies at once, not NaN.
  kit->resetNow();
  ASSERT_EQ(kit->setParam(Reverb::ReverbTime, 1e-10f), 0);
  kit->setParam(Reverb::PreDelay, 0.0f);
  kit->setParam(Reverb::Balance, 1.0f);  // late only
  out = run(*kit, impulse(1.0));
  for (float s : out) ASSERT_TRUE(std::isfinite(s));
  EXPECT_LT(energy(out, 24000, out.size()), 1e-15);  // only the input diffusers ring
}

TEST(Reverb, HoldFreezesAndAccumulates) {
  auto kit = makeReverb();
  kit->setParam(Reverb::Wetness, 1.0f);
  kit->setParam(Reverb::ReverbTime, 2.0f);
  kit->setParam(Reverb::Balance, 1.0f);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<float> burst(size_t(0.3 * kDelayRate));
  for (float& s : burst) s = noise(random);
  run(*kit, burst);
  EXPECT_EQ(kit->setHold(3), 2);
  EXPECT_EQ(kit->setHold(-1), 2);
  ASSERT_EQ(kit->setHold(Reverb::Freeze), 0);
  // Frozen: new input does not enter and the tail keeps its energy.
  std::vector<float> loud(size_t(4 * kDelayRate));
  for (float& s : loud) s = noise(random);
  const std::vector<float> frozen = run(*kit, loud);
  const size_t half = size_t(kDelayRate / 2);
  const double first = energy(frozen, half, 2 * half);
  const double last = energy(frozen, frozen.size() - half, frozen.size());
  EXPECT_NEAR(10.0 * std::log10(last / first), 0.0, 1.0);
  // Back to normal, it decays.
  ASSERT_EQ(kit->setHold(Reverb::Normal), 0);
  const std::vector<float> decaying = run(*kit, std::vector<float>(size_t(2 * kDelayRate), 0.0f));
  EXPECT_LT(energy(decaying, decaying.size() - half, decaying.size()), first * 1e-3);

  // Accumulating 10 s of full-scale noise stays finite.
  ASSERT_EQ(kit->setHold(Reverb::Accumulate), 0);
  std::uniform_real_distribution<float> full(-1.0f, 1.0f);
  std::vector<float> blast(size_t(10 * kDelayRate));
  for (float& s : blast) s = full(random);
  for (float s : run(*kit, blast)) ASSERT_TRUE(std::isfinite(s));
}

TEST(Reverb, PresetsFitTheirNamesAndRanges) {
  auto kit = makeReverb();
  for (int p = 0; p < Reverb::kPresets; ++p)
    for (int i = 0; i < Reverb::kParams; ++i) {
      const auto range = kit->paramRange(i);
      EXPECT_GE(Reverb::presetValues(p)[i], range.min) << p << " " << i;
      EXPECT_LE(Reverb::presetValues(p)[i], range.max) << p << " " << i;
    }
  EXPECT_EQ(kit->loadPreset(7), 2);
  EXPECT_EQ(Reverb::presetValues(7), nullptr);
  // "Small room" (4) dies away well before "Large cathedral" (3).
  auto tail = [&](int preset) {
    auto r = makeReverb();
    r->loadPreset(preset);
    r->setParam(Reverb::Wetness, 1.0f);
    const std::vector<float> out = run(*r, impulse(1.5));
    return energy(out, size_t(kDelayRate), out.size()) / energy(out, 0, out.size());
  };
  EXPECT_LT(tail(4) * 1000.0, tail(3));
}

// A jump of a mix or level makes no step on a -6 dBFS 1 kHz sine.
TEST(DelayReverb, GainJumpsGlide) {
  std::vector<float> in(size_t(0.4 * kDelayRate));
  for (size_t i = 0; i < in.size(); ++i)
    in[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / kDelayRate));
  const double own = 0.5 * 2.0 * std::numbers::pi * 1000.0 / kDelayRate;
  struct Row {
    bool reverb;
    int param;
    float from, to;
  } rows[] = {
      {false, Delay::Wetness, 0.0f, 1.0f}, {false, Delay::Dry, 1.0f, 0.0f},
      {false, Delay::Wet, 0.0f, 0.5f},     {true, Reverb::Wetness, 0.0f, 1.0f},
      {true, Reverb::Balance, -1.0f, 1.0f}, {true, Reverb::LateLevel, -12.0f, -3.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.reverb) + " " + std::to_string(r.param));
    std::unique_ptr<EffectKit> kit;
    if (r.reverb) {
      auto v = makeReverb();
      v->setParam(Reverb::ReverbTime, 0.3f);
      v->setParam(Reverb::EarlyLevel, -12.0f);
      v->setParam(Reverb::LateLevel, -12.0f);
      v->setParam(Reverb::Wetness, 0.5f);
      kit = std::move(v);
    } else {
      auto d = makeDelay();
      d->setParam(Delay::Dry, 0.5f);
      d->setParam(Delay::Wet, 0.5f);
      d->setParam(Delay::MeanDelay, 0.01f);
      kit = std::move(d);
    }
    ASSERT_EQ(kit->setParam(r.param, r.from), 0);
    std::vector<float> out = run(*kit, std::vector<float>(in.begin(), in.begin() + long(in.size() / 2)));
    ASSERT_EQ(kit->setParam(r.param, r.to), 0);
    const std::vector<float> after =
        run(*kit, std::vector<float>(in.begin() + long(in.size() / 2), in.end()));
    out.insert(out.end(), after.begin(), after.end());
    double step = 0.0;
    for (size_t i = 1000; i < out.size(); ++i)
      step = std::max(step, std::fabs(double(out[i] - out[i - 1])));
    EXPECT_LE(step, 1.5 * own);
  }
}

TEST(DelayReverb, PassTheKitSanityChecks) {
  dj::test::expectKitSanity([](float rate, int channels) -> std::unique_ptr<EffectKit> {
    int result = 0;
    auto kit = EffectKitFactory::create<Delay>(&result, rate, channels, 8.0f, 0.0f);
    kit->setParam(Delay::MeanDelay, 0.05f);
    kit->setParam(Delay::Feedback, 0.9999f);
    kit->setParam(Delay::CrossFeedback, 0.5f);
    return kit;
  });
  for (int hold : {0, 1, 2}) {
    SCOPED_TRACE(hold);
    dj::test::expectKitSanity([hold](float rate, int channels) -> std::unique_ptr<EffectKit> {
      int result = 0;
      auto kit = EffectKitFactory::create<Reverb>(&result, rate, channels, 0);
      kit->loadPreset(3);
      kit->setHold(hold);
      return kit;
    });
  }
}

}  // namespace
