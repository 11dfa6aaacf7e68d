// The oscillator and the three modulation kits (resonant low pass, phaser,
// chorus/flanger), measured with sines and impulses at 48 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/dsp/chorusflanger.h"
#include "platform/dsp/lfo.h"
#include "platform/dsp/phaser.h"
#include "platform/dsp/resonancelp.h"
#include "tests/audio/effects/kitsanity.h"

using namespace dj::dsp;

namespace {

// Some frame counts below are written as plain numbers and assume this rate, such as 480 for 10
// ms.
constexpr float kKitRate = 48000.0f;

// Runs `in` (the same signal on every channel) through the kit in blocks;
// returns channel `channel` of the output.
std::vector<float> runKit(EffectKit& kit, const std::vector<float>& in, int block = 512,
                          int channel = 0) {
  // The kit is not reset here, so two calls in a row act as one continuous signal, which
  // GainJumpsGlide relies on.
  const int channels = kit.channels();
  std::vector<std::vector<float>> planes(size_t(channels), std::vector<float>(size_t(block), 0.0f));
  std::vector<float*> pointers;
  for (auto& p : planes) pointers.push_back(p.data());
  std::vector<float> out;
  out.reserve(in.size());
  for (size_t done = 0; done < in.size(); done += size_t(block)) {
    const int n = int(std::min(in.size() - done, size_t(block)));
    // The kit writes over its input, so every plane is filled again for each block.
    for (auto& p : planes) std::copy(in.begin() + long(done), in.begin() + long(done) + n, p.begin());
    kit.process(pointers.data(), pointers.data(), n);
    out.insert(out.end(), planes[size_t(channel)].begin(), planes[size_t(channel)].begin() + n);
  }
  return out;
}

// Starts at phase zero; the default amplitude of 0.5 is about -6 dBFS and has an RMS of 0.354.
std::vector<float> sineWave(double hz, double seconds, double amplitude = 0.5) {
  std::vector<float> s(size_t(seconds * kKitRate));
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / kKitRate));
  return s;
}

// Needs from < to and to within x, as it divides by the length and does not clamp.
double rms(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
  return std::sqrt(sum / double(to - from));
}

// Gain in dB of the kit for a steady sine (the last half second of one).
double gainDb(EffectKit& kit, double hz) {
  // Clears the tail of an earlier measurement, so one kit can be measured at several frequencies
  // in turn. The first half second of output is then left out to let the filter settle.
  kit.resetNow();
  const std::vector<float> in = sineWave(hz, 1.0);
  const std::vector<float> out = runKit(kit, in);
  return 20.0 * std::log10(rms(out, in.size() / 2, in.size()) / rms(in, in.size() / 2, in.size()));
}

// 10 ms RMS frames.
std::vector<double> envelope(const std::vector<float>& x) {
  // 480 frames hold whole cycles of the 1 kHz and 3 kHz sines used here, so a steady level gives
  // the same value in every frame. A shorter rest at the end is dropped.
  const size_t frame = size_t(kKitRate / 100);
  std::vector<double> e;
  for (size_t i = 0; i + frame <= x.size(); i += frame) e.push_back(rms(x, i, i + frame));
  return e;
}

double maxStep(const std::vector<float>& x, size_t from) {
  double step = 0.0;
  // The first difference taken is between from and from + 1, so what lies before from has no
  // influence.
  for (size_t i = from + 1; i < x.size(); ++i) step = std::max(step, std::fabs(double(x[i] - x[i - 1])));
  return step;
}

// Fits kits that are created from a rate and a channel count alone.
template <class Kit>
std::unique_ptr<Kit> makeKit(int channels = 2) {
  int result = -1;
  auto kit = EffectKitFactory::create<Kit>(&result, kKitRate, channels);
  EXPECT_EQ(result, kKitOk);
  return kit;
}

TEST(Lfo, ShapesOffsetsAndRefusals) {
  // With 1000 frames per second and a rate of 1 Hz, 250 frames are a quarter period, and phases
  // can be read straight from the frame counts.
  Lfo lfo(1000.0f);
  lfo.setRate(1.0f);
  EXPECT_EQ(lfo.setKind(5), 2);
  EXPECT_EQ(lfo.setKind(-1), 2);
  // Nothing has set a kind yet, so this is the default, left in place by the two refusals.
  EXPECT_EQ(lfo.kind(), Lfo::Sine);
  EXPECT_EQ(lfo.setPhaseCode(-1), 2);
  ASSERT_EQ(lfo.setPhaseCode(1), 0);
  // A quarter period in: the sine is half-way up on channel 0; channel 1
  // lags by a quarter and is at its start; channel 2 by half.
  lfo.advance(250);
  // The sine runs from 0 at phase 0 through 0.5 at a quarter to 1 at a half. Channel 3 is at 0.25
  // - 0.75, which wraps to 0.5 and so gives 1.
  EXPECT_NEAR(lfo.value(0), 0.5f, 1e-5f);
  EXPECT_NEAR(lfo.value(1), 0.0f, 1e-5f);
  EXPECT_NEAR(lfo.value(3), 1.0f, 1e-5f);  // three quarters behind: at the top
  lfo.advance(250);
  EXPECT_NEAR(lfo.value(0), 1.0f, 1e-5f);
  EXPECT_NEAR(lfo.value(2), 0.0f, 1e-5f);
  ASSERT_EQ(lfo.setPhaseCode(6), 0);  // code mod 4: half a period per channel
  // 6 mod 4 is 2, so channel 1 lags by two quarters: 0.5 - 0.5 puts it at the start.
  EXPECT_NEAR(lfo.value(1), 0.0f, 1e-5f);

  // Saw and triangle at the same phase (half a period).
  ASSERT_EQ(lfo.setKind(Lfo::Saw), 0);
  EXPECT_NEAR(lfo.value(0), 0.5f, 1e-5f);
  ASSERT_EQ(lfo.setKind(Lfo::Triangle), 0);
  EXPECT_NEAR(lfo.value(0), 1.0f, 1e-5f);

  // A rate change keeps the phase where it is.
  lfo.setRate(7.0f);
  EXPECT_NEAR(lfo.phase(), 0.5, 1e-9);
  lfo.advance(1);
  // At 7 Hz a frame moves the phase by 7 / 1000, hence 0.507.
  EXPECT_NEAR(lfo.phase(), 0.507, 1e-9);

  // None holds still at the start of the sweep.
  ASSERT_EQ(lfo.setKind(Lfo::None), 0);
  lfo.advance(100);
  EXPECT_EQ(lfo.value(0), 0.0f);
  // The phase did not move during the 100 frames either, so the value of 0 comes from the kind and
  // not from the phase.
  EXPECT_NEAR(lfo.phase(), 0.507, 1e-9);

  // Noise wanders within 0..1 and moves.
  ASSERT_EQ(lfo.setKind(Lfo::Noise), 0);
  // Starting at the opposite ends lets the first value replace both.
  float low = 1.0f, high = 0.0f;
  for (int i = 0; i < 2000; ++i) {
    lfo.advance(16);
    const float v = lfo.value(0);
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // The loop covers 32000 frames, or 224 periods at 7 Hz, so a noise that hardly moves would be
  // noticed.
  EXPECT_GT(high - low, 0.3f);
}

TEST(ResonanceLp, ButterworthAtZeroAndAPeakAtThree) {
  auto kit = makeKit<ResonanceLp>();
  ASSERT_EQ(kit->setParam(ResonanceLp::CutOff, 1000.0f), 0);
  ASSERT_EQ(kit->setParam(ResonanceLp::Resonance, 0.0f), 0);
  // With the oscillator off the cut-off stands still; otherwise the gain would change during the
  // measurement.
  ASSERT_EQ(kit->setLfoType(Lfo::None), 0);
  EXPECT_NEAR(gainDb(*kit, 1000.0), -3.01, 0.5);
  // Two octaves above the cut-off a first-order filter would be just 12.3 dB down, so this limit
  // demands a steeper slope.
  EXPECT_LT(gainDb(*kit, 4000.0), -20.0);
  EXPECT_NEAR(gainDb(*kit, 100.0), 0.0, 0.1);

  ASSERT_EQ(kit->setParam(ResonanceLp::Resonance, 3.0f), 0);
  double peak = -100.0;
  // The highest gain need not lie exactly at the cut-off, so the area around it is searched in 50
  // Hz steps.
  for (double hz = 700.0; hz <= 1300.0; hz += 50.0) peak = std::max(peak, gainDb(*kit, hz));
  EXPECT_GT(peak, 6.0);

  // Ranges: 10 Hz is below the cut-off's range and is refused.
  EXPECT_EQ(kit->setParam(ResonanceLp::CutOff, 10.0f), 2);
  // A refused value is neither stored nor clamped to the nearest limit; the earlier one stays.
  EXPECT_EQ(kit->getParam(ResonanceLp::CutOff), 1000.0f);
  EXPECT_EQ(kit->setParam(ResonanceLp::Resonance, 4.5f), 2);
  EXPECT_EQ(kit->setParam(ResonanceLp::Rate, 20.5f), 2);
  // At 32 kHz the cut-off stops at half the rate.
  int result = -1;
  // Created directly because makeKit is tied to 48 kHz. The limit itself is allowed: 16000 passes
  // and 16001 does not.
  auto low = EffectKitFactory::create<ResonanceLp>(&result, 32000.0f, 2);
  EXPECT_EQ(low->setParam(ResonanceLp::CutOff, 16001.0f), 2);
  EXPECT_EQ(low->setParam(ResonanceLp::CutOff, 16000.0f), 0);
}

TEST(ResonanceLp, TheOscillatorSweepsBetweenCutOffAndDepth) {
  auto kit = makeKit<ResonanceLp>();
  kit->setParam(ResonanceLp::CutOff, 200.0f);
  kit->setParam(ResonanceLp::Depth, 10000.0f);
  kit->setParam(ResonanceLp::Resonance, 0.0f);
  kit->setParam(ResonanceLp::Rate, 1.0f);
  kit->setLfoType(Lfo::Triangle);
  // A 3 kHz sine is cut while the sweep is low and passes while it is high.
  const std::vector<double> e = envelope(runKit(*kit, sineWave(3000.0, 2.0)));
  // The first 50 ms are skipped as start-up. Against the sine's full RMS of 0.354, the limits of
  // 0.02 and 0.3 are about 25 dB and 1.4 dB down.
  const auto [lo, hi] = std::minmax_element(e.begin() + 5, e.end());
  EXPECT_LT(*lo, 0.02);
  EXPECT_GT(*hi, 0.3);
}

TEST(Phaser, StageCountRulesAndMovingNotches) {
  auto kit = makeKit<Phaser>();
  EXPECT_EQ(kit->stageCount(), 5);
  EXPECT_EQ(kit->setStageCount(11), 2);
  EXPECT_EQ(kit->setStageCount(-1), 2);
  EXPECT_EQ(kit->stageCount(), 5);
  EXPECT_EQ(kit->setParam(8, 3.0f), 2);  // the stage count is no parameter
  EXPECT_EQ(kit->setStageCount(0), 0);
  // Both ends of the range are accepted, and the sweep below is measured with the 10 stages set
  // here.
  EXPECT_EQ(kit->setStageCount(10), 0);

  kit->setParam(Phaser::Range, 1.0f);
  kit->setParam(Phaser::Feedback, 0.0f);
  // Equal shares of the direct and the phase-shifted signal cancel fully where they are in
  // opposite phase; unequal ones would make the notches shallower.
  kit->setParam(Phaser::Feedforward, 0.5f);
  kit->setParam(Phaser::Blend, 0.5f);
  kit->setParam(Phaser::Wetness, 1.0f);
  kit->setParam(Phaser::Rate, 0.5f);
  // Moving with the oscillator: a 1 kHz sine falls into notches and out.
  std::vector<double> e = envelope(runKit(*kit, sineWave(1000.0, 4.0)));
  auto [lo, hi] = std::minmax_element(e.begin() + 5, e.end());
  // A ratio of more than 10 between the strongest and the weakest 10 ms; at 0.5 Hz the 4 s hold
  // two sweeps.
  EXPECT_GT(20.0 * std::log10(*hi / *lo), 20.0);
  // Held still, the level stays.
  kit->setLfoType(Lfo::None);
  kit->resetNow();
  e = envelope(runKit(*kit, sineWave(1000.0, 2.0)));
  // Assigning e made the old iterators useless, so both are set anew. The longer skip, 200 ms,
  // leaves the settling out of a check as tight as 0.5 dB.
  std::tie(lo, hi) = std::minmax_element(e.begin() + 20, e.end());
  EXPECT_LT(20.0 * std::log10(*hi / *lo), 0.5);
  // No stages: blend and feedforward of the same signal.
  kit->setStageCount(0);
  // Without stages both shares carry the same signal, and 0.5 + 0.5 = 1, so the gain is 0 dB.
  EXPECT_NEAR(gainDb(*kit, 1000.0), 0.0, 0.05);
}

TEST(ChorusFlanger, AnImpulseComesOutAtTheSetDelay) {
  for (float seconds : {0.0005f, 0.01f, 0.15f}) {
    auto kit = makeKit<ChorusFlanger>();
    // A range of 0 holds the delay still, and a blend of 0 below removes the direct impulse, which
    // could otherwise be taken for the peak.
    kit->setParam(ChorusFlanger::Range, 0.0f);
    kit->setParam(ChorusFlanger::Delay, seconds);
    kit->setParam(ChorusFlanger::Feedback, 0.0f);
    kit->setParam(ChorusFlanger::Blend, 0.0f);
    kit->setParam(ChorusFlanger::Feedforward, 1.0f);
    kit->setParam(ChorusFlanger::Wetness, 1.0f);
    // Long enough for the largest delay: 0.15 s is 7200 frames, so that echo comes at frame 7300
    // of 9600.
    std::vector<float> in(size_t(0.2 * kKitRate), 0.0f);
    in[100] = 1.0f;
    const std::vector<float> out = runKit(*kit, in);
    // Compared by magnitude, so an inverted echo would be found as well.
    const long peak = std::max_element(out.begin(), out.end(),
                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
                      out.begin();
    EXPECT_NEAR(double(peak - 100), seconds * kKitRate, 1.0) << seconds;
  }
}

TEST(ChorusFlanger, PresetsAndRanges) {
  auto kit = makeKit<ChorusFlanger>();
  for (int i = 0; i < ChorusFlanger::kParams; ++i)
    EXPECT_EQ(kit->getParam(i), ChorusFlanger::presetValues(0)[i]) << i;
  // Both are moved away from what preset 4 brings, so the checks below show that loading it sets
  // the oscillator's kind and phase as well as the parameters.
  kit->setLfoType(Lfo::Triangle);
  kit->setPhaseCode(0);
  ASSERT_EQ(kit->loadPreset(4), 0);
  // In the order of the parameter indices and compared exactly.
  const float vibrato[] = {0.003f, 3.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  for (int i = 0; i < ChorusFlanger::kParams; ++i) EXPECT_EQ(kit->getParam(i), vibrato[i]) << i;
  EXPECT_EQ(kit->lfoType(), Lfo::Sine);
  EXPECT_EQ(kit->phaseCode(), 1);
  EXPECT_EQ(kit->loadPreset(5), 2);
  EXPECT_EQ(kit->loadPreset(-1), 2);
  // Refused presets leave the last loaded one in place.
  EXPECT_EQ(kit->preset(), 4);
  EXPECT_EQ(kit->setParam(ChorusFlanger::Feedback, -0.5f), 0);
  EXPECT_EQ(kit->setParam(ChorusFlanger::Feedback, -1.0f), 2);
  EXPECT_EQ(kit->getParam(ChorusFlanger::Feedback), -0.5f);
}

// A jump of a mix or gain makes no step: no output difference between
// neighbouring samples exceeds 1.5 times that of the -6 dBFS 1 kHz sine.
TEST(ModulationKits, GainJumpsGlide) {
  // The name picks the branch that builds the kit, and param is an index into that kit's own
  // parameters; a name other than phaser or chorus gets the low pass.
  struct Row {
    const char* kit;
    int param;
    float from, to;
  } rows[] = {
      {"phaser", Phaser::Wetness, 0.0f, 1.0f},     {"phaser", Phaser::Feedforward, 0.0f, 0.5f},
      {"phaser", Phaser::Blend, 0.5f, 0.0f},       {"phaser", Phaser::Feedback, 0.0f, 0.5f},
      {"chorus", ChorusFlanger::Wetness, 0.0f, 1.0f},
      {"chorus", ChorusFlanger::Feedforward, 0.0f, 0.5f},
      {"chorus", ChorusFlanger::Blend, 0.5f, 0.0f},
      {"chorus", ChorusFlanger::Feedback, 0.0f, -0.5f},
      {"resonance", ResonanceLp::Resonance, 0.0f, 4.0f},
  };
  const std::vector<float> in = sineWave(1000.0, 0.4);
  // About 0.065 for this sine, which puts the limit near 0.098; a sudden change of gain near a
  // crest would go well past it.
  const double own = maxStep(in, 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.kit) + " " + std::to_string(r.param));
    std::unique_ptr<EffectKit> kit;
    if (std::string(r.kit) == "phaser") {
      auto p = makeKit<Phaser>();
      p->setParam(Phaser::Feedforward, 0.5f);
      p->setParam(Phaser::Blend, 0.5f);
      p->setParam(Phaser::Feedback, 0.0f);
      // A rate of 0 gives the sweep no movement, so a large step can be blamed on the jump.
      p->setParam(Phaser::Rate, 0.0f);
      kit = std::move(p);
    } else if (std::string(r.kit) == "chorus") {
      auto c = makeKit<ChorusFlanger>();
      c->setParam(ChorusFlanger::Feedforward, 0.5f);
      c->setParam(ChorusFlanger::Blend, 0.5f);
      c->setParam(ChorusFlanger::Rate, 0.0f);
      kit = std::move(c);
    } else {
      auto z = makeKit<ResonanceLp>();
      // Keeps the 1 kHz sine well below the cut-off, away from the resonance peak.
      z->setParam(ResonanceLp::CutOff, 5000.0f);
      kit = std::move(z);
    }
    // Set before the first half, so the kit has settled on the old value when the jump comes at
    // frame 9600.
    ASSERT_EQ(kit->setParam(r.param, r.from), 0);
    std::vector<float> out =
        runKit(*kit, std::vector<float>(in.begin(), in.begin() + long(in.size() / 2)));
    ASSERT_EQ(kit->setParam(r.param, r.to), 0);
    const std::vector<float> after =
        runKit(*kit, std::vector<float>(in.begin() + long(in.size() / 2), in.end()));
    // Joined so that the difference across the jump itself is measured too.
    out.insert(out.end(), after.begin(), after.end());
    // The first 10 ms are left out, because the kit's start from rest is not what is tested.
    EXPECT_LE(maxStep(out, 480), 1.5 * own);
  }
}

TEST(ModulationKits, PassTheKitSanityChecksWithTheOscillatorRunning) {
  for (int kind : {int(Lfo::Sine), int(Lfo::Noise)}) {
    SCOPED_TRACE(kind);
    dj::test::expectKitSanity([kind](float rate, int channels) -> std::unique_ptr<EffectKit> {
      int result = 0;
      auto kit = EffectKitFactory::create<ResonanceLp>(&result, rate, channels);
      kit->setLfoType(kind);
      kit->setParam(ResonanceLp::Rate, 5.0f);
      // Settings near the top of their ranges, here and in the two kits below, put the most strain
      // on the feedback paths while the cut-off or delay moves.
      kit->setParam(ResonanceLp::Resonance, 4.0f);
      return kit;
    });
    dj::test::expectKitSanity([kind](float rate, int channels) -> std::unique_ptr<EffectKit> {
      int result = 0;
      auto kit = EffectKitFactory::create<Phaser>(&result, rate, channels);
      kit->setLfoType(kind);
      kit->setStageCount(10);
      kit->setParam(Phaser::Rate, 5.0f);
      kit->setParam(Phaser::Feedback, 0.9999f);
      return kit;
    });
    dj::test::expectKitSanity([kind](float rate, int channels) -> std::unique_ptr<EffectKit> {
      int result = 0;
      auto kit = EffectKitFactory::create<ChorusFlanger>(&result, rate, channels);
      // Loaded first, because a preset overwrites the parameters and the oscillator's kind; after
      // the setters it would undo them.
      kit->loadPreset(3);
      kit->setLfoType(kind);
      kit->setParam(ChorusFlanger::Rate, 5.0f);
      kit->setParam(ChorusFlanger::Feedback, -0.9999f);
      kit->setParam(ChorusFlanger::CrossFeedback, 0.5f);
      return kit;
    });
  }
}

}  // namespace
