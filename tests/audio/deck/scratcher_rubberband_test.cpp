#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/deck/scratcher.h"
#include "tests/audio/deck/bufferframesource.h"

// The scratcher with the real time-stretcher.
namespace dj::audio {
namespace {

using test::BufferFrameSource;

constexpr int kRate = 44100;

float tone(double hz, int64_t frame) {
  return 0.5f * float(std::sin(2.0 * std::numbers::pi * hz * double(frame) / kRate));
}

// Uneven call sizes, as a mixer asks.
constexpr int kChunks[] = {441, 512, 37, 1024, 300};

struct Player {
  explicit Player(BufferFrameSource& source) : source(source) {
    scratcher.setSampleRate(kRate);
    EXPECT_TRUE(scratcher.createStretcher(2, kRate));
    scratcher.setRate(1.0);
  }
  // Plays `frames` frames; calls `afterCall(framesSoFar)` after each call.
  template <class F>
  std::vector<float> play(int frames, F afterCall) {
    std::vector<float> out;
    std::vector<float> buffer(2 * 1024);
    for (size_t k = 0; int(out.size() / 2) < frames; ++k) {
      const int n = std::min(kChunks[k % std::size(kChunks)], frames - int(out.size() / 2));
      EXPECT_EQ(scratcher.process(&source, buffer.data(), n * 8), n * 8);
      out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * n);
      afterCall(int64_t(out.size() / 2));
    }
    return out;
  }
  std::vector<float> play(int frames) {
    return play(frames, [](int64_t) {});
  }

  BufferFrameSource& source;
  Scratcher scratcher;
};

// Mean frequency of the left channel over [from, to) from its rising zero
// crossings, located to a fraction of a frame.
double frequency(const std::vector<float>& stereo, int64_t from, int64_t to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (int64_t i = from + 1; i < to; ++i) {
    const float a = stereo[size_t(2 * (i - 1))], b = stereo[size_t(2 * i)];
    if (a < 0.0f && b >= 0.0f) {
      const double at = double(i - 1) + double(a / (a - b));
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return (crossings - 1) / (last - first) * kRate;
}

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

TEST(ScratcherRubberBand, RatioOnePassesTheTrackThroughUnchanged) {
  auto source = BufferFrameSource::generate(
      200000, [](int64_t i) { return tone(440.0, i) + 0.25f * tone(1234.5, i * 3); });
  // From the start at ratio 1; and back to ratio 1 after playing at +8 %
  // (key lock off: resampled; on: stretched), where the bypass takes over
  // at the frame being heard once the fade is over.
  struct Case {
    const char* name;
    double sampleRateRatio, tempo;
  } cases[] = {{"at 1 throughout", 1.0, 1.0},
               {"from +8 % key lock off", 1.08, 1.0},
               {"from +8 % key lock on", 1.0, 1.08}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source.seek(0);
    Player player(source);
    player.scratcher.setSampleRateRatio(c.sampleRateRatio);
    player.scratcher.setTempoRatio(c.tempo);
    int64_t start = 0, skip = 0;
    if (c.sampleRateRatio != 1.0 || c.tempo != 1.0) {
      player.play(20000);
      player.scratcher.setSampleRateRatio(1.0);
      player.scratcher.setTempoRatio(1.0);
      start = player.scratcher.getPositionFrames();
      skip = Scratcher::kFadeFrames;
    }
    const std::vector<float> out = player.play(50000);
    for (int64_t i = skip; i < 50000; ++i) {
      const int64_t frame = start + i;
      ASSERT_NEAR(out[size_t(2 * i)], tone(440.0, frame) + 0.25f * tone(1234.5, frame * 3), 1e-6)
          << i;
      ASSERT_NEAR(out[size_t(2 * i + 1)], -out[size_t(2 * i)], 1e-6) << i;
    }
    EXPECT_EQ(player.scratcher.getPositionFrames(), start + 50000);
  }
}

TEST(ScratcherRubberBand, KeyLockKeepsThePitchAndScalesTheDuration) {
  // Two seconds of 440 Hz between half-second silences.
  const int64_t onset = kRate / 2, length = 2 * kRate;
  auto source = BufferFrameSource::generate(onset + length + kRate, [&](int64_t i) {
    return i >= onset && i < onset + length ? tone(440.0, i) : 0.0f;
  });
  Player player(source);
  player.scratcher.setTempoRatio(1.08);
  const std::vector<float> out = player.play(int((onset + length + kRate / 2) / 1.08));

  int64_t first = -1, last = -1;
  for (int64_t i = 0; i < int64_t(out.size() / 2); ++i) {
    if (std::fabs(out[size_t(2 * i)]) > 0.25f) {
      if (first < 0) first = i;
      last = i;
    }
  }
  ASSERT_GT(first, 0);
  const double heardLength = double(last - first);
  EXPECT_NEAR(heardLength / (double(length) / 1.08), 1.0, 0.005);
  const double hz = frequency(out, first + 4096, last - 4096);
  EXPECT_NEAR(cents(hz, 440.0), 0.0, 2.0) << hz;
}

TEST(ScratcherRubberBand, WithoutKeyLockThePitchRisesWithTheSpeed) {
  auto source = BufferFrameSource::generate(4 * kRate, [](int64_t i) { return tone(440.0, i); });
  Player player(source);
  player.scratcher.setSampleRateRatio(1.08);
  const std::vector<float> out = player.play(3 * kRate);
  const double hz = frequency(out, 8192, 3 * kRate - 8192);
  EXPECT_NEAR(cents(hz, 475.2), 0.0, 2.0) << hz;
}

TEST(ScratcherRubberBand, KeyShiftsSwapInAStretcherAndSeeksKeepTheKey) {
  // Key lock on at +8 %, then +1 and -2 semitones, each with far seeks and
  // the pitch slider moved: the tone follows the key alone, and in the
  // real-time tree nothing on the mixing thread allocates (a new key's
  // stretcher is made here, in the engine's place).
  auto source = BufferFrameSource::generate(20 * kRate, [](int64_t i) { return tone(440.0, i); });
  Player player(source);
  player.scratcher.setTempoRatio(1.08);
  struct Step {
    int semitones;
    double tempo;
  } steps[] = {{1, 1.08}, {-2, 1.08}, {-2, 0.92}, {0, 1.0}};
  int64_t seekTo = kRate;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.semitones);
    player.scratcher.setKeyRatio(std::exp2(step.semitones / 12.0));
    player.scratcher.setTempoRatio(step.tempo);
    player.play(kRate / 2);
    player.scratcher.seek(seekTo);
    seekTo += 2 * kRate;
    const std::vector<float> out = player.play(kRate);
    const double hz = frequency(out, 8192, kRate - 2048);
    EXPECT_NEAR(cents(hz, 440.0), 100.0 * step.semitones, 3.0) << hz;
  }
  EXPECT_EQ(player.scratcher.stretcherSwaps(), 3);
  EXPECT_EQ(player.scratcher.ratioRefusals(), 0);
}

// Two octaves down, a fader pushed past +33 % asks Rubber Band for a larger
// window, which it would allocate on the mixing thread: the engine's side
// makes a stretcher for that tempo instead, and the deck plays at the
// speed asked (in the real-time tree, with nothing reported).
TEST(ScratcherRubberBand, ATempoBeyondTheStretchersWindowGetsAStretcherOfItsOwn) {
  auto source = BufferFrameSource::generate(20 * kRate, [](int64_t i) { return tone(880.0, i); });
  Player player(source);
  player.scratcher.setKeyRatio(0.25);
  player.play(kRate / 2);
  const long long swaps = player.scratcher.stretcherSwaps();
  for (const double tempo : {1.2, 1.6, 1.9, 1.1}) {
    SCOPED_TRACE(tempo);
    player.scratcher.setTempoRatio(tempo);
    player.play(kRate / 4);
    const int64_t from = player.scratcher.getPositionFrames();
    player.play(kRate);
    EXPECT_NEAR(double(player.scratcher.getPositionFrames() - from), tempo * kRate,
                2.0 * Scratcher::kBlockFrames);
  }
  EXPECT_GE(player.scratcher.stretcherSwaps() - swaps, 2);
  EXPECT_EQ(player.scratcher.ratioRefusals(), 0);
}

// At its own key a deck's stretcher serves tempos down to half the track's;
// slower, Rubber Band would grow its output ring on the mixing thread, so
// the engine's side makes a stretcher for that tempo and the deck plays at
// the speed asked, in key (in the real-time tree, with nothing reported).
TEST(ScratcherRubberBand, ATempoBelowHalfTheTracksGetsAStretcherOfItsOwn) {
  auto source = BufferFrameSource::generate(20 * kRate, [](int64_t i) { return tone(440.0, i); });
  Player player(source);
  player.play(kRate / 2);
  const long long swaps = player.scratcher.stretcherSwaps();
  for (const double tempo : {0.45, 0.2, 0.9}) {
    SCOPED_TRACE(tempo);
    player.scratcher.setTempoRatio(tempo);
    player.play(kRate / 4);
    const int64_t from = player.scratcher.getPositionFrames();
    const std::vector<float> out = player.play(kRate);
    EXPECT_NEAR(double(player.scratcher.getPositionFrames() - from), tempo * kRate,
                2.0 * Scratcher::kBlockFrames);
    EXPECT_NEAR(cents(frequency(out, 4096, kRate), 440.0), 0.0, 2.0);
  }
  EXPECT_GE(player.scratcher.stretcherSwaps() - swaps, 2);
  EXPECT_EQ(player.scratcher.ratioRefusals(), 0);
}

// A hot-cue jump with key lock on: Rubber Band's start-up is spread over the
// following calls (a JACK period each), the tone plays on through it without
// a gap or a click, the key comes back once the stretcher has taken over,
// and the position runs on at the tempo, forwards and backwards. In the
// real-time tree nothing on the way allocates or locks.
TEST(ScratcherRubberBand, ACueJumpWithKeyLockPlaysThroughTheStretchersStart) {
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "backwards" : "forwards");
    auto source = BufferFrameSource::generate(20 * kRate, [](int64_t i) { return tone(440.0, i); });
    Scratcher scratcher;
    scratcher.setSampleRate(kRate);
    ASSERT_TRUE(scratcher.createStretcher(2, kRate));
    scratcher.setRate(1.0);
    const double tempo = 1.08;
    scratcher.setTempoRatio(tempo);
    scratcher.setReverse(reverse);
    constexpr int kPeriod = 128;
    std::vector<float> buffer(2 * kPeriod);
    for (int i = 0; i < 200; ++i) scratcher.process(&source, buffer.data(), kPeriod * 8);
    const long long restarts = scratcher.spreadRestarts();
    const double speed = reverse ? -tempo : tempo;

    for (const int64_t cue : {int64_t(5 * kRate), int64_t(2 * kRate + 77), int64_t(9 * kRate)}) {
      SCOPED_TRACE(cue);
      scratcher.seek(cue);
      std::vector<float> out;
      double worstPosition = 0.0;
      for (int i = 0; i < kRate / kPeriod; ++i) {
        ASSERT_EQ(scratcher.process(&source, buffer.data(), kPeriod * 8), kPeriod * 8);
        out.insert(out.end(), buffer.begin(), buffer.end());
        const double truth = double(cue) + double(out.size() / 2) * speed;
        worstPosition =
            std::max(worstPosition, std::fabs(double(scratcher.getPositionFrames()) - truth));
      }
      // No step between frames beyond what the faster of the two tones (the
      // interpolator's, pitched up by the tempo) makes, with room for the
      // cross-fade; no run of silence after the jump's own fade.
      const double toneStep = 0.5 * 2.0 * std::numbers::pi * 440.0 * tempo / kRate;
      double worstStep = 0.0;
      int zeros = 0, longestZeros = 0;
      for (size_t i = 1; i < out.size() / 2; ++i) {
        worstStep = std::max(worstStep, double(std::fabs(out[2 * i] - out[2 * (i - 1)])));
        zeros = std::fabs(out[2 * i]) < 1e-4f ? zeros + 1 : 0;
        longestZeros = std::max(longestZeros, zeros);
      }
      EXPECT_LE(worstStep, 1.5 * toneStep);
      EXPECT_LE(longestZeros, 4);
      EXPECT_NEAR(cents(frequency(out, kRate / 4, kRate - 256), 440.0), 0.0, 3.0);
      EXPECT_LE(worstPosition, kPeriod * tempo);
    }
    EXPECT_EQ(scratcher.spreadRestarts() - restarts, 3);
    EXPECT_EQ(scratcher.starvations(), 0);
  }
}

TEST(ScratcherRubberBand, HeardPositionFollowsThePlayback) {
  auto source = BufferFrameSource::generate(10 * kRate, [](int64_t i) { return tone(330.0, i); });
  struct Case {
    double sampleRateRatio, tempo;
  } cases[] = {{1.0, 1.08}, {1.08, 1.0}, {1.0, 0.8}, {1.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sampleRateRatio << " " << c.tempo);
    source.seek(0);
    Player player(source);
    player.scratcher.setSampleRateRatio(c.sampleRateRatio);
    player.scratcher.setTempoRatio(c.tempo);
    const int64_t start = 30000;
    player.scratcher.seek(start);
    const double speed = c.sampleRateRatio * c.tempo;
    const double block = Scratcher::kBlockFrames * speed;
    double worst = 0.0;
    player.play(2 * kRate, [&](int64_t played) {
      const double truth = double(start) + double(played) * speed;
      worst = std::max(worst, std::fabs(double(player.scratcher.getPositionFrames()) - truth));
    });
    EXPECT_LE(worst, block);

    // Paused: exact, and it stays put.
    const int64_t paused = player.scratcher.getPositionFrames();
    player.scratcher.setRate(0.0);
    player.play(10000, [&](int64_t) { ASSERT_EQ(player.scratcher.getPositionFrames(), paused); });
    player.scratcher.seek(123456);
    player.play(10000, [&](int64_t) { ASSERT_EQ(player.scratcher.getPositionFrames(), 123456); });
  }
}

}  // namespace
}  // namespace dj::audio
