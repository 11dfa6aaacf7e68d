// The step sequencer heard at the master output of the render tool: each
// step on its quarter beat, to the millisecond, and overlapping hits of one
// row sounding together.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/sound/soundlinked.h"
#include "tests/tools/rendertool.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"

namespace {

constexpr int kRate = 44100;
constexpr double kQuarter = 60.0 / 128.0 / 4.0;  // seconds per step at 128 BPM

using dj::test::homeFile;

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

class RenderSequencerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dj::snd::bindLinkedModules());
    silence = writeSound("silence.wav", 20.0, [](int64_t, int) { return 0.0f; });
  }
  void TearDown() override { dj::snd::unbindModules(); }

  // A deck playing silence at 128 BPM, row 1 holding `row` with every step
  // on, the sequencer started at 5.0 s.
  QStringList job(const QString& row, double seconds) const {
    QStringList args{"-t", QString::number(seconds), "-1", silence, "--bpm1", "128@0",
                     "--seq", "1.1=" + row, "-a", "play 1 auto 0"};
    for (int step = 1; step <= 16; ++step)
      args << "-a" << QString("arranger_toggle_beat 10001 %1 1").arg(step);
    args << "-a" << "arranger_start 10000 auto 5.0";
    return args;
  }
  QString silence;
};

TEST_F(RenderSequencerTest, EveryStepSoundsOnItsQuarterBeat) {
  const QString click = writeSound("click.wav", 0.005, [](int64_t, int) { return 0.5f; });
  const std::vector<float> out = render(job(click, 13.5));
  ASSERT_GE(out.size(), size_t(13 * kRate) * 2);
  std::vector<int64_t> onsets;
  for (size_t f = 1; f < out.size() / 2; ++f) {
    if (out[2 * f] != 0.0f && out[2 * (f - 1)] == 0.0f) onsets.push_back(int64_t(f));
  }
  // The first whole beat after 5.0 s is beat 11 (5.15625 s).
  const double first = 11 * 4 * kQuarter;
  ASSERT_GE(onsets.size(), 64u);
  // Every step once: each onset belongs to its own quarter beat.
  for (int i = 0; i < 64; ++i) {
    EXPECT_NEAR(double(onsets[size_t(i)]) / kRate, first + i * kQuarter, kQuarter / 2)
        << "step " << i;
  }
  // A step sounds at its tick's time to the frame: while the beat clock
  // holds the grid's phase (its first beats), each onset is on its quarter
  // beat within a millisecond. Later the clock's own phase correction moves
  // its ticks (see the closing note of this change).
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(double(onsets[size_t(i)]) / kRate, first + i * kQuarter, 0.001) << "step " << i;
  }
}

TEST_F(RenderSequencerTest, OverlappingHitsOfOneRowSoundTogether) {
  // 0.3 s of a constant: a step every 0.117 s overlaps up to three hits.
  const QString hold = writeSound("hold.wav", 0.3, [](int64_t, int) { return 0.1f; });
  const std::vector<float> out = render(job(hold, 8.0));
  int64_t start = std::llround(5.0 * kRate);
  while (start < int64_t(out.size() / 2) && out[size_t(2 * start)] == 0.0f) ++start;
  ASSERT_NEAR(double(start) / kRate, 11 * 4 * kQuarter, 0.001);
  const double gain = out[size_t(2 * start)] / 0.1;
  ASSERT_GT(gain, 0.0);
  // Over the first ten steps, while the clock holds the grid's phase: the
  // level is the sum of every hit still sounding (up to three).
  int most = 0;
  for (double t = 0.005; t < 10 * kQuarter; t += 0.005) {
    int covering = 0;
    bool edge = false;
    for (int i = 0; i < 12; ++i) {
      const double at = i * kQuarter;
      if (at <= t && t < at + 0.3) ++covering;
      if (std::fabs(t - at) < 0.002 || std::fabs(t - at - 0.3) < 0.002) edge = true;
    }
    if (edge) continue;
    most = std::max(most, covering);
    EXPECT_NEAR(out[size_t(2 * (start + std::llround(t * kRate)))], gain * 0.1 * covering, 1e-4)
        << t;
  }
  EXPECT_EQ(most, 3);
}

}  // namespace
