#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "platform/dsp/beattracker.h"

namespace dj::dsp {
namespace {

constexpr double kDefaultRate = 44100.0;
// The fixtures' sample rate (the table below also runs at 48 kHz).
double kBeatRate = kDefaultRate;

// A stereo fixture built from short sounds placed on a grid.
struct Track {
  std::vector<float> left, right;
  explicit Track(double seconds)
      : left(static_cast<std::size_t>(seconds * kBeatRate)), right(left.size()) {}
  void add(double at, const std::vector<float>& sound, float gain = 1.0f) {
    const auto start = static_cast<std::size_t>(std::lround(at * kBeatRate));
    for (std::size_t i = 0; i < sound.size() && start + i < left.size(); ++i) {
      left[start + i] += gain * sound[i];
      right[start + i] += gain * sound[i];
    }
  }
};

std::vector<float> click() {
  std::vector<float> s(441);
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = 0.8f * static_cast<float>(std::exp(-double(i) / 60.0) *
                                     std::sin(2 * std::numbers::pi * 1500.0 * i / kBeatRate));
  }
  return s;
}

std::vector<float> kick() {
  std::vector<float> s(static_cast<std::size_t>(0.15 * kBeatRate));
  double phase = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = i / kBeatRate;
    phase += 2 * std::numbers::pi * (45.0 + 90.0 * std::exp(-t / 0.03)) / kBeatRate;
    s[i] = 0.9f * static_cast<float>(std::exp(-t / 0.05) * std::sin(phase));
  }
  return s;
}

std::vector<float> noiseBurst(double seconds, double decay, float gain, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> s(static_cast<std::size_t>(seconds * kBeatRate));
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = gain * static_cast<float>(std::exp(-double(i) / kBeatRate / decay)) * u(rng);
  }
  return s;
}

Track clickTrack(double bpm, double firstBeat, double seconds) {
  Track t(seconds);
  const auto c = click();
  for (double at = firstBeat; at < seconds; at += 60.0 / bpm) t.add(at, c);
  return t;
}

// Kick on beats 1 and 3, snare on 2 and 4, closed hats on every eighth.
Track drumTrack(double bpm, double firstBeat, double seconds) {
  Track t(seconds);
  const auto k = kick();
  const auto snare = noiseBurst(0.12, 0.04, 0.6f, 1);
  const auto hat = noiseBurst(0.03, 0.008, 0.25f, 2);
  const double beat = 60.0 / bpm;
  int n = 0;
  for (double at = firstBeat; at < seconds; at += beat, ++n) {
    t.add(at, n % 2 == 0 ? k : snare);
    t.add(at, hat);
    t.add(at + beat / 2, hat);
  }
  return t;
}

void feed(BeatTracker& tracker, const Track& t) {
  for (std::size_t done = 0; done < t.left.size(); done += 4096) {
    const int n = static_cast<int>(std::min<std::size_t>(4096, t.left.size() - done));
    const float* planes[2] = {t.left.data() + done, t.right.data() + done};
    EXPECT_TRUE(tracker.process(planes, n));
  }
}

struct Case {
  const char* name;
  double bpm;
  bool drums;
  double rate = kDefaultRate;
};

// A case at another rate sets the fixtures' rate; the tests after it, in
// whatever order they run, get the default back.
class BeatTrackerCases : public testing::TestWithParam<Case> {
 protected:
  void TearDown() override { kBeatRate = kDefaultRate; }
};

TEST_P(BeatTrackerCases, FindsTempoAndBeats) {
  const Case c = GetParam();
  kBeatRate = c.rate;
  const double firstBeat = 0.37;
  const double seconds = 30.0;
  const Track t =
      c.drums ? drumTrack(c.bpm, firstBeat, seconds) : clickTrack(c.bpm, firstBeat, seconds);
  BeatTracker tracker(kBeatRate, 2);
  feed(tracker, t);
  ASSERT_TRUE(tracker.analyse());
  EXPECT_NEAR(tracker.bpm(), c.bpm, 0.1);
  EXPECT_EQ(tracker.timeSignature(), 4);
  ASSERT_GT(tracker.beatCount(), 40);

  // Every second entry from the first beat entry is a beat; the ones
  // between are midpoints. Each beat lies on the true grid.
  const double period = 60.0 / c.bpm;
  double worst = 0.0;
  for (int i = tracker.firstBeatEntry(); i < tracker.beatCount(); i += 2) {
    const auto b = tracker.beat(i);
    EXPECT_EQ(b.phase, 0.0f);
    const double t = b.frame / kBeatRate;
    const double k = std::round((t - firstBeat) / period);
    worst = std::max(worst, std::fabs(t - (firstBeat + k * period)));
    if (i + 1 < tracker.beatCount()) {
      EXPECT_EQ(tracker.beat(i + 1).phase, 0.5f);
      EXPECT_NEAR((tracker.beat(i + 1).frame - b.frame) / kBeatRate, period / 2, 0.001);
    }
  }
  EXPECT_LT(worst, 0.010) << c.name;
  // The grid starts within the first beat of the track.
  EXPECT_LT(tracker.beat(0).frame / kBeatRate, period + 0.010);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BeatTrackerCases,
                         testing::Values(Case{"click90", 90, false}, Case{"click120", 120, false},
                                         Case{"click128", 128, false}, Case{"click174", 174, false},
                                         Case{"drums90", 90, true}, Case{"drums120", 120, true},
                                         Case{"drums128", 128, true}, Case{"drums174", 174, true},
                                         Case{"click186", 186, false}, Case{"click192", 192, false},
                                         Case{"click128at48k", 128, false, 48000.0},
                                         Case{"drums174at48k", 174, true, 48000.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Clicks whose beats slip by a sixteenth note two fifths of the way in (a
// bar a sixteenth too long): a single grid cannot sit on both parts, and
// leaning its period to catch a little of each would miss the tempo. The
// tempo is that of the clicks, to a hundredth of a BPM, and the grid lies
// on the beats of one part.
TEST(BeatTracker, BeatsThatSlipKeepTheirTempo) {
  for (double bpm : {125.0, 170.0}) {
    SCOPED_TRACE(bpm);
    const double seconds = 60.0, period = 60.0 / bpm, firstBeat = 0.3;
    const double slipAt = 0.4 * seconds, slip = period / 4;
    Track t(seconds);
    const auto c = click();
    for (double at = firstBeat; at < seconds; at += period) t.add(at < slipAt ? at : at + slip, c);
    BeatTracker tracker(kBeatRate, 2);
    feed(tracker, t);
    ASSERT_TRUE(tracker.analyse());
    EXPECT_NEAR(tracker.bpm(), bpm, 0.01);
    int onGrid[2] = {0, 0}, beats[2] = {0, 0};
    for (int i = tracker.firstBeatEntry(); i < tracker.beatCount(); i += 2) {
      const double at = tracker.beat(i).frame / kBeatRate;
      const int part = at < slipAt ? 0 : 1;
      const double offset = part == 0 ? firstBeat : firstBeat + slip;
      const double k = std::round((at - offset) / period);
      ++beats[part];
      onGrid[part] += std::fabs(at - (offset + k * period)) < 0.010;
    }
    EXPECT_TRUE(onGrid[0] == beats[0] || onGrid[1] == beats[1])
        << onGrid[0] << "/" << beats[0] << ", " << onGrid[1] << "/" << beats[1];
  }
}

// A tempo hint constrains the tracker, but a clear pulse keeps its own tempo
// whichever octave the hint names.
TEST(BeatTracker, TempoHintInEitherOctaveKeepsAClearPulse) {
  for (double hint : {87.0, 174.0}) {
    SCOPED_TRACE(hint);
    BeatTracker tracker(kBeatRate, 2);
    tracker.setTempoHint(hint);
    feed(tracker, clickTrack(174.0, 0.2, 20.0));
    ASSERT_TRUE(tracker.analyse());
    EXPECT_NEAR(tracker.bpm(), 174.0, 0.1);
  }
}

// `count` notes of 0.6 s with a soft attack, each at a random time and of
// a random pitch.
Track notesAtRandom(double seconds, int count, unsigned seed) {
  Track t(seconds);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int k = 0; k < count; ++k) {
    const double at = u(rng) * (seconds - 0.6);
    const double hz = 150.0 + 300.0 * u(rng);
    std::vector<float> note(static_cast<std::size_t>(0.6 * kBeatRate));
    for (std::size_t i = 0; i < note.size(); ++i) {
      const double s = i / kBeatRate;
      const double env = std::min(1.0, s / 0.05) * std::min(1.0, (0.6 - s) / 0.2);
      double v = 0.0;
      for (int h = 1; h <= 4; ++h) v += std::sin(2 * std::numbers::pi * hz * h * s) / h;
      note[i] = static_cast<float>(0.3 * env * v);
    }
    t.add(at, note);
  }
  return t;
}

Track tone(double hz, double seconds) {
  Track t(seconds);
  for (std::size_t i = 0; i < t.left.size(); ++i) {
    t.left[i] = t.right[i] =
        0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / kBeatRate));
  }
  return t;
}

// Steady tones, low and high, as long as short and long tracks: the small
// ripples their spectra make from window to window recur as regularly as
// beats, but are no beats.
TEST(BeatTracker, PlainToneNoiseAndSilenceHaveNoTempo) {
  Track noise(20.0);
  noise.add(0.0, noiseBurst(20.0, 1e9, 0.3f, 3));
  const struct {
    const char* name;
    Track track;
  } cases[] = {{"440 Hz tone", tone(440.0, 20.0)},
               {"1 kHz tone", tone(1000.0, 30.0)},
               {"55 Hz tone, 60 s", tone(55.0, 60.0)},
               {"80 Hz tone, 30 s", tone(80.0, 30.0)},
               {"110 Hz tone, 60 s", tone(110.0, 60.0)},
               {"330 Hz tone, 60 s", tone(330.0, 60.0)},
               {"1.5 kHz tone, 60 s", tone(1500.0, 60.0)},
               {"3 kHz tone, 120 s", tone(3000.0, 120.0)},
               {"8 kHz tone, 60 s", tone(8000.0, 60.0)},
               {"noise", noise},
               {"silence", Track(20.0)},
               {"20 notes at random", notesAtRandom(60.0, 20, 9)},
               {"60 notes at random", notesAtRandom(60.0, 60, 10)},
               {"120 notes at random", notesAtRandom(30.0, 120, 11)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BeatTracker tracker(kBeatRate, 2);
    feed(tracker, c.track);
    EXPECT_FALSE(tracker.analyse());
    EXPECT_EQ(tracker.bpm(), 0.0);
    EXPECT_EQ(tracker.beatCount(), 0);
  }
}

// Bowed notes: a new pitch every beat, each swelling in over a fifth of a
// beat and held into the next, under a steady drone, and no percussion.
Track legatoStrings(double bpm, double seconds) {
  Track t(seconds);
  const double beat = 60.0 / bpm;
  const double melody[] = {220.0, 246.9, 277.2, 293.7, 329.6, 293.7, 277.2, 246.9};
  int n = 0;
  for (double at = 0.25; at + beat < seconds; at += beat, ++n) {
    std::vector<float> note(static_cast<std::size_t>(1.3 * beat * kBeatRate));
    const double hz = melody[n % 8];
    for (std::size_t i = 0; i < note.size(); ++i) {
      const double s = i / kBeatRate;
      const double swell = std::min(1.0, s / (0.2 * beat));
      const double fade = std::min(1.0, (note.size() - i) / (0.3 * beat * kBeatRate));
      double v = 0.0;
      for (int h = 1; h <= 5; ++h) v += std::sin(2 * std::numbers::pi * hz * h * s) / h;
      note[i] = static_cast<float>(0.15 * swell * fade * v);
    }
    t.add(at, note);
  }
  for (std::size_t i = 0; i < t.left.size(); ++i) {
    const double s = i / kBeatRate;
    const float drone = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 110.0 * s) +
                                           0.05 * std::sin(2 * std::numbers::pi * 164.8 * s));
    t.left[i] += drone;
    t.right[i] += drone;
  }
  return t;
}

TEST(BeatTracker, PulseWithoutPercussionHasTempoAndGrid) {
  for (double bpm : {84.0, 112.0}) {
    SCOPED_TRACE(bpm);
    BeatTracker tracker(kBeatRate, 2);
    feed(tracker, legatoStrings(bpm, 40.0));
    ASSERT_TRUE(tracker.analyse());
    EXPECT_NEAR(tracker.bpm(), bpm, 0.04 * bpm);
    EXPECT_GT(tracker.beatCount(), 40);
  }
}

// An organ line: a new chord every beat, each gliding in over a third of a
// beat as the last fades out, so the level never dips and no note has an
// attack; nothing but the change of pitch marks the beat.
Track organ(double bpm, double seconds) {
  Track t(seconds);
  const double beat = 60.0 / bpm, glide = beat / 3.0;
  const double roots[] = {196.0, 220.0, 246.9, 261.6, 293.7, 261.6, 246.9, 220.0};
  int n = 0;
  for (double at = 0.25; at + beat < seconds; at += beat, ++n) {
    std::vector<float> chord(static_cast<std::size_t>((beat + glide) * kBeatRate));
    const double root = roots[n % 8];
    for (std::size_t i = 0; i < chord.size(); ++i) {
      const double s = i / kBeatRate;
      const double level = std::min({1.0, s / glide, (beat + glide - s) / glide});
      double v = 0.0;
      for (double ratio : {1.0, 1.25, 1.5}) {
        for (int h = 1; h <= 3; ++h) v += std::sin(2 * std::numbers::pi * root * ratio * h * s) / h;
      }
      chord[i] = static_cast<float>(0.06 * level * v);
    }
    t.add(at, chord);
  }
  return t;
}

// Also slow ones, over half a minute: there the grid at twice the tempo,
// which lies nearer the tempos most often counted, does not stand out (its
// every other beat falls between chords), and the chords' own does.
TEST(BeatTracker, ChordChangesWithoutAttackHaveTempoAndGrid) {
  const struct {
    double bpm, seconds;
  } cases[] = {{90.0, 40.0}, {132.0, 40.0}, {150.0, 40.0}, {60.0, 30.0}, {70.0, 30.0}};
  for (const auto& c : cases) {
    const double bpm = c.bpm;
    SCOPED_TRACE(bpm);
    BeatTracker tracker(kBeatRate, 2);
    feed(tracker, organ(bpm, c.seconds));
    ASSERT_TRUE(tracker.analyse());
    EXPECT_NEAR(tracker.bpm(), bpm, 0.1);
    // Each beat falls within a chord's glide.
    const double beat = 60.0 / bpm;
    for (int i = tracker.firstBeatEntry(); i < tracker.beatCount(); i += 2) {
      const double at = (tracker.beat(i).frame / kBeatRate - 0.25) / beat;
      const double intoGlide = at - std::round(at);
      ASSERT_GT(intoGlide, -0.05) << i;
      ASSERT_LT(intoGlide, 1.0 / 3.0) << i;
    }
  }
}

// A short noise hat: white noise through a first difference (its energy
// lies high, as a hat's does), decaying within a few milliseconds, its peak
// `peak`.
std::vector<float> hat(float peak, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> s(static_cast<std::size_t>(0.03 * kBeatRate));
  float last = 0.0f, top = 0.0f;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const float white = u(rng);
    s[i] = static_cast<float>(std::exp(-double(i) / kBeatRate / 0.008)) * (white - last);
    last = white;
    top = std::max(top, std::fabs(s[i]));
  }
  for (float& v : s) v *= peak / top;
  return s;
}

float peakOf(const std::vector<float>& s) {
  float top = 0.0f;
  for (float v : s) top = std::max(top, std::fabs(v));
  return top;
}

// A note of `seconds` with the partials of a saw wave up to `partials`,
// rising over `attack` seconds and fading over its last fifth.
// Each partial is a phasor turned by a fixed step, not a sine per sample:
// the table's tracks are made in a fraction of the time.
std::vector<float> note(double hz, double seconds, double attack, float gain, int partials) {
  std::vector<float> s(static_cast<std::size_t>(seconds * kBeatRate));
  for (int h = 1; h <= partials; ++h) {
    const std::complex<double> turn = std::polar(1.0, 2 * std::numbers::pi * hz * h / kBeatRate);
    std::complex<double> phasor = 1.0;
    for (std::size_t i = 0; i < s.size(); ++i, phasor *= turn) {
      s[i] += static_cast<float>(phasor.imag() / h);
    }
  }
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = i / kBeatRate;
    s[i] *= gain * static_cast<float>(std::min({1.0, t / attack, (seconds - t) / (0.2 * seconds)}));
  }
  return s;
}

// A soft chord held under the whole track, a new one every four bars.
void addPad(Track& t, double bpm, float gain) {
  const double bar = 4 * 60.0 / bpm;
  const double roots[] = {220.0, 174.6, 261.6, 196.0};
  int n = 0;
  for (double at = 0.0; at < t.left.size() / kBeatRate; at += 4 * bar, ++n) {
    for (double ratio : {1.0, 1.2, 1.5}) {
      t.add(at, note(roots[n % 4] * ratio, 4 * bar + 0.3, 0.3, gain, 3));
    }
  }
}

// Where each of the grid's beats falls from the nearest of the true ones
// (`firstBeat` + n beats of `bpm`), in beats: the largest distance.
double worstBeatOffset(const BeatTracker& tracker, double bpm, double firstBeat) {
  const double period = 60.0 / bpm;
  double worst = 0.0;
  for (int i = tracker.firstBeatEntry(); i < tracker.beatCount(); i += 2) {
    const double at = (tracker.beat(i).frame / kBeatRate - firstBeat) / period;
    worst = std::max(worst, std::fabs(at - std::round(at)));
  }
  return worst;
}

// Dance patterns whose beats a DJ hears in the kick, whatever else falls
// between them, and music without a kick whose beats lie in its notes: the
// grid lies within a tenth of a beat of those beats. The patterns start on
// a kick at kFirstKick.
enum class Pattern {
  FourOnTheFloor,  // a kick every beat, a hat on each off-beat
  Swung,           // the same, the hat two thirds of the way to the next kick
  Backbeat,        // kicks on 1 and 3, snares on 2 and 4, hats off the beat
  Broken,          // kicks on 1, the last sixteenth of 2 and the middle of 3
  Strings,         // a bowed line, a new note every beat, no percussion
  PadAndBass,      // a pad and a plucked bass note every beat
};

struct Groove {
  const char* name;
  Pattern pattern;
  double bpm;
  double hatToKick = 0.0;  // the hats' peak over the kick's
};

constexpr double kFirstKick = 0.016;

Track groove(const Groove& g, double seconds) {
  if (g.pattern == Pattern::Strings) return legatoStrings(g.bpm, seconds);
  Track t(seconds);
  const double beat = 60.0 / g.bpm;
  const auto k = kick();
  const float kickPeak = peakOf(k);
  const auto h = hat(static_cast<float>(g.hatToKick) * kickPeak, 4);
  const auto snare = noiseBurst(0.12, 0.04, kickPeak, 5);
  const double bassLine[] = {55.0, 55.0, 65.4, 49.0};
  int n = 0;
  for (double at = kFirstKick; at < seconds; at += beat, ++n) {
    switch (g.pattern) {
      case Pattern::FourOnTheFloor:
        t.add(at, k);
        if (g.hatToKick > 0.0) t.add(at + beat / 2, h);
        break;
      case Pattern::Swung:
        t.add(at, k);
        t.add(at + beat * 2 / 3, h);
        break;
      case Pattern::Backbeat:
        t.add(at, n % 2 == 0 ? k : snare);
        t.add(at + beat / 2, h);
        break;
      case Pattern::Broken:
        if (n % 4 == 0) t.add(at, k);
        if (n % 4 == 1) t.add(at + beat * 3 / 4, k);
        if (n % 4 == 2) t.add(at + beat / 2, k);
        if (n % 2 == 1) t.add(at, snare);
        t.add(at + beat / 2, h);
        t.add(at + beat / 4, h, 0.5f);
        t.add(at + beat * 3 / 4, h, 0.5f);
        break;
      case Pattern::PadAndBass:
        t.add(at, note(bassLine[(n / 4) % 4], 0.8 * beat, 0.005, 0.3f, 8));
        break;
      case Pattern::Strings:
        break;
    }
  }
  if (g.pattern != Pattern::Broken && g.pattern != Pattern::Backbeat) {
    addPad(t, g.bpm, g.pattern == Pattern::PadAndBass ? 0.06f : 0.03f);
  }
  return t;
}

class BeatTrackerGrooves : public testing::TestWithParam<Groove> {};

TEST_P(BeatTrackerGrooves, GridLiesOnTheKicks) {
  const Groove g = GetParam();
  BeatTracker tracker(kBeatRate, 2);
  feed(tracker, groove(g, 30.0));
  ASSERT_TRUE(tracker.analyse());
  EXPECT_NEAR(tracker.bpm(), g.bpm, 0.002 * g.bpm);
  // A bowed note is heard halfway up its swell (a fifth of a beat long).
  const double first = g.pattern == Pattern::Strings ? 0.25 + 0.1 * 60.0 / g.bpm : kFirstKick;
  EXPECT_LT(worstBeatOffset(tracker, g.bpm, first), 0.1)
      << "first beat at " << tracker.beat(tracker.firstBeatEntry()).frame / kBeatRate << " s";
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BeatTrackerGrooves,
    testing::Values(Groove{"kick90", Pattern::FourOnTheFloor, 90},
                    Groove{"kick90hatHalf", Pattern::FourOnTheFloor, 90, 0.5},
                    Groove{"kick90hatSame", Pattern::FourOnTheFloor, 90, 1.0},
                    Groove{"kick90hatLouder", Pattern::FourOnTheFloor, 90, 1.5},
                    Groove{"kick122hatQuarter", Pattern::FourOnTheFloor, 122, 0.25},
                    Groove{"kick122hatHalf", Pattern::FourOnTheFloor, 122, 0.5},
                    Groove{"kick124", Pattern::FourOnTheFloor, 124},
                    Groove{"kick124hatHalf", Pattern::FourOnTheFloor, 124, 0.5},
                    Groove{"kick124hatSame", Pattern::FourOnTheFloor, 124, 1.0},
                    Groove{"kick124hatLouder", Pattern::FourOnTheFloor, 124, 1.5},
                    Groove{"kick128hatHalf", Pattern::FourOnTheFloor, 128, 0.5},
                    Groove{"kick140hatSame", Pattern::FourOnTheFloor, 140, 1.0},
                    Groove{"kick175", Pattern::FourOnTheFloor, 175},
                    Groove{"kick175hatHalf", Pattern::FourOnTheFloor, 175, 0.5},
                    Groove{"kick175hatSame", Pattern::FourOnTheFloor, 175, 1.0},
                    Groove{"kick175hatLouder", Pattern::FourOnTheFloor, 175, 1.5},
                    Groove{"swung124", Pattern::Swung, 124, 1.0},
                    Groove{"swung100hatLouder", Pattern::Swung, 100, 1.5},
                    Groove{"backbeat100", Pattern::Backbeat, 100, 1.0},
                    Groove{"backbeat128", Pattern::Backbeat, 128, 1.0},
                    Groove{"broken128", Pattern::Broken, 128, 1.0},
                    Groove{"strings112", Pattern::Strings, 112},
                    Groove{"padAndBass120", Pattern::PadAndBass, 120}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dj::dsp
