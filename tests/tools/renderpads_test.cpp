// Sampler pads heard at the master output of the render tool: a one-shot at
// its own frames, loops started on the deck's beat and repeated without a gap.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"
#include "tests/tools/rendertool.h"

namespace {

constexpr int kRate = 44100;

using dj::test::homeFile;

// The master output as stereo floats, empty when it failed.
std::vector<float> render(const QStringList& arguments) {
  return dj::test::renderMaster(arguments, 120000);
}

QString writeSound(const QString& name, double seconds,
                   const std::function<float(int64_t, int)>& sample) {
  const QString path = homeFile(name);
  EXPECT_TRUE(dj::test::writeFloatWav(
      path, dj::test::makeSound(kRate, 2, std::llround(seconds * kRate), sample)));
  return path;
}

// Never zero, different on every frame and channel.
float padSample(int64_t f, int c) {
  return 0.01f + 0.3f * float(std::sin(0.03 * double(f) + c)) +
         0.1f * float(std::sin(0.0071 * double(f)));
}

int64_t firstSound(const std::vector<float>& stereo) {
  for (size_t i = 0; i < stereo.size(); ++i)
    if (stereo[i] != 0.0f) return int64_t(i / 2);
  return -1;
}

class RenderPadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dj::snd::bindLinkedModules());
    silence = writeSound("silence.wav", 40.0, [](int64_t, int) { return 0.0f; });
  }
  void TearDown() override { dj::snd::unbindModules(); }
  QString silence;
};

TEST_F(RenderPadsTest, AOneShotStartsOnTheActionsFrameWithItsOwnFrames) {
  const QString pad = writeSound("shot.wav", 0.5, padSample);
  const QStringList args{"-t", "3", "--pad", "1.1=" + pad, "-a", "sample_play 1001 auto 2.0"};
  const std::vector<float> out = render(args);
  ASSERT_EQ(out.size(), size_t(3 * kRate) * 2);
  const int64_t start = firstSound(out);
  ASSERT_EQ(start, 2 * kRate);
  // One gain (the pad's volume through the deck's path) on every frame.
  const double gain = out[size_t(2 * start)] / padSample(0, 0);
  ASSERT_GT(gain, 0.0);
  for (int64_t f = 0; f < kRate / 2; ++f)
    for (int c = 0; c < 2; ++c)
      ASSERT_NEAR(out[size_t(2 * (start + f) + c)], gain * padSample(f, c), 1e-6) << f;
  // Then silence: the one-shot ended.
  for (size_t i = size_t(2 * (start + kRate / 2)); i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f);
  // The same job renders the same file.
  EXPECT_EQ(render(args), out);
}

TEST_F(RenderPadsTest, ALoopOfTwoBeatsStartsOnTheNextBeatAndRepeatsWithoutAGap) {
  // Exactly one second: two beats at 120 BPM, so it plays unstretched.
  const QString pad = writeSound("loop.wav", 1.0, padSample);
  const std::vector<float> out =
      render({"-t", "19", "-1", silence, "--bpm1", "120@0", "--pad-loop", "1.1=" + pad, "-a",
              "play 1 auto 0", "-a", "sample_play 1001 auto 10.2"});
  const int64_t start = firstSound(out);
  EXPECT_NEAR(double(start) / kRate, 10.5, 0.001);
  ASSERT_GT(start, 0);
  const double gain = out[size_t(2 * start)] / padSample(0, 0);
  for (int64_t f = 0; f < 8 * kRate; ++f)
    for (int c = 0; c < 2; ++c)
      ASSERT_NEAR(out[size_t(2 * (start + f) + c)], gain * padSample(f % kRate, c), 1e-6) << f;
}

TEST_F(RenderPadsTest, ALoopOfNineteenTenthsOfTwoBeatsIsStretchedToTwoBeats) {
  // 0.95 s at 120 BPM: a loud 5 ms burst at its start, then a quiet tone.
  const QString pad = writeSound("loop19.wav", 0.95, [](int64_t f, int) {
    return (f < 220 ? 0.8f : 0.05f) * float(std::sin(2.0 * M_PI * 1000.0 * double(f) / kRate));
  });
  const std::vector<float> out =
      render({"-t", "27", "-1", silence, "--bpm1", "120@0", "--pad-loop", "1.1=" + pad, "-a",
              "play 1 auto 0", "-a", "sample_play 1001 auto 10.2"});
  ASSERT_GE(out.size(), size_t(27 * kRate) * 2);
  const int64_t start = firstSound(out);
  EXPECT_NEAR(double(start) / kRate, 10.5, 0.001);
  // Each repetition's burst on its beat (every two beats: one second).
  for (int i = 0; i < 16; ++i) {
    const double beat = 10.5 + i;
    const int64_t a = std::llround((beat - 0.2) * kRate), b = std::llround((beat + 0.4) * kRate);
    float loudest = 0.0f;
    for (int64_t f = a; f < b; ++f) loudest = std::max(loudest, std::fabs(out[size_t(2 * f)]));
    int64_t onset = a;
    while (std::fabs(out[size_t(2 * onset)]) <= 0.5f * loudest) ++onset;
    const double tolerance = i == 15 ? 0.005 : 0.01;
    EXPECT_NEAR(double(onset) / kRate, beat, tolerance) << "repetition " << i + 1;
  }
  // No silent gap anywhere, the wraps included.
  for (int64_t f = start; f + 441 < start + 16 * kRate; f += 441) {
    float level = 0.0f;
    for (int64_t g = f; g < f + 441; ++g) level = std::max(level, std::fabs(out[size_t(2 * g)]));
    ASSERT_GT(level, 0.001f) << "silent at " << double(f) / kRate;
  }
}

}  // namespace
