// Pitch, key and sync heard at the master output of the render tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"
#include "tests/tools/rendertool.h"
#include "tools/render/renderjob.h"

namespace {

// Renders synthetic tracks through the render tool and measures the result from the output samples
// instead of comparing it with stored audio. Steady tones are judged by their frequency in cents,
// click tracks by when each click is heard. The signal writers put WAV files in the test home, a
// render turns them into interleaved stereo, and the measuring helpers read one channel of it, so
// two decks can be told apart by side. The last test only parses arguments and renders nothing.
constexpr int kRate = 44100;

using dj::test::homeFile;

// The master output as stereo floats, empty when it failed.
std::vector<float> render(const QStringList& arguments) {
  return dj::test::renderMaster(arguments, 60000);
}

// The file name is fixed, so a second call replaces the first tone.
QString tone(double hz, double seconds) {
  const QString path = homeFile("tone.wav");
  EXPECT_TRUE(dj::test::writeFloatWav(
      path, dj::test::makeSound(kRate, 2, int64_t(seconds * kRate), [hz](int64_t f, int) {
        return 0.5f * float(std::sin(2.0 * M_PI * hz * double(f) / kRate));
      })));
  return path;
}

// Clicks of 5 ms at 1 kHz on every beat from `first` seconds, on one side.
QString clicks(const QString& name, double bpm, double first, int channel, double seconds) {
  const double beat = 60.0 / bpm;
  const QString path = homeFile(name);
  EXPECT_TRUE(dj::test::writeFloatWav(
      path, dj::test::makeSound(kRate, 2, int64_t(seconds * kRate), [=](int64_t f, int c) {
        const double t = double(f) / kRate;
        // Leaving before `first` also keeps a negative time out of fmod, whose result would be
        // negative and pass the 5 ms test.
        if (c != channel || t < first) return 0.0f;
        const double since = std::fmod(t - first, beat);
        // The sine runs on the time since the beat, so each click starts at phase zero and has the
        // same shape even where a beat falls between frames.
        return since < 0.005 ? 0.8f * float(std::sin(2.0 * M_PI * 1000.0 * since)) : 0.0f;
      })));
  return path;
}

// The frequency of channel `c` over [from, to) seconds, from its upward
// zero crossings placed between samples.
double frequency(const std::vector<float>& stereo, int c, double from, double to) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  const size_t a = size_t(from * kRate), b = std::min(stereo.size() / 2, size_t(to * kRate));
  for (size_t i = a + 1; i < b; ++i) {
    const float x = stereo[2 * (i - 1) + size_t(c)], y = stereo[2 * i + size_t(c)];
    if (x < 0.0f && y >= 0.0f) {
      // Linear interpolation: x = -0.1 and y = 0.3 put the crossing a quarter of a frame after i -
      // 1.
      const double t = double(i - 1) + double(x) / double(x - y);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  // N crossings enclose N - 1 periods. Fewer than two give 0, which becomes minus infinity in
  // cents and fails the comparison.
  return crossings > 1 ? double(crossings - 1) / (last - first) * kRate : 0.0;
}

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// Energy centres (seconds) of the clicks on channel `c` within [from, to).
std::vector<double> clickTimes(const std::vector<float>& stereo, int c, double from, double to) {
  std::vector<float> side;
  for (size_t i = size_t(c); i < stereo.size(); i += 2) side.push_back(stereo[i]);
  float peak = 0.0f;
  for (float s : side) peak = std::max(peak, std::fabs(s));
  std::vector<double> found;
  const int64_t frames = int64_t(side.size());
  // Stops 40 ms before the end of the output so that the energy window below stays inside it. At
  // the other end, `from` must be at least 10 ms.
  const int64_t end = std::min<int64_t>(frames - kRate / 25, int64_t(to * kRate));
  int64_t quietSince = 0;
  for (int64_t f = int64_t(from * kRate); f < end; ++f) {
    if (std::fabs(side[size_t(f)]) <= 0.2f * peak) continue;
    // `quietSince` holds the last loud frame. Only a loud frame more than 50 ms after it opens a
    // new click, so the zero crossings within one click don't count as several.
    if (f - quietSince > kRate / 20) {
      double energy = 0.0, moment = 0.0;
      for (int64_t i = f - kRate / 100; i < f + kRate / 25; ++i) {
        const double e = double(side[size_t(i)]) * side[size_t(i)];
        energy += e;
        moment += e * double(i);
      }
      found.push_back(moment / energy / kRate);
    }
    quietSince = f;
  }
  return found;
}

class RenderTempoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dj::snd::bindLinkedModules());
    dj::snd::core().init(SND_DEVICE_NULL, kRate, 0);
  }
  void TearDown() override { dj::snd::unbindModules(); }
};

// The expected values are 440 * 2^(6/12) = 622.25 Hz for the shift and 440 * 1.08 = 475.2 Hz
// without key lock. Key lock is expected to be on unless toggled, as the second case never
// switches it on.
TEST_F(RenderTempoTest, KeyShiftAndKeyLockOnATone) {
  struct Case {
    const char* name;
    QStringList actions;
    double hz, centsTolerance;
  } cases[] = {
      {"key shift +6 semitones", {"toggle_key 1 auto 0", "key 1 boost 0"}, 622.25, 3},
      {"key lock at +8 %", {"pitch_range 0 1 0", "pitch 1 boost 0"}, 440.0, 2},
      {"no key lock at +8 %",
       {"pitch_range 0 1 0", "toggle_keylock 1 auto 0", "pitch 1 boost 0"},
       475.2,
       2},
  };
  const QString track = tone(440.0, 6.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList arguments{"-t", "3", "-1", track};
    for (const QString& a : c.actions) arguments << "-a" << a;
    arguments << "-a"
              << "play 1 auto 0";
    const std::vector<float> out = render(arguments);
    ASSERT_GT(out.size(), size_t(2 * 2.5 * kRate));
    for (int side : {0, 1}) {
      const double hz = frequency(out, side, 1.0, 2.5);
      EXPECT_NEAR(cents(hz, c.hz), 0.0, c.centsTolerance) << hz << " Hz";
    }
  }
}

// Deck 1 plays 128 BPM clicks on the left, deck 2 126 BPM clicks on the
// right, half a second later; the tempos come with --bpm1 and --bpm2. Sync on
// deck 2 brings its clicks onto deck 1's.
TEST_F(RenderTempoTest, SyncBringsTheSecondDeckToTheFirstDecksTempoAndPhase) {
  const QString left = clicks("128.wav", 128.0, 0.1, 0, 12.0);
  const QString right = clicks("126.wav", 126.0, 0.33, 1, 12.0);
  const std::vector<float> out =
      render({"-t", "6", "-1", left, "-2", right, "--bpm1", "128@0.1", "--bpm2", "126@0.33", "-a",
              "play 1 auto 0", "-a", "play 2 auto 0.5", "-a", "sync 2 0 2.0"});

  // Before the sync the two drift apart at their own tempos.
  const auto before2 = clickTimes(out, 1, 0.6, 1.9);
  ASSERT_GE(before2.size(), 2u);
  // The two beats differ by 7.4 ms (476.2 against 468.8 ms), so half a millisecond tells the
  // tempos apart.
  EXPECT_NEAR(before2[1] - before2[0], 60.0 / 126.0, 0.0005);

  // Starts half a second after the sync. Deck 1 clicks at 2.44 and 2.91 s, so the window's edge
  // separates no matching pair.
  const auto clicks1 = clickTimes(out, 0, 2.5, 5.8);
  const auto clicks2 = clickTimes(out, 1, 2.5, 5.8);
  ASSERT_GE(clicks1.size(), 6u);
  ASSERT_GE(clicks2.size(), 6u);
  EXPECT_NEAR((clicks2.back() - clicks2.front()) / double(clicks2.size() - 1), 60.0 / 128.0,
              0.0005);
  for (double t : clicks2) {
    double nearest = 1e9;
    for (double u : clicks1)
      if (std::fabs(u - t) < std::fabs(nearest)) nearest = u - t;
    EXPECT_LT(std::fabs(nearest), 0.005) << t;
  }
}

TEST(RenderTempoArguments, TempoOfEachDeck) {
  using dj::tools::RenderJob;
  RenderJob job;
  QString error;
  ASSERT_TRUE(
      RenderJob::parseArguments({"-o", "x.wav", "-t", "2", "--bpm2", "126.5@0.33"}, &job, &error))
      << error.toStdString();
  EXPECT_EQ(job.grids[0].bpm, 0.0);
  // Exact comparison works for 0.33 too, as long as the parser rounds the text to the same double
  // as the literal.
  EXPECT_EQ(job.grids[1].bpm, 126.5);
  EXPECT_EQ(job.grids[1].firstBeatSeconds, 0.33);
  for (const char* bad : {"126", "@0.3", "0@0.3", "-120@0", "120@-1", "120@x", "nan@0", "1@2@3"})
    EXPECT_FALSE(RenderJob::parseArguments({"-o", "x.wav", "-t", "2", "--bpm1", bad}, &job, &error))
        << bad;
  // Actions go out as presses.
  ASSERT_TRUE(
      RenderJob::parseArguments({"-o", "x.wav", "-t", "2", "-a", "sync 2 0 1"}, &job, &error));
  EXPECT_TRUE(job.actions[0].value.pressed);
}

}  // namespace
