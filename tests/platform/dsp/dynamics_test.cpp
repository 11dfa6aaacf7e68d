/*
 * Checks the dynamics kit at 48 kHz by feeding it sines, noise and constant samples and reading
 * the levels that come out. A Settings value becomes a configured kit in makeDynamics, Signal::run
 * sends planar channels through it in place, and peak or settledDb then measure what is left in
 * the same buffers. The kit carries state from one run to the next, so a test builds a new kit for
 * each independent case and reuses one where the carried state is what it measures.
 */
#include "platform/dsp/dynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "tests/audio/effects/kitsanity.h"

using dj::dsp::Dynamics;

namespace {

constexpr float kDynamicsRate = 48000.0f;

// The tests fill this by position, so the field order is part of its use: moving one float would
// shift the values without a compile error. With the default ratio of 1 a compressor leaves levels
// alone.
struct Settings {
  int mode;
  float thresholdDb;
  float ratio = 1.0f;
  float attack = 0.001f;
  float release = 0.2f;
  float lookAhead = 0.0f;
  bool linked = false;
};

// Each setter has to report 0, so a setting outside its range shows up here and not later as a
// puzzling level.
std::unique_ptr<Dynamics> makeDynamics(const Settings& s, int channels = 2) {
  int result = -1;
  auto kit = Dynamics::make(kDynamicsRate, channels, &result);
  EXPECT_EQ(result, 0);
  // Ownership is held by the raw pointer from here to the return, so nothing in between may leave
  // the function early.
  auto* d = static_cast<Dynamics*>(kit.release());
  EXPECT_EQ(d->setMode(s.mode), 0);
  EXPECT_EQ(d->setParam(Dynamics::Threshold, s.thresholdDb), 0);
  EXPECT_EQ(d->setParam(Dynamics::Ratio, s.ratio), 0);
  EXPECT_EQ(d->setParam(Dynamics::Attack, s.attack), 0);
  EXPECT_EQ(d->setParam(Dynamics::Release, s.release), 0);
  EXPECT_EQ(d->setParam(Dynamics::LookAhead, s.lookAhead), 0);
  EXPECT_EQ(d->setChannelLink(s.linked), 0);
  return std::unique_ptr<Dynamics>(d);
}

// Amplitude decibels: -20 dB gives 0.1 and 6 dB about 1.995.
float dbToGain(double db) { return float(std::pow(10.0, db / 20.0)); }
// A gain of 0 gives minus infinity, which still passes a "less than" check such as the gate's.
double gainToDb(double g) { return 20.0 * std::log10(g); }

// Planar channels, processed in place in 512-frame blocks.
struct Signal {
  // Needs at least one channel, and all of equal length, because frames() asks the first one
  // alone.
  std::vector<std::vector<float>> channels;
  int frames() const { return int(channels[0].size()); }
  // The output replaces the input, so a test that needs the original copies it first. The last
  // block may be short: 48000 frames make 93 blocks of 512 and one of 384.
  void run(Dynamics& d, int block = 512) {
    std::vector<float*> planes(channels.size());
    for (int done = 0; done < frames(); done += block) {
      for (size_t c = 0; c < channels.size(); ++c) planes[c] = channels[c].data() + done;
      d.process(planes.data(), planes.data(), std::min(block, frames() - done));
    }
  }
  // The largest magnitude of channel c over frames [from, to).
  float peak(size_t c, int from, int to) const {
    float p = 0.0f;
    // A NaN loses this comparison and leaves p as it was, so finiteness has to be tested
    // separately.
    for (int i = from; i < to; ++i) p = std::max(p, std::fabs(channels[c][size_t(i)]));
    return p;
  }
};

// One channel per entry of amplitudesDb, all in the same phase.
Signal sine(double frequency, std::vector<double> amplitudesDb, double seconds) {
  Signal s;
  const int frames = int(seconds * kDynamicsRate);
  for (double db : amplitudesDb) {
    std::vector<float> c(static_cast<size_t>(frames));
    const double a = dbToGain(db);
    for (int i = 0; i < frames; ++i)
      c[size_t(i)] = float(a * std::sin(2 * std::numbers::pi * frequency * i / kDynamicsRate));
    s.channels.push_back(std::move(c));
  }
  return s;
}

// The settled level in dBFS (peak) of channel c over the last 100 ms.
double settledDb(const Signal& s, size_t c) {
  // At 1 kHz a cycle is 48 frames and frame 12 falls on its crest, so the sample peak equals the
  // sine's amplitude.
  return gainToDb(s.peak(c, s.frames() - int(0.1 * kDynamicsRate), s.frames()));
}

}  // namespace

TEST(Dynamics, LimiterKeepsEverySampleUnderTheCeiling) {
  const float ceiling = dbToGain(-0.1);
  for (float lookAhead : {0.0f, 0.005f}) {
    for (bool linked : {false, true}) {
      SCOPED_TRACE(testing::Message() << "look-ahead " << lookAhead << " linked " << linked);
      // Full-scale noise times four, and a 100 Hz sine times two.
      Signal noise;
      std::mt19937 random(5);
      std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
      for (int c = 0; c < 2; ++c) {
        std::vector<float> samples(static_cast<size_t>(kDynamicsRate));
        for (float& x : samples) x = dist(random);
        noise.channels.push_back(std::move(samples));
      }
      // The levels are passed in dB, so factors of 2 and 1.5 are converted first, to about 6.02
      // and 3.52 dB.
      Signal loudSine = sine(100.0, {gainToDb(2.0), gainToDb(1.5)}, 1.0);
      for (Signal* s : {&noise, &loudSine}) {
        // A new limiter for each signal: with a release of 1.5 s, the reduction left by the noise
        // would still weigh on the sine.
        auto limiter =
            makeDynamics({Dynamics::Limiter, -0.1f, 1.0f, 0.001f, 1.5f, lookAhead, linked});
        s->run(*limiter);
        // Counted from frame 0, so the very first peak gets no allowance for the attack.
        for (size_t c = 0; c < 2; ++c) ASSERT_LE(s->peak(c, 0, s->frames()), ceiling);
      }
      // The sine is limited, not muted: after the first peaks it stays
      // close to the ceiling.
      EXPECT_GT(loudSine.peak(0, 24000, 48000), 0.9f * ceiling);
    }
  }
}

TEST(Dynamics, LookAheadDelaysTheSignalByItsWindow) {
  auto limiter = makeDynamics({Dynamics::Limiter, -0.1f, 1.0f, 0.001f, 1.5f, 0.005f, false});
  Signal s = sine(1000.0, {-20.0, -20.0}, 0.1);
  const Signal input = s;
  s.run(*limiter);
  ASSERT_EQ(limiter->lookAheadFrames(), 240);
  for (int i = 0; i < s.frames(); ++i) {
    const float expected = i < 240 ? 0.0f : input.channels[0][size_t(i - 240)];
    ASSERT_FLOAT_EQ(s.channels[0][size_t(i)], expected) << i;
  }
}

// Expected levels follow from the distance to the threshold. The compressor's input is 12 dB over
// -20, and a ratio of 4 leaves 3 dB, so -17. The expander's is 10 dB under -40, and a ratio of 2
// makes that 20 dB, so -60.
TEST(Dynamics, CompressorExpanderAndGateLevels) {
  struct Row {
    const char* name;
    Settings settings;
    double inDb;
    double outDb;
    double tolerance;
  } rows[] = {
      {"compressor", {Dynamics::Compressor, -20.0f, 4.0f, 0.001f, 0.2f}, -8.0, -17.0, 0.5},
      {"compressor below threshold",
       {Dynamics::Compressor, -20.0f, 4.0f, 0.001f, 0.2f},
       -30.0,
       -30.0,
       0.05},
      {"expander", {Dynamics::Expander, -40.0f, 2.0f, 0.001f, 0.2f}, -50.0, -60.0, 1.0},
      {"expander above threshold",
       {Dynamics::Expander, -40.0f, 2.0f, 0.001f, 0.2f},
       -30.0,
       -30.0,
       0.05},
      {"gate open", {Dynamics::Gate, -40.0f, 1.0f, 0.001f, 0.2f}, -30.0, -30.0, 0.1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto d = makeDynamics(r.settings);
    Signal s = sine(1000.0, {r.inDb, r.inDb}, 1.0);
    s.run(*d);
    EXPECT_NEAR(settledDb(s, 0), r.outDb, r.tolerance);
    EXPECT_NEAR(settledDb(s, 1), r.outDb, r.tolerance);
  }
}

TEST(Dynamics, GateClosesOverTheReleaseTime) {
  auto gate = makeDynamics({Dynamics::Gate, -40.0f, 1.0f, 0.001f, 0.2f});
  Signal s = sine(1000.0, {-50.0, -50.0}, 1.0);
  s.run(*gate);
  // Closed once the release time has passed: at least 60 dB down.
  const int afterRelease = int(0.25 * kDynamicsRate);
  EXPECT_LT(gainToDb(s.peak(0, afterRelease, s.frames())), -50.0 - 60.0);
  EXPECT_LT(gainToDb(s.peak(1, afterRelease, s.frames())), -50.0 - 60.0);
}

TEST(Dynamics, LinkedDetectorFollowsTheLoudestChannel) {
  // Left at -8 dBFS, right at -30 dBFS, compressor at -20 dB, ratio 4.
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked);
    auto d = makeDynamics({Dynamics::Compressor, -20.0f, 4.0f, 0.001f, 0.2f, 0.0f, linked});
    Signal s = sine(1000.0, {-8.0, -30.0}, 1.0);
    s.run(*d);
    // The left channel is the loudest, so its result is the same linked or not: 12 dB over the
    // threshold becomes 3 dB over.
    EXPECT_NEAR(settledDb(s, 0), -17.0, 0.5);
    // Linked, the quiet channel takes the loud one's 9 dB reduction.
    EXPECT_NEAR(settledDb(s, 1), linked ? -39.0 : -30.0, 0.5);
  }
}

TEST(Dynamics, OutputGainIsAppliedLastAndGlides) {
  // A threshold of 0 dB and a ratio of 1 leave the sine alone, so the output gain is all that
  // shows: -20 + 6 = -14.
  auto d = makeDynamics({Dynamics::Compressor, 0.0f});
  ASSERT_EQ(d->setParam(Dynamics::OutputGain, 6.0f), 0);
  Signal s = sine(1000.0, {-20.0, -20.0}, 0.2);
  s.run(*d);
  EXPECT_NEAR(settledDb(s, 0), -14.0, 0.05);
  // A change moves over a few frames instead of stepping.
  ASSERT_EQ(d->setParam(Dynamics::OutputGain, -6.0f), 0);
  // Constant samples let the gain be read from single frames: near 0.998 at the first, still the
  // old gain, and 0.251 at the last. It has to be the same kit, since the glide starts from its
  // previous gain.
  Signal dc;
  dc.channels = {std::vector<float>(512, 0.5f), std::vector<float>(512, 0.5f)};
  dc.run(*d);
  EXPECT_NEAR(dc.channels[0][0], 0.5f * dbToGain(6.0), 0.02f);
  EXPECT_NEAR(dc.channels[0][511], 0.5f * dbToGain(-6.0), 1e-5f);
}

TEST(Dynamics, BadModesAndNonFiniteSamples) {
  auto d = makeDynamics({Dynamics::Expander, -40.0f, 2.0f});
  for (int mode : {-1, 4, 1000}) EXPECT_EQ(d->setMode(mode), dj::dsp::kKitOutOfRange);
  EXPECT_EQ(d->getMode(), Dynamics::Expander);

  for (int mode = 0; mode < 4; ++mode) {
    for (float bad : {NAN, INFINITY}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " sample " << bad);
      const Settings settings{mode, -40.0f, 4.0f, 0.001f, 0.2f, 0.005f};
      auto k = makeDynamics(settings);
      Signal s = sine(1000.0, {-30.0, -30.0}, 0.1);
      // The bad sample passes through the 240 frames of look-ahead within this first run. The
      // run's own output is not judged; what counts is that nothing of it lingers in the kit
      // afterwards.
      s.channels[0][100] = bad;
      s.channels[1][100] = bad;
      s.run(*k);
      Signal after = sine(1000.0, {-30.0, -30.0}, 0.5);
      after.run(*k);
      // The next block is finite and the kit works as a fresh one does.
      for (const auto& c : after.channels)
        for (float x : c) ASSERT_TRUE(std::isfinite(x));
      auto fresh = makeDynamics(settings);
      Signal reference = sine(1000.0, {-30.0, -30.0}, 0.5);
      reference.run(*fresh);
      // Both signals are measured over their last 100 ms, which gives the kit 0.4 s to recover.
      EXPECT_NEAR(settledDb(after, 0), settledDb(reference, 0), 0.1);
    }
  }
}

TEST(Dynamics, PassesTheKitSanityChecks) {
  for (int mode = 0; mode < 4; ++mode) {
    for (bool linked : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " linked " << linked);
      dj::test::expectKitSanity([mode, linked](float rate, int channels) {
        int result = 0;
        auto kit = Dynamics::make(rate, channels, &result);
        // The pointer is borrowed for the setters; ownership stays with kit, which is returned.
        auto* d = static_cast<Dynamics*>(kit.get());
        d->setMode(mode);
        d->setChannelLink(linked);
        d->setParam(Dynamics::Threshold, -20.0f);
        d->setParam(Dynamics::Ratio, 4.0f);
        d->setParam(Dynamics::LookAhead, 0.002f);
        return kit;
      });
    }
  }
}
