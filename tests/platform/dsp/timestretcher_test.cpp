#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/dsp/qmdsp.h"
#include "platform/dsp/rubberbandtimestretcher.h"
#include "platform/dsp/timestretcher.h"
#include "tests/support/pagefaults.h"

namespace dj::dsp {
namespace {

constexpr double kRate = 44100.0;

std::vector<float> sine(double hz, int frames, float amplitude = 0.5f, int startFrame = 0) {
  std::vector<float> s(frames, 0.0f);
  for (int i = startFrame; i < frames; ++i) {
    s[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kRate));
  }
  return s;
}

// Drives a stretcher the way a player does: ask, read, process, one block at
// a time; input past the end of `mono` is silence. Both channels carry the
// same signal; the left output is returned.
struct Driven {
  std::vector<float> out;
  std::vector<double> renderedAfterBlock;
  int maxAsked = 0;
  bool allOk = true;
};

Driven drive(TimeStretcher& ts, const std::vector<float>& mono, int outputFrames,
             std::size_t* inputPosition = nullptr) {
  Driven run;
  const int block = ts.blockFrames();
  std::vector<float> inL(ts.maxFramesNeeded()), inR(ts.maxFramesNeeded());
  std::vector<float> outL(block), outR(block);
  const float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
  std::size_t pos = inputPosition ? *inputPosition : 0;
  while (static_cast<int>(run.out.size()) < outputFrames) {
    const int n = ts.framesNeeded();
    run.maxAsked = std::max(run.maxAsked, n);
    for (int i = 0; i < n; ++i, ++pos) {
      inL[i] = inR[i] = pos < mono.size() ? mono[pos] : 0.0f;
    }
    run.allOk = run.allOk && ts.process(in, n, out) == 0;
    run.out.insert(run.out.end(), outL.begin(), outL.end());
    run.renderedAfterBlock.push_back(ts.renderedInputFrames());
  }
  if (inputPosition) *inputPosition = pos;
  return run;
}

// Frequency of the strongest partial near `guess` over [from, to): the peak
// of a Hann-windowed DFT, refined by golden-section search.
double frequency(const std::vector<float>& s, int from, int to, double guess) {
  const int n = to - from;
  auto magnitude = [&](double hz) {
    double re = 0, im = 0;
    for (int i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1));
      const double a = 2 * std::numbers::pi * hz * i / kRate;
      re += w * s[from + i] * std::cos(a);
      im -= w * s[from + i] * std::sin(a);
    }
    return std::hypot(re, im);
  };
  double lo = guess * 0.97, hi = guess * 1.03;
  const double g = (std::sqrt(5.0) - 1) / 2;
  double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
  double fa = magnitude(a), fb = magnitude(b);
  while (hi - lo > 0.001) {
    if (fa > fb) {
      hi = b, b = a, fb = fa, a = hi - g * (hi - lo), fa = magnitude(a);
    } else {
      lo = a, a = b, fa = fb, b = lo + g * (hi - lo), fb = magnitude(b);
    }
  }
  return (lo + hi) / 2;
}

// First frame from which the short-time RMS exceeds half of `level`.
int onsetFrame(const std::vector<float>& s, double level, int from = 0) {
  const int w = 64;
  double sum = 0;
  for (int i = from; i < static_cast<int>(s.size()); ++i) {
    sum += s[i] * s[i];
    if (i - from >= w) sum -= s[i - w] * s[i - w];
    if (i - from >= w && std::sqrt(sum / w) > 0.5 * level) return i - w / 2;
  }
  return -1;
}

// Last frame where the short-time RMS is above half of `level`.
int endFrame(const std::vector<float>& s, double level) {
  const int w = 64;
  double sum = 0;
  int last = -1;
  for (int i = 0; i < static_cast<int>(s.size()); ++i) {
    sum += s[i] * s[i];
    if (i >= w) sum -= s[i - w] * s[i - w];
    if (i >= w && std::sqrt(sum / w) > 0.5 * level) last = i - w / 2;
  }
  return last;
}

double cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

TEST(TimeStretcher, StretchOneAndAHalfKeepsPitchAndScalesDuration) {
  auto ts = TimeStretcher::create(2, kRate);
  ASSERT_TRUE(ts);
  ASSERT_TRUE(ts->setStretchPitch(1.5, 1.0));
  const int toneFrames = 44100;
  auto tone = sine(440.0, toneFrames);
  const Driven run = drive(*ts, tone, static_cast<int>(toneFrames * 1.5) + 20000);
  ASSERT_TRUE(run.allOk);
  const double rms = 0.5 / std::sqrt(2.0);
  // The tone starts at once (the start delay is cut) and lasts 1.5 s.
  EXPECT_NEAR(onsetFrame(run.out, rms) / 1.5, 0, 256);
  EXPECT_NEAR(endFrame(run.out, rms), toneFrames * 1.5, 0.005 * toneFrames * 1.5);
  EXPECT_NEAR(cents(frequency(run.out, 10000, 55000, 440.0), 440.0), 0.0, 2.0);
  EXPECT_EQ(static_cast<RubberBandTimeStretcher&>(*ts).shortBlocks(), 0);
}

TEST(TimeStretcher, PitchShiftBySemitonesKeepsDuration) {
  for (double semitones : {-7.0, -1.0, 3.0, 12.0}) {
    SCOPED_TRACE(semitones);
    // Made for its pitch, as a deck makes it.
    const double factor = std::pow(2.0, semitones / 12.0);
    auto ts = TimeStretcher::create(2, kRate, TimeStretcher::kDefaultBlockFrames, factor);
    ASSERT_EQ(ts->pitch(), factor);
    auto tone = sine(440.0, 44100);
    const Driven run = drive(*ts, tone, 44100 + 20000);
    ASSERT_TRUE(run.allOk);
    EXPECT_NEAR(cents(frequency(run.out, 8000, 40000, 440.0 * factor), 440.0 * factor), 0.0, 2.0);
    EXPECT_NEAR(endFrame(run.out, 0.5 / std::sqrt(2.0)), 44100, 0.01 * 44100);
    EXPECT_EQ(static_cast<RubberBandTimeStretcher&>(*ts).shortBlocks(), 0);
  }
}

// The tempo and key-lock cases a deck plays: the output of input frame X
// appears at output frame X x stretch, and renderedInputFrames() says so.
// The tolerance (512 frames, 12 ms, on the faster side of input and output)
// is the smear of an onset through the stretcher's 2048-frame window; the
// start delay it compensates is 1024 frames and more.
TEST(TimeStretcher, OutputIsAlignedWithRenderedInput) {
  struct Case {
    double stretch, pitch;
  } cases[] = {
      {1 / 1.08, 1.0}, {1 / 1.08, 1.08}, {1.25, 1.0}, {0.8, 1.0}, {1.0, std::pow(2.0, 2 / 12.0)},
      {0.5, 1.0},      {2.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stretch << " " << c.pitch);
    auto ts = TimeStretcher::create(2, kRate, TimeStretcher::kDefaultBlockFrames, c.pitch);
    ASSERT_TRUE(ts->setStretchPitch(c.stretch, c.pitch));
    const int onsetIn = 30000;
    auto signal = sine(330.0, 60000, 0.5f, onsetIn);
    const Driven run = drive(*ts, signal, static_cast<int>(60000 * c.stretch));
    ASSERT_TRUE(run.allOk);
    const int onsetOut = onsetFrame(run.out, 0.5 / std::sqrt(2.0));
    const double tolerance = 512 / std::min(1.0, c.stretch);
    EXPECT_NEAR(onsetOut / c.stretch, onsetIn, tolerance);
    // The block in which the onset is heard has rendered about onsetIn.
    const double rendered = run.renderedAfterBlock[onsetOut / ts->blockFrames()];
    EXPECT_NEAR(rendered, onsetIn, tolerance + ts->blockFrames() / c.stretch);
    EXPECT_LE(run.maxAsked, ts->maxFramesNeeded());
  }
}

// A tempo change while playing keeps the rendered count on the input: the
// output made before the change is counted at the stretch it was made with.
TEST(TimeStretcher, RenderedInputFollowsATempoChange) {
  auto ts = TimeStretcher::create(2, kRate);
  const int onsetIn = 40000;
  auto signal = sine(330.0, 70000, 0.5f, onsetIn);
  std::size_t pos = 0;
  const Driven before = drive(*ts, signal, 16384, &pos);
  ASSERT_TRUE(ts->setStretchPitch(1 / 1.08, 1.0));
  const Driven after = drive(*ts, signal, 30000, &pos);
  const int onsetOut = onsetFrame(after.out, 0.5 / std::sqrt(2.0));
  ASSERT_GT(onsetOut, 0);
  // Output frames before the change stand for 16384 input frames.
  EXPECT_NEAR(16384 + onsetOut * 1.08, onsetIn, 512);
  EXPECT_NEAR(after.renderedAfterBlock[onsetOut / ts->blockFrames()], onsetIn,
              512 + ts->blockFrames() * 1.08);
  EXPECT_NEAR(before.renderedAfterBlock.back(), 16384, 1.0);
}

double rms(const std::vector<float>& s, int from, int to) {
  double sum = 0;
  for (int i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / (to - from));
}

// An octave up, a 15 kHz tone lies above the Nyquist frequency and must
// vanish rather than fold back to 14.1 kHz; a 3 kHz tone moves to 6 kHz
// at its level.
TEST(TimeStretcher, AKeyShiftUpFiltersWhatWouldFoldBack) {
  auto ts = TimeStretcher::create(2, kRate, TimeStretcher::kDefaultBlockFrames, 2.0);
  const Driven high = drive(*ts, sine(15000.0, 60000), 50000);
  ASSERT_TRUE(high.allOk);
  EXPECT_LT(20 * std::log10(rms(high.out, 8000, 40000) / (0.5 / std::sqrt(2.0))), -60.0);

  ts->reset();
  const Driven low = drive(*ts, sine(3000.0, 60000), 50000);
  EXPECT_NEAR(cents(frequency(low.out, 8000, 40000, 6000.0), 6000.0), 0.0, 2.0);
  EXPECT_NEAR(20 * std::log10(rms(low.out, 8000, 40000) / (0.5 / std::sqrt(2.0))), 0.0, 1.0);
}

TEST(TimeStretcher, RefusesRatiosOutsideItsLimitsAndWrongInputCounts) {
  auto ts = TimeStretcher::create(2, kRate);
  ASSERT_TRUE(ts->setStretchPitch(0.8, 1.2));
  for (auto [s, p] : std::vector<std::pair<double, double>>{
           {0.05, 1.0}, {11.0, 1.0}, {1.0, 0.2}, {1.0, 4.5}, {NAN, 1.0}, {1.0, INFINITY}}) {
    EXPECT_FALSE(ts->setStretchPitch(s, p));
  }
  EXPECT_EQ(ts->stretch(), 0.8);
  EXPECT_EQ(ts->pitch(), 1.2);

  std::vector<float> in(ts->maxFramesNeeded(), 0.25f), out(ts->blockFrames(), 1.0f);
  const float* ins[2] = {in.data(), in.data()};
  float* outs[2] = {out.data(), out.data()};
  const int n = ts->framesNeeded();
  ASSERT_GT(n, 0);
  EXPECT_EQ(ts->process(ins, n - 1, outs), -1);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(ts->renderedInputFrames(), 0.0);
  EXPECT_EQ(ts->process(ins, n, outs), 0);
  EXPECT_GT(ts->renderedInputFrames(), 0.0);
  EXPECT_GT(ts->latencyFrames(), 0.0);

  EXPECT_EQ(TimeStretcher::create(0, kRate), nullptr);
  EXPECT_EQ(TimeStretcher::create(2, 0.0), nullptr);
}

// Plays a looped tone through a stretcher block by block, as a deck does.
class TonePlayer {
 public:
  explicit TonePlayer(TimeStretcher& ts)
      : m_ts(ts),
        m_tone(sine(440.0, int(kRate))),
        m_inL(ts.maxFramesNeeded()),
        m_inR(ts.maxFramesNeeded()),
        m_outL(ts.blockFrames()),
        m_outR(ts.blockFrames()) {}

  // False when a block came out short.
  bool play(double seconds) {
    const float* in[2] = {m_inL.data(), m_inR.data()};
    float* out[2] = {m_outL.data(), m_outR.data()};
    bool allOk = true;
    for (int b = 0; b < int(seconds * kRate) / m_ts.blockFrames(); ++b) {
      const int n = m_ts.framesNeeded();
      for (int i = 0; i < n; ++i, m_at = (m_at + 1) % m_tone.size()) m_inL[i] = m_inR[i] = m_tone[m_at];
      allOk = m_ts.process(in, n, out) == 0 && allOk;
    }
    return allOk;
  }

 private:
  TimeStretcher& m_ts;
  std::vector<float> m_tone;
  std::vector<float> m_inL, m_inR, m_outL, m_outR;
  std::size_t m_at = 0;
};

using test::threadMinorFaults;

// Rubber Band leaves the memory of its output ring untouched until it
// writes there, and every page written for the first time costs the mixing
// thread a page fault. The ring is sized for the largest ratio the instance
// serves: at stretch 1 it has gone round within half a minute, and from
// then on playing touches no new memory.
TEST(TimeStretcher, PlayingTouchesNoNewMemoryAfterHalfAMinute) {
  auto ts = TimeStretcher::create(2, kRate);
  ASSERT_TRUE(ts->setStretchPitch(1.0, 1.0));
  TonePlayer player(*ts);
  EXPECT_TRUE(player.play(40.0));
  const long before = threadMinorFaults();
  EXPECT_TRUE(player.play(10.0));
  EXPECT_LE(threadMinorFaults() - before, 8);
}

// Where memory is not locked, a stretcher's first seconds of play fault in
// no memory it was made with: its output ring, whose write position walks
// all of it (2 MiB at a deck's own key, about six seconds of play), was
// written where it was made. Faster and slower, at a key, and after moving
// to another band of ratios.
TEST(TimeStretcher, AFreshStretcherPlaysWithoutFaultingItsMemoryIn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator hands out its own memory";
#endif
  struct Case {
    double stretch, pitch;
    bool moved;
  } cases[] = {{1 / 1.04, 1.0, false}, {1.1, 1.0, false}, {1.0, std::exp2(2.0 / 12.0), false},
               {3.0, 1.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stretch << " " << c.pitch);
    auto ts = TimeStretcher::create(2, kRate, 128, c.pitch);
    if (c.moved) {
      ASSERT_TRUE(ts->prepareStretchPitch(c.stretch, c.pitch));
    }
    ASSERT_TRUE(ts->setStretchPitch(c.stretch, c.pitch));
    TonePlayer player(*ts);
    const long before = threadMinorFaults();
    EXPECT_TRUE(player.play(7.0 * std::max(1.0, c.stretch * c.pitch)));
    EXPECT_LE(threadMinorFaults() - before, 16);
  }
}

// After a reset the output starts with the input given after it, with no
// tail of what came before.
TEST(TimeStretcher, ResetStartsAtTheNextInput) {
  auto ts = TimeStretcher::create(2, kRate);
  ASSERT_TRUE(ts->setStretchPitch(1 / 1.08, 1.0));
  drive(*ts, sine(500.0, 20000, 0.8f), 8192);
  ts->reset();
  EXPECT_EQ(ts->renderedInputFrames(), 0.0);
  EXPECT_EQ(ts->latencyFrames(), 0.0);
  auto signal = sine(330.0, 40000, 0.5f, 20000);
  const Driven run = drive(*ts, signal, 30000);
  const int onset = onsetFrame(run.out, 0.5 / std::sqrt(2.0));
  EXPECT_NEAR(onset * 1.08, 20000, 512);
  double before = 0;
  for (int i = 0; i < onset - 2048; ++i) before = std::max(before, std::fabs(double(run.out[i])));
  EXPECT_LT(before, 0.01);
}

// The start-up in steps: a stretcher warmed up one step at a time, then
// played, gives exactly the sound of one whose first process() call did
// the whole start, at every tempo and key a deck reaches; each step takes
// one of Rubber Band's chunks, so it takes several, and once warm the first
// block needs no more steps.
TEST(TimeStretcher, AStartUpInStepsSoundsLikeAStartInOneGo) {
  const auto signal = sine(440.0, 60000, 0.5f);
  struct Case {
    double stretch, pitch;
  } cases[] = {{1 / 1.08, 1.0}, {1 / 0.8, 1.0}, {1.0, std::exp2(3.0 / 12.0)}, {0.5, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stretch << " " << c.pitch);
    auto cold = TimeStretcher::create(2, kRate, 128, c.pitch);
    auto warm = TimeStretcher::create(2, kRate, 128, c.pitch);
    ASSERT_TRUE(cold->setStretchPitch(c.stretch, c.pitch));
    ASSERT_TRUE(warm->setStretchPitch(c.stretch, c.pitch));
    ASSERT_TRUE(warm->needsWarmUp());
    std::size_t position = 0;
    std::vector<float> in(warm->maxFramesNeeded());
    int steps = 0;
    while (warm->needsWarmUp() && steps < 100) {
      const int n = warm->warmUpFramesNeeded();
      for (int i = 0; i < n; ++i) in[i] = signal[position++];
      const float* planes[2] = {in.data(), in.data()};
      ASSERT_TRUE(warm->warmUp(planes, n));
      ++steps;
    }
    EXPECT_GE(steps, 4);
    EXPECT_FALSE(warm->needsWarmUp());
    // A step with the wrong count consumes nothing.
    const float* none[2] = {in.data(), in.data()};
    EXPECT_FALSE(cold->warmUp(none, cold->warmUpFramesNeeded() + 1));
    EXPECT_TRUE(cold->needsWarmUp());

    const Driven warmRun = drive(*warm, signal, 8192, &position);
    const Driven coldRun = drive(*cold, signal, 8192);
    EXPECT_FALSE(cold->needsWarmUp());
    ASSERT_TRUE(warmRun.allOk && coldRun.allOk);
    for (std::size_t i = 0; i < coldRun.out.size(); ++i)
      ASSERT_NEAR(warmRun.out[i], coldRun.out[i], 1e-6) << i;
    EXPECT_DOUBLE_EQ(warm->renderedInputFrames(), cold->renderedInputFrames());
  }
}

// Music of chords, a kick, hats and a bass line at `bpm`, the two channels
// mixed differently: made again at another tempo, it is what a perfect key
// lock would play.
std::vector<float> music(double bpm, double seconds, int channel) {
  static constexpr double kChords[4][3] = {
      {220.0, 277.18, 329.63}, {196.0, 246.94, 293.66}, {174.61, 220.0, 261.63}, {164.81, 207.65, 246.94}};
  const double pi = std::numbers::pi;
  std::vector<float> s(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = i / kRate, beat = t * bpm / 60.0;
    const double intoBeat = (beat - std::floor(beat)) * 60.0 / bpm;
    const double intoHalf = (2 * beat - std::floor(2 * beat)) * 30.0 / bpm;
    const auto& chord = kChords[static_cast<int>(beat / 4) % 4];
    double tones = 0.0, hats = 0.0;
    for (int k = 0; k < 3; ++k) tones += 0.07 * std::sin(2 * pi * chord[k] * t + k);
    for (int k = 0; k < 6; ++k) hats += 0.03 * std::sin(2 * pi * (6000.0 + 1130.7 * k) * t + 1.3 * k);
    hats *= std::exp(-intoHalf / 0.015);
    const double kick = 0.6 * std::exp(-intoBeat / 0.12) *
                        std::sin(2 * pi * (50 * intoBeat + 3.5 * (1 - std::exp(-intoBeat / 0.05))));
    const double offBeat = intoBeat - 30.0 / bpm;
    const double bass = offBeat > 0 ? 0.25 * std::exp(-offBeat / 0.2) * std::sin(2 * pi * 55 * t) : 0.0;
    s[i] = static_cast<float>(channel == 0 ? kick + tones + hats + bass
                                           : kick + 0.8 * tones + 1.2 * hats + bass +
                                                 0.05 * std::sin(2 * pi * 440 * t));
  }
  return s;
}

// Magnitude spectra in dB, of Hann windows of 2,048 frames every 512.
std::vector<std::vector<double>> spectra(const std::vector<float>& s, int from, int frames) {
  constexpr int n = 2048;
  qm::RealFft fft(n);
  std::vector<double> windowed(n), magnitudes(n);
  std::vector<std::vector<double>> out;
  for (int at = from; at + n <= from + frames && at + n <= static_cast<int>(s.size()); at += 512) {
    for (int i = 0; i < n; ++i)
      windowed[i] = s[at + i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
    fft.magnitudes(windowed.data(), magnitudes.data());
    std::vector<double> db(n / 2);
    for (int k = 0; k < n / 2; ++k) db[k] = 20 * std::log10(magnitudes[k] + 1e-9);
    out.push_back(std::move(db));
  }
  return out;
}

// The mean distance in dB between two sounds' spectra from 30 Hz to 16 kHz,
// each floored at -40 dB (bins where both are below count for nothing).
double spectralDistance(const std::vector<float>& a, const std::vector<float>& b, int from,
                        int frames) {
  const auto x = spectra(a, from, frames), y = spectra(b, from, frames);
  const int lo = static_cast<int>(30.0 / kRate * 2048), hi = static_cast<int>(16000.0 / kRate * 2048);
  double sum = 0.0;
  long count = 0;
  for (std::size_t w = 0; w < std::min(x.size(), y.size()); ++w) {
    for (int k = lo; k < hi; ++k) {
      const double p = std::max(x[w][k], -40.0), q = std::max(y[w][k], -40.0);
      if (p > -40.0 || q > -40.0) sum += std::fabs(p - q), ++count;
    }
  }
  return count ? sum / count : 0.0;
}

// A key-locked tempo change sounds near the music played at the new tempo:
// in each channel and in what tells them apart (the side, left minus
// right), the stereo image a stretcher that treats the channels apart can
// smear. With laminar phases, Rubber Band's default, the stretcher measured
// 6.1 to 6.7 dB from it in the channels and 9.8 to 10.6 dB in the side; with
// independent phases 4.3 to 5.3 and 5.1 to 6.3.
TEST(TimeStretcher, KeyLockedMusicStaysNearTheSameMusicAtTheNewTempo) {
  constexpr double kBpm = 128.0, kSeconds = 12.0;
  const std::vector<float> left = music(kBpm, kSeconds, 0), right = music(kBpm, kSeconds, 1);
  for (const double tempo : {1.04, 0.94}) {
    SCOPED_TRACE(tempo);
    auto ts = TimeStretcher::create(2, kRate);
    ASSERT_TRUE(ts);
    ASSERT_TRUE(ts->setStretchPitch(1.0 / tempo, 1.0));
    const int block = ts->blockFrames();
    std::vector<float> inL(ts->maxFramesNeeded()), inR(ts->maxFramesNeeded()), outL(block),
        outR(block);
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    std::vector<float> playedL, playedR;
    std::size_t pos = 0;
    const auto frames = static_cast<std::size_t>(kRate * kSeconds / tempo) - 2 * kRate;
    while (playedL.size() < frames) {
      const int n = ts->framesNeeded();
      for (int i = 0; i < n; ++i, ++pos) {
        inL[i] = pos < left.size() ? left[pos] : 0.0f;
        inR[i] = pos < right.size() ? right[pos] : 0.0f;
      }
      ASSERT_EQ(ts->process(in, n, out), 0);
      playedL.insert(playedL.end(), outL.begin(), outL.end());
      playedR.insert(playedR.end(), outR.begin(), outR.end());
    }
    const std::vector<float> idealL = music(kBpm * tempo, kSeconds / tempo, 0);
    const std::vector<float> idealR = music(kBpm * tempo, kSeconds / tempo, 1);
    const auto side = [](const std::vector<float>& l, const std::vector<float>& r) {
      std::vector<float> s(std::min(l.size(), r.size()));
      for (std::size_t i = 0; i < s.size(); ++i) s[i] = l[i] - r[i];
      return s;
    };
    // From the second second on, past the start.
    const int from = static_cast<int>(kRate), span = static_cast<int>(frames) - from;
    EXPECT_LT(spectralDistance(idealL, playedL, from, span), 5.5);
    EXPECT_LT(spectralDistance(idealR, playedR, from, span), 5.5);
    EXPECT_LT(spectralDistance(side(idealL, idealR), side(playedL, playedR), from, span), 8.0);
  }
}

}  // namespace
}  // namespace dj::dsp
