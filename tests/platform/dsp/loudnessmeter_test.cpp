#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/dsp/loudnessmeter.h"

namespace dj::dsp {
namespace {

constexpr double kMeterRate = 48000.0;

double measure(int channels, const std::vector<float>& mono) {
  LoudnessMeter meter(kMeterRate, channels);
  EXPECT_TRUE(meter.isValid());
  std::vector<const float*> planes(channels);
  for (std::size_t done = 0; done < mono.size(); done += 4096) {
    const int n = static_cast<int>(std::min<std::size_t>(4096, mono.size() - done));
    for (auto& p : planes) p = mono.data() + done;
    EXPECT_TRUE(meter.process(planes.data(), n));
  }
  return meter.integratedLoudness();
}

std::vector<float> sineAt(double dbfs, double seconds) {
  const double amplitude = std::pow(10.0, dbfs / 20.0);
  std::vector<float> s(static_cast<std::size_t>(seconds * kMeterRate));
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * i / kMeterRate));
  }
  return s;
}

// A 1 kHz sine of peak level L dBFS in both channels measures L LUFS (the
// BS.1770 calibration); mono is played on both speakers, so it measures the
// same as that stereo signal.
TEST(LoudnessMeter, SineMeasuresItsCalibratedLevel) {
  EXPECT_NEAR(measure(2, sineAt(-20.0, 5.0)), -20.0, 0.1);
  EXPECT_NEAR(measure(2, sineAt(-23.0, 5.0)), -23.0, 0.1);
  EXPECT_NEAR(measure(1, sineAt(-20.0, 5.0)), -20.0, 0.1);
}

// The analysis feeds the decoder's interleaved frames, stereo through its
// own two-channel loop: it must read exactly what the planar path reads,
// for two different channels and blocks that split sub-blocks anywhere.
TEST(LoudnessMeter, InterleavedStereoReadsExactlyAsPlanar) {
  const std::vector<float> left = sineAt(-18.0, 3.0);
  std::vector<float> right(left.size());
  for (std::size_t i = 0; i < right.size(); ++i)
    right[i] = 0.3f * static_cast<float>(std::sin(0.0123 * i) * std::cos(0.00017 * i));
  std::vector<float> interleaved(2 * left.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    interleaved[2 * i] = left[i];
    interleaved[2 * i + 1] = right[i];
  }
  LoudnessMeter planar(kMeterRate, 2), mixed(kMeterRate, 2);
  for (std::size_t done = 0, n = 0; done < left.size(); done += n) {
    n = std::min<std::size_t>(1237, left.size() - done);
    const float* planes[2] = {left.data() + done, right.data() + done};
    ASSERT_TRUE(planar.process(planes, static_cast<int>(n)));
    ASSERT_TRUE(mixed.processInterleaved(interleaved.data() + 2 * done, static_cast<int>(n)));
  }
  EXPECT_TRUE(std::isfinite(planar.integratedLoudness()));
  EXPECT_EQ(mixed.integratedLoudness(), planar.integratedLoudness());
}

// An offset (DC) is no sound: alone it reads as silence, under a sine it
// adds nothing to the sine's level, whichever its sign.
TEST(LoudnessMeter, AnOffsetIsNotLoudness) {
  for (const float offset : {0.5f, -0.25f}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(measure(2, std::vector<float>(static_cast<std::size_t>(10 * kMeterRate), offset)),
              -std::numeric_limits<double>::infinity());
    std::vector<float> sine = sineAt(-30.0, 5.0);
    for (float& v : sine) v += offset;
    EXPECT_NEAR(measure(2, sine), -30.0, 0.1);
  }
}

TEST(LoudnessMeter, SilenceAndBadArguments) {
  EXPECT_EQ(measure(2, std::vector<float>(static_cast<std::size_t>(kMeterRate), 0.0f)),
            -std::numeric_limits<double>::infinity());
  LoudnessMeter bad(kMeterRate, 0);
  EXPECT_FALSE(bad.isValid());
  EXPECT_FALSE(bad.process(nullptr, 0));
  EXPECT_EQ(bad.integratedLoudness(), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace dj::dsp
