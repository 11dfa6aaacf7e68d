/*
 * Checks ParametricEq both by what it reports and by what it does to sound. makeEq builds a
 * two-channel section with given settings, and measuredGainDb plays a sine through it and reads
 * the level that comes out. The tests set that reading against the section's own response() and
 * against fixed dB figures, then try the limits of the setters and the shared kit checks. The last
 * test feeds a stereo section and two mono ones the same signal and settings and compares their
 * output sample for sample.
 */
#include "platform/dsp/parametriceq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tests/audio/effects/kitsanity.h"

using dj::dsp::ParametricEq;

namespace {

constexpr double kEqRate = 48000.0;

std::unique_ptr<ParametricEq> makeEq(int type, float fc, float q, float gain) {
  // Starts at -1 so that the check for 0 passes only if make writes its success into it.
  int result = -1;
  auto kit = ParametricEq::make(float(kEqRate), 2, &result);
  // make hands back a base pointer; ownership is released here and taken up again by the
  // unique_ptr returned below.
  auto* eq = static_cast<ParametricEq*>(kit.release());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(eq->setType(type), 0);
  EXPECT_EQ(eq->setParam(ParametricEq::FC, fc), 0);
  EXPECT_EQ(eq->setParam(ParametricEq::Q, q), 0);
  EXPECT_EQ(eq->setParam(ParametricEq::Gain, gain), 0);
  return std::unique_ptr<ParametricEq>(eq);
}

// The gain in dB of a sine of `frequency` through the kit, measured on a
// whole number of periods after the section has settled.
double measuredGainDb(ParametricEq& eq, double frequency) {
  // The tests measure several frequencies on one section, so the reset keeps the tail of one sine
  // out of the next reading.
  eq.resetNow();
  // Half a second each at 48 kHz. Any even whole frequency fits the measured half in whole
  // periods: 50 Hz makes 25 of them.
  const int settle = 24000, measure = 24000;
  std::vector<float> left(size_t(settle + measure)), right(left.size());
  for (size_t i = 0; i < left.size(); ++i)
    left[i] = right[i] =
        float(0.5 * std::sin(2 * std::numbers::pi * frequency * double(i) / kEqRate));
  float* planes[2] = {left.data(), right.data()};
  for (int done = 0; done < settle + measure; done += 512) {
    // Input and output are the same planes, so the section works in place. The 48000 samples make
    // 93 blocks of 512 and a last one of 384.
    float* block[2] = {planes[0] + done, planes[1] + done};
    eq.process(block, block, std::min(512, settle + measure - done));
  }
  // Correlates the output with a sine and a cosine of the test frequency. An output A sin(w + p)
  // gives s = A cos(p) N/2 and c = A sin(p) N/2, so hypot times 2/N is A whatever phase shift the
  // filter adds. Over a broken period the sums would keep a remainder.
  double s = 0, c = 0;
  for (int i = settle; i < settle + measure; ++i) {
    const double w = 2 * std::numbers::pi * frequency * double(i) / kEqRate;
    s += left[size_t(i)] * std::sin(w);
    c += left[size_t(i)] * std::cos(w);
  }
  const double amplitude = 2.0 / measure * std::hypot(s, c);
  return 20.0 * std::log10(amplitude / 0.5);
}

// Even whole numbers below half of kEqRate, as measuredGainDb needs for whole periods.
const double kFrequencies[] = {50, 100, 200, 400, 1000, 2000, 4000, 6000, 12000, 16000};

}  // namespace

TEST(ParametricEq, ResponseAgreesWithSinesForEveryType) {
  for (int type = 0; type < ParametricEq::kTypes; ++type) {
    auto eq = makeEq(type, 1000.0f, 0.7071f, 6.0f);
    for (double f : kFrequencies) {
      // response() counts loss as positive, hence the minus sign: a boost of 6 dB comes back as
      // -6.
      const double expected = -eq->response(f);
      const double measured = measuredGainDb(*eq, f);
      // A notch's centre lies below what float samples can resolve.
      if (expected < -80.0)
        EXPECT_LT(measured, -80.0) << "type " << type << ", " << f << " Hz";
      else
        EXPECT_NEAR(expected, measured, 0.05) << "type " << type << ", " << f << " Hz";
    }
  }
}

// Fixed figures, independent of response(). Type 9 reaches its full gain at fc and falls off alike
// an octave to either side. Type 1 is 3 dB down at fc and about 12 dB down an octave above. Type 0
// is 3 dB down at fc even with Q at 1, where a second-order low-pass would stand at 0 dB.
TEST(ParametricEq, MeasuredShapes) {
  struct Row {
    int type;
    float fc, q, gain;
    double frequency, expectedDb, tolerance;
  } rows[] = {
      {9, 1000, 2, 12, 1000, 12.0, 0.1},       {9, 1000, 2, 12, 500, 1.47, 0.1},
      {9, 1000, 2, 12, 2000, 1.47, 0.1},       {1, 1000, 0.7071f, 0, 1000, -3.0, 0.1},
      {1, 1000, 0.7071f, 0, 2000, -12.4, 0.3}, {0, 1000, 1, 0, 1000, -3.0, 0.1},
      {0, 2000, 1, 0, 2000, -3.0, 0.1},
  };
  for (const Row& r : rows) {
    auto eq = makeEq(r.type, r.fc, r.q, r.gain);
    EXPECT_NEAR(measuredGainDb(*eq, r.frequency), r.expectedDb, r.tolerance)
        << "type " << r.type << " at " << r.frequency << " Hz";
  }
}

// Types 11 and 12 must stay flat although their gain is 6 dB; the others are flat because their
// gain is 0.
TEST(ParametricEq, AllPassAndZeroGainAreFlat) {
  struct Row {
    int type;
    float gain;
    double tolerance;
  } rows[] = {{11, 6, 0.01}, {12, 6, 0.01}, {9, 0, 0.01}, {5, 0, 0.01},
              {6, 0, 0.01},  {7, 0, 0.01},  {8, 0, 0.01}};
  for (const Row& r : rows) {
    auto eq = makeEq(r.type, 1000.0f, 2.0f, r.gain);
    for (double f : kFrequencies) {
      EXPECT_NEAR(eq->response(f), 0.0, r.tolerance) << "type " << r.type << " " << f;
      EXPECT_NEAR(measuredGainDb(*eq, f), 0.0, r.tolerance) << "type " << r.type << " " << f;
    }
  }
}

TEST(ParametricEq, RangesAndTypes) {
  int result = 0;
  // The low rate brings the upper limit of FC within reach: 0.49 x 22050 is 10804.5, so 11000 is
  // refused and 10800 taken.
  auto kit = ParametricEq::make(22050.0f, 2, &result);
  auto& eq = static_cast<ParametricEq&>(*kit);
  EXPECT_EQ(eq.setParam(ParametricEq::FC, 11000.0f), dj::dsp::kKitOutOfRange);  // above 0.49 x rate
  EXPECT_EQ(eq.setParam(ParametricEq::FC, 10800.0f), 0);
  EXPECT_EQ(eq.setParam(ParametricEq::FC, 19.0f), dj::dsp::kKitOutOfRange);
  EXPECT_EQ(eq.setParam(ParametricEq::Q, 0.05f), dj::dsp::kKitOutOfRange);
  EXPECT_EQ(eq.setParam(ParametricEq::Q, 24.5f), dj::dsp::kKitOutOfRange);
  EXPECT_EQ(eq.setParam(ParametricEq::Gain, 25.0f), dj::dsp::kKitOutOfRange);
  EXPECT_EQ(eq.setParam(ParametricEq::Gain, -24.0f), 0);
  EXPECT_EQ(eq.getType(), ParametricEq::kDefaultType);
  // A refused type must leave the current one in place, which the getType below confirms.
  EXPECT_EQ(eq.setType(13), dj::dsp::kKitOutOfRange);
  EXPECT_EQ(eq.setType(-1), dj::dsp::kKitOutOfRange);
  EXPECT_EQ(eq.getType(), ParametricEq::kDefaultType);
  EXPECT_EQ(eq.setType(0), 0);
  EXPECT_EQ(eq.getType(), 0);
}

TEST(ParametricEq, PassesTheKitSanityChecks) {
  for (int type : {1, 3, 6, 9, 11}) {
    SCOPED_TRACE(type);
    // The checker gets a factory instead of a kit, so it picks the rate and channel count itself;
    // each kit it asks for arrives with these settings already made.
    dj::test::expectKitSanity([type](float rate, int channels) {
      int result = 0;
      auto kit = ParametricEq::make(rate, channels, &result);
      auto& eq = static_cast<ParametricEq&>(*kit);
      eq.setType(type);
      eq.setParam(ParametricEq::FC, 200.0f);
      eq.setParam(ParametricEq::Q, 4.0f);
      eq.setParam(ParametricEq::Gain, 12.0f);
      return kit;
    });
  }
}

// A stereo section runs both channels side by side; each channel is the
// same, sample for sample, as a section of its own, also while its
// settings glide and in blocks of odd lengths.
TEST(ParametricEq, EachChannelOfAStereoSectionIsAMonoSection) {
  int result = 0;
  auto stereo = ParametricEq::make(float(kEqRate), 2, &result);
  auto monoLeft = ParametricEq::make(float(kEqRate), 1, &result);
  auto monoRight = ParametricEq::make(float(kEqRate), 1, &result);
  ASSERT_TRUE(stereo && monoLeft && monoRight);
  std::vector<float> left(20000), right(left.size());
  for (size_t i = 0; i < left.size(); ++i) {
    left[i] = float(0.5 * std::sin(2 * std::numbers::pi * 97.0 * double(i) / kEqRate));
    // The channels carry different signals, so swapped or mixed channels would show in the
    // comparison.
    right[i] = float(0.4 * std::sin(2 * std::numbers::pi * 3001.0 * double(i) / kEqRate) +
                     0.1 * std::sin(2 * std::numbers::pi * 40.0 * double(i) / kEqRate));
  }
  std::vector<float> outLeft(left.size()), outRight(left.size()), alone[2];
  alone[0].resize(left.size());
  alone[1].resize(left.size());
  size_t at = 0;
  for (int block = 0; at < left.size(); ++block) {
    // Lengths run from 37 to 236 samples: 37, 90, 143, 196, then 49 as the remainder wraps. The
    // last block is cut to what is left.
    const size_t n = std::min(left.size() - at, size_t(37 + (block * 53) % 200));
    // A knob moved now and then: the settings glide.
    if (block % 7 == 0) {
      // The three kits get the same values at the same block boundary, or their glides would part.
      // Block 7 sets 380 Hz and -5 dB, block 14 sets 660 Hz and +2 dB.
      const float fc = 100.0f + 40.0f * float(block);
      for (dj::dsp::EffectKit* kit : {stereo.get(), monoLeft.get(), monoRight.get()}) {
        kit->setParam(ParametricEq::FC, fc);
        kit->setParam(ParametricEq::Gain, float(block % 24) - 12.0f);
      }
    }
    // Output goes to separate buffers, so the mono sections still read the untouched input after
    // the stereo one has run.
    const float* in[2] = {left.data() + at, right.data() + at};
    float* out[2] = {outLeft.data() + at, outRight.data() + at};
    stereo->process(in, out, int(n));
    float* l[1] = {alone[0].data() + at};
    float* r[1] = {alone[1].data() + at};
    monoLeft->process(&in[0], l, int(n));
    monoRight->process(&in[1], r, int(n));
    at += n;
  }
  // Compared exactly, with no tolerance: a different rounding in one of the paths would fail too.
  for (size_t i = 0; i < left.size(); ++i) {
    ASSERT_EQ(outLeft[i], alone[0][i]) << i;
    ASSERT_EQ(outRight[i], alone[1][i]) << i;
  }
}
