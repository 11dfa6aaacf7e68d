/*
 * Turns a SongSpec into audio, lists the specs the tests use, and scores a found key against the
 * true one. renderSong makes an empty mix and a seeded set of instruments, then either hands over
 * to renderPulseless or lays ambient pads and walks the song bar by bar. The instruments return
 * mono sounds, the mix adds them at a time in seconds, and the level is set once at the end, so
 * the gains along the way are only relative. Chords, riff and drum patterns follow from the key,
 * style, harmony and seed. The noise, the jitter and the pad lengths draw from one random
 * generator, so the order of the calls is part of what a seed sounds like.
 */
#include "tests/support/musiccorpus.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace dj::test {

namespace {

using Style = SongSpec::Style;
using Harmony = SongSpec::Harmony;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Note 69 is 440 Hz and twelve semitones double the frequency, so note 57 gives 220 Hz.
double midiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Pitch class (0 = C) of a key's tonic, and whether it is minor.
int tonicPitchClass(int key) { return (key % 12 + 9) % 12; }
// Minor keys repeat the majors' tonics twelve places up: keys 0 and 12 both give pitch class 9
// (A), and key 3 gives 0 (C).
bool isMinor(int key) { return key >= 12; }

// A stereo mix with a pan per sound.
class Mix {
 public:
  // Both channels start silent. The length is cut down to whole frames and stays fixed, so add()
  // drops whatever runs past it.
  Mix(int rate, double seconds)
      : m_rate(rate), m_left(std::size_t(seconds * rate)), m_right(m_left.size()) {}

  int rate() const { return m_rate; }
  std::size_t frames() const { return m_left.size(); }

  // Adds `sound` (mono) at `at` seconds, panned (-1 left .. 1 right).
  void add(double at, const std::vector<float>& sound, double gain, double pan = 0.0) {
    // Rounded to the nearest frame. The start can be negative when jitter pulls a hit ahead of a
    // song whose first beat is at 0.
    const long start = std::lround(at * m_rate);
    // Equal-power panning: the squares of l and r sum to the gain squared, so a sound keeps its
    // loudness wherever it sits. Pan 0 gives each side about 0.71 of the gain, pan 0.3 about 0.59
    // left and 0.81 right. Outside -1 to 1 a root would be taken of a negative number.
    const double l = gain * std::sqrt(0.5 * (1.0 - pan));
    const double r = gain * std::sqrt(0.5 * (1.0 + pan));
    for (std::size_t i = 0; i < sound.size(); ++i) {
      // A frame index from here on; it hides the parameter of the same name, which is in seconds.
      const long at = start + long(i);
      if (at < 0) continue;
      if (std::size_t(at) >= m_left.size()) break;
      m_left[at] += float(l * sound[i]);
      m_right[at] += float(r * sound[i]);
    }
  }

  std::vector<float> interleaved(int channels) const {
    // The tiny floor keeps the division below defined for a silent mix, which then stays silent.
    float peak = 1e-9f;
    for (std::size_t i = 0; i < m_left.size(); ++i) {
      peak = std::max({peak, std::fabs(m_left[i]), std::fabs(m_right[i])});
    }
    // One scale for both sides, taken from the louder, so the panning survives.
    const float scale = 0.9f / peak;
    std::vector<float> out(m_left.size() * channels);
    for (std::size_t i = 0; i < m_left.size(); ++i) {
      if (channels == 1) {
        // The peak was measured per side before this average, so a mono result can peak below 0.9
        // when the sides differ.
        out[i] = 0.5f * (m_left[i] + m_right[i]) * scale;
      } else {
        out[i * channels] = m_left[i] * scale;
        out[i * channels + 1] = m_right[i] * scale;
        for (int c = 2; c < channels; ++c) out[i * channels + c] = 0.0f;
      }
    }
    return out;
  }

 private:
  int m_rate;
  // m_left must be declared before m_right: members are initialised in this order, and the right
  // side takes its size from the left.
  std::vector<float> m_left, m_right;
};

// The instruments; every sound is mono and starts at its onset.
class Kit {
 public:
  Kit(int rate, unsigned seed) : m_rate(rate), m_random(seed) {}

  std::vector<float> kick(double pitch = 1.0) {
    std::vector<float> s(samples(0.35));
    double phase = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const double t = double(i) / m_rate;
      // The pitch falls from 158 Hz towards 48 Hz with a 35 ms time constant. The phase is summed
      // step by step because the frequency changes with each sample; multiplying the current
      // frequency by t would bend the sweep.
      phase += kTwoPi * pitch * (48.0 + 110.0 * std::exp(-t / 0.035)) / m_rate;
      // Noise in the first 3 ms only gives the hit a sharp onset. Later samples draw no random
      // number, so the draws a kick uses up depend on the sample rate.
      const double click = t < 0.003 ? 0.3 * uniform() : 0.0;
      s[i] = float(std::exp(-t / 0.16) * std::sin(phase) + click);
    }
    return s;
  }

  std::vector<float> snare() {
    std::vector<float> s(samples(0.25));
    double last = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const double t = double(i) / m_rate;
      const double n = uniform();
      // Taking away 0.6 of the previous value leaves a gain of 0.4 at the lowest frequencies and
      // 1.6 at the highest.
      const double bright = n - 0.6 * last;  // tilted towards the highs
      last = n;
      s[i] = float(0.45 * std::exp(-t / 0.05) * std::sin(kTwoPi * 185.0 * t) +
                   0.55 * std::exp(-t / 0.07) * bright);
    }
    return s;
  }

  std::vector<float> clap() {
    std::vector<float> s(samples(0.25));
    double last = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const double t = double(i) / m_rate;
      double env = std::exp(-std::max(0.0, t - 0.02) / 0.06);
      for (double b : {0.0, 0.009}) {
        if (t >= b && t < b + 0.008) env = std::max(env, std::exp(-(t - b) / 0.004));
      }
      const double n = uniform();
      // The same tilt as the snare's but stronger: 0.2 at the lowest frequencies, 1.8 at the
      // highest.
      s[i] = float(env * (n - 0.8 * last));
      last = n;
    }
    return s;
  }

  // Noise with its lows taken out twice; `decay` sets closed or open.
  std::vector<float> hat(double decay) {
    // Six time constants take the sound down to about 0.25 % before it is cut: 0.12 s for a decay
    // of 0.02. A decay of 0.12 would need 0.72 s and stops at the 0.5 s cap.
    std::vector<float> s(samples(std::min(0.5, decay * 6.0)));
    double a = 0.0, b = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const double t = double(i) / m_rate;
      const double n = uniform();
      // Two differences in a row; a constant input gives zero. Both must be worked out before a
      // and b take the new values.
      const double d1 = n - a;
      const double d2 = d1 - b;
      a = n, b = d1;
      s[i] = float(0.5 * std::exp(-t / decay) * d2);
    }
    return s;
  }

  // A plucked or held note with a few harmonics.
  std::vector<float> note(double midi, double seconds, double attack, double decay,
                          int harmonics) {
    // The release is added after the asked length, so a note sounds 20 ms longer than `seconds`.
    // This also keeps the subtraction for `end` from going below zero.
    std::vector<float> s(samples(seconds + 0.02));
    const double hz = midiHz(midi);
    const std::size_t release = samples(0.02);
    const std::size_t end = s.size() - release;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const double t = double(i) / m_rate;
      double v = 0.0;
      for (int h = 1; h <= harmonics; ++h) {
        // Partials near half the sample rate are left out, as those above it would fold back as
        // false pitches. Higher ones lie further up still, hence the break.
        if (hz * h > 0.45 * m_rate) break;
        v += std::sin(kTwoPi * hz * h * t) / h;
      }
      double env = std::min(1.0, t / attack) * std::exp(-t / decay);
      // A straight fade over the last 20 ms, so that a note still ringing does not end in a click.
      if (i >= end) env *= 1.0 - double(i - end) / double(release);
      s[i] = float(env * v);
    }
    return s;
  }

  std::vector<float> noise(double seconds) {
    std::vector<float> s(samples(seconds));
    for (auto& v : s) v = float(uniform());
    return s;
  }

  double uniform() { return m_uniform(m_random); }
  double jitter(double amount) { return amount * uniform(); }

 private:
  std::size_t samples(double seconds) const { return std::size_t(seconds * m_rate); }

  int m_rate;
  std::mt19937 m_random;
  // The standard fixes the numbers mt19937 yields but not how this distribution maps them, so a
  // seed may render differently with another standard library.
  std::uniform_real_distribution<double> m_uniform{-1.0, 1.0};
};

// A drum pattern: one bar of sixteenths per part, 'X' accented, 'x' normal,
// 'g' ghost, '.' rest.
struct Pattern {
  // renderSong indexes the strings from 0 to 15 without a length check, so a style that is played
  // needs exactly sixteen characters in each part. Index 4 is the second beat.
  const char* kick;
  const char* snare;
  const char* clap;
  const char* closedHat;
  const char* openHat;
  // Any character but '.' starts a note; accents make no difference here.
  const char* bass;  // when the bass plays (sixteenths)
  double swing;      // where the second eighth of a beat falls (0.5 straight)
};

// Only the remainders of `variant` matter: odd or even picks between two patterns in some styles,
// and hip-hop also takes its swing from it.
Pattern patternFor(Style style, int variant) {
  switch (style) {
    case Style::House:
      return {"X...X...X...X...", "................", "....x.......x...",
              variant % 2 ? "x.x.x.x.x.x.x.x." : "gxgxgxgxgxgxgxgx", "..x...x...x...x.",
              "..x...x...x...x.", 0.5};
    case Style::Techno:
      return {"X...X...X...X...", "................", variant % 2 ? "....x.......x..." : "................",
              "gxgxgxgxgxgxgxgx", "..g...g...g...g.", ".xxx.xxx.xxx.xxx", 0.5};
    case Style::DrumAndBass:
      return {variant % 2 ? "X.........X....." : "X.........X..x..", "....X.......X...",
              "................", "x.x.x.x.x.x.x.x.", "................", "x.........x.....", 0.5};
    case Style::Breakbeat:
      return {"X.x.......Xx....", "....X..g.g..X..g", "................",
              "x.x.x.x.x.x.x.x.", "................", "x.x.......x.....", 0.5};
    case Style::HipHop:
      // The swing is 0.62, 0.64 or 0.66; variant 3 comes round to 0.62 again.
      return {variant % 2 ? "X......x.xX....." : "X.....x...X..x..", "....X.......X...",
              "................", "x.x.x.x.x.x.x.x.", "................", "x.....x...x.....",
              0.62 + 0.02 * (variant % 3)};
    case Style::Pop:
      return {variant % 2 ? "X.......X.x....." : "X.......X.......", "....X.......X...",
              "................", "x.x.x.x.x.x.x.x.", "................", "x.......x.x.....", 0.5};
    case Style::Rock:
      return {"X.....x.X.......", "....X.......X...", "................", "xxxxxxxxxxxxxxxx",
              "................", "x.x.x.x.x.x.x.x.", 0.5};
    case Style::HalfTime:
      return {"X.........x.....", "........X.......", "................",
              "x.x.x.x.x.x.x.x.", "......g.......g.", "x.........x.....", 0.5};
    default:
      // The styles without a pulse end here. The corpus gives them 0 BPM, so renderSong returns
      // before it asks for a pattern.
      return {"", "", "", "", "", "", 0.5};
  }
}

// Chords as scale degrees (0 = tonic) of the key's scale, four bars long.
std::vector<int> progressionFor(const SongSpec& song) {
  switch (song.harmony) {
    case Harmony::DorianLoop:
    case Harmony::MixolydianLoop:
      return {0, 0, 3, 6};  // placeholder, handled as explicit chords
    case Harmony::PedalRiff:
      return {0, 0, 0, 0};
    case Harmony::Progression:
      break;
  }
  // Each starts on the tonic chord and comes back to it, as songs that
  // stay in one key do (a loop such as vi - IV - I - V is as much in the
  // relative key and has no single true key).
  const int variant = int(song.seed % 3);
  // A seed of 11 gives variant 2, so in A minor the bars run A minor, G, F, E minor.
  if (isMinor(song.key)) {
    static const std::vector<int> minors[3] = {{0, 0, 5, 6}, {0, 3, 0, 4}, {0, 6, 5, 4}};
    return minors[variant];
  }
  static const std::vector<int> majors[3] = {{0, 4, 5, 3}, {0, 3, 4, 0}, {0, 0, 3, 4}};
  return majors[variant];
}

// Semitones above the tonic of the scale's degrees (natural minor or major).
int degreeSemitones(bool minor, int degree) {
  static const int major[7] = {0, 2, 4, 5, 7, 9, 11};
  static const int minorScale[7] = {0, 2, 3, 5, 7, 8, 10};
  // Callers pass 0 to 10, the top being the fifth of a chord on degree 6 (6 + 4). Degree 8 in
  // minor gives 12 + 2 = 14 semitones.
  const int octave = degree / 7;
  const int d = ((degree % 7) + 7) % 7;
  return 12 * octave + (minor ? minorScale[d] : major[d]);
}

// The chord of bar `bar`: MIDI notes around middle C, root first.
std::vector<int> chordOfBar(const SongSpec& song, int bar) {
  const int tonic = 48 + tonicPitchClass(song.key);  // C3 .. B3
  const bool minor = isMinor(song.key);
  if (song.harmony == Harmony::DorianLoop) {
    // i (minor triad) then IV (major triad on the fourth: the raised sixth).
    if (bar % 2 == 0) return {tonic, tonic + 3, tonic + 7, tonic + 12};
    return {tonic + 5, tonic + 9, tonic + 12, tonic + 17};
  }
  if (song.harmony == Harmony::MixolydianLoop) {
    // I then bVII.
    if (bar % 2 == 0) return {tonic, tonic + 4, tonic + 7, tonic + 12};
    // The root lies below the tonic rather than ten semitones above, which keeps the two chords
    // close together.
    return {tonic - 2, tonic + 2, tonic + 5, tonic + 10};
  }
  const std::vector<int> degrees = progressionFor(song);
  // `bar` counts from 0 and the four chords repeat from bar 4.
  const int degree = degrees[bar % degrees.size()];
  std::vector<int> notes;
  // Every other scale degree makes a triad. In D minor (tonic 50) degree 4 gives 57, 60, 64; with
  // an even seed the middle note becomes 61, which turns A minor into A major.
  for (int k : {0, 2, 4}) notes.push_back(tonic + degreeSemitones(minor, degree + k));
  // The dominant of a minor key takes the leading note (harmonic minor) in
  // every second song.
  if (minor && degree == 4 && song.seed % 2 == 0) notes[1] += 1;
  // The doubled root makes four notes, as in the loops above. The root must stay in front, since
  // the bass reads it from there.
  notes.push_back(notes.front() + 12);
  return notes;
}

// A riff in the key: scale notes on the sixteenths of a bar.
std::vector<int> riffNotes(const SongSpec& song) {
  const bool minor = isMinor(song.key);
  const int tonic = 60 + tonicPitchClass(song.key);
  // Eight scale degrees, one for each eighth of a bar. In A minor they come out as 69, 72, 76, 72,
  // 74, 72, 71, 69.
  static const int steps[8] = {0, 2, 4, 2, 3, 2, 1, 0};
  std::vector<int> notes;
  for (int s : steps) notes.push_back(tonic + degreeSemitones(minor, s));
  return notes;
}

// Times within a bar, in seconds. The beats stay on the even grid whatever the swing, so swing
// does not alter the tempo; only the sixteenths between them move.
struct Timing {
  double bar;
  double sixteenth;
  double swing;
  // Seconds from the bar's start of sixteenth `i`.
  double at(int i) const {
    const int beat = i / 4;
    const int within = i % 4;
    const double b = bar / 4.0;
    static const double straight[4] = {0.0, 0.25, 0.5, 0.75};
    double f = straight[within];
    if (within == 2) f = swing;
    // The odd sixteenths sit halfway between their neighbours. With a swing of 0.62 a beat falls
    // at 0, 0.31, 0.62 and 0.81; with 0.5 this equals the straight table.
    if (within == 1) f = swing / 2.0;
    if (within == 3) f = swing + (1.0 - swing) / 2.0;
    return beat * b + f * b;
  }
};

void addPads(Mix& mix, Kit& kit, const std::vector<int>& chord, double at, double seconds,
             double attack, double gain) {
  for (std::size_t n = 0; n < chord.size(); ++n) {
    // An octave above the chord, with a decay so long (8 s) that the pad is nearly steady. Notes
    // alternate between left and right.
    const auto sound = kit.note(chord[n] + 12, seconds, attack, 8.0, 4);
    mix.add(at, sound, gain, n % 2 ? 0.3 : -0.3);
  }
}

void renderPulseless(const SongSpec& song, Mix& mix, Kit& kit) {
  const int rate = mix.rate();
  if (song.style == Style::Tone) {
    std::vector<float> s(mix.frames());
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = float(std::sin(kTwoPi * 440.0 * i / rate));
    mix.add(0.0, s, 0.5);
  } else if (song.style == Style::Noise) {
    // Two separate calls give two different noises, so the sides are not copies of each other.
    mix.add(0.0, kit.noise(song.seconds), 0.3, -0.2);
    mix.add(0.0, kit.noise(song.seconds), 0.3, 0.2);
  } else {
    // Pads that change at irregular times, each fading in slowly.
    double at = 0.0;
    int bar = 0;
    while (at < song.seconds) {
      // Between 3.1 and 4.8 s, drawn anew for each pad so that no regular period arises. The extra
      // second lets a pad overlap the 0.8 s fade-in of the next.
      const double length = 3.1 + 1.7 * (0.5 + 0.5 * kit.uniform());
      addPads(mix, kit, chordOfBar(song, bar++), at, length + 1.0, 0.8, 0.12);
      at += length;
    }
  }
}

}  // namespace

std::vector<float> renderSong(const SongSpec& song, int rate, int channels) {
  Mix mix(rate, song.seconds);
  // Seeding here makes a render repeatable: the same spec, rate and channel count give the same
  // samples.
  Kit kit(rate, song.seed);
  if (!song.hasPulse()) {
    renderPulseless(song, mix, kit);
    return mix.interleaved(channels);
  }

  if (song.ambientIntro > 0.0) {
    double at = 0.0;
    int chord = 0;
    // A rest shorter than half a second gets no pad of its own; the previous one rings on over it.
    while (at < song.ambientIntro - 0.5) {
      // The minimum ends the last step at the intro's end at the latest, though its pad still
      // sounds up to 0.8 s longer.
      const double length = std::min(song.ambientIntro - at, 2.3 + 1.9 * (0.5 + 0.5 * kit.uniform()));
      addPads(mix, kit, chordOfBar(song, chord++), at, length + 0.8, 0.7, 0.1);
      at += length;
    }
  }

  const int variant = int(song.seed % 5);
  const Pattern p = patternFor(song.style, variant);
  // At 120 BPM a bar lasts 2 s and a sixteenth 0.125 s.
  const Timing timing{4.0 * 60.0 / song.bpm, 60.0 / song.bpm / 4.0, p.swing};
  // Each drum is rendered once and reused, so its hits differ only in time and gain. These calls
  // share the generator: swapping them changes the noise in every drum after the swap.
  const auto kick = kit.kick(song.style == Style::Techno ? 0.9 : 1.0);
  const auto kick2 = kit.kick(1.05);
  const auto snare = kit.snare();
  const auto clap = kit.clap();
  const auto closed = kit.hat(0.02);
  const auto closed2 = kit.hat(0.025);
  const auto open = kit.hat(0.12);
  const auto riff = riffNotes(song);
  const bool drivingBass = song.style == Style::Techno || song.style == Style::House;
  const double level[3] = {0.45, 0.8, 1.0};  // g, x, X
  // Anything other than 'X' or 'x' counts as a ghost, so rests must be sorted out before the call.
  auto velocity = [&](char c) { return c == 'X' ? level[2] : c == 'x' ? level[1] : level[0]; };

  // An upper bound that the check in the loop trims. With 31 s, a first beat at 15 s and 2 s bars
  // this gives 9; the ninth would start at 31 s, so eight are played.
  const int bars = int((song.seconds - song.firstBeat) / timing.bar) + 1;
  // The breakdown follows eight bars of full beat: bars 8 to 15 for eight breakdown bars and no
  // sparse intro.
  const int breakdownStart = song.breakdownBars > 0 ? song.sparseIntroBars + 8 : -1;
  for (int bar = 0; bar < bars; ++bar) {
    const double start = song.firstBeat + bar * timing.bar;
    if (start >= song.seconds) break;
    // Chords return four bars before the sparse part ends: with eight sparse bars they enter at
    // bar 4, while bass and snare wait for bar 8.
    const bool sparse = bar < song.sparseIntroBars;
    const bool breakdown =
        breakdownStart >= 0 && bar >= breakdownStart && bar < breakdownStart + song.breakdownBars;
    const std::vector<int> chord = chordOfBar(song, bar);

    // Chords: held for the bar (stabs on the off-beats in house).
    if (!sparse || bar >= song.sparseIntroBars - 4) {
      if (song.style == Style::House && !breakdown) {
        for (int s : {2, 6, 10, 14}) {
          for (std::size_t n = 0; n < chord.size(); ++n) {
            mix.add(start + timing.at(s), kit.note(chord[n] + 12, timing.sixteenth * 1.5, 0.004, 0.2, 5),
                    0.05, n % 2 ? 0.4 : -0.4);
          }
        }
      } else if (song.harmony != Harmony::PedalRiff || breakdown) {
        // With a riff the pads sound only in the breakdown. There they fade in over 0.3 s, so the
        // chord changes make no sharp onsets.
        addPads(mix, kit, chord, start, timing.bar, breakdown ? 0.3 : 0.02, 0.06);
      }
    }
    // Skips riff, bass and drums. The bar still counts, so the beat comes back on the same grid.
    if (breakdown) continue;

    // Riff over the pedal bass: a pluck on every second sixteenth.
    if (song.harmony == Harmony::PedalRiff && !sparse) {
      for (int s = 0; s < 16; s += 2) {
        // Adding the bar number starts the riff one note later in each bar; it comes round after
        // eight bars.
        mix.add(start + timing.at(s), kit.note(riff[(s / 2 + bar) % riff.size()], timing.sixteenth * 1.8, 0.003, 0.15, 6),
                0.09, 0.2);
      }
    }

    // Bass: the chord's root (the tonic for a pedal), low.
    if (!sparse) {
      const int root = (song.harmony == Harmony::PedalRiff ? 36 + tonicPitchClass(song.key)
                                                            : chord.front() - 12);
      for (int s = 0; s < 16; ++s) {
        if (p.bass[s] == '.') continue;
        // A note lasts until the next one or the bar's end: "x.........x....." gives 10 and 6
        // sixteenths. The factor 0.9 below leaves a gap before the next onset. A driving bass
        // ignores this length and stays short.
        int length = 1;
        while (s + length < 16 && p.bass[s + length] == '.') ++length;
        const double seconds = drivingBass ? timing.sixteenth * 0.9 : timing.sixteenth * length * 0.9;
        // Techno lifts the last sixteenth of each beat by an octave.
        const int octave = (song.style == Style::Techno && s % 4 == 3) ? 12 : 0;
        // No jitter here: the bass falls exactly on the grid.
        mix.add(start + timing.at(s), kit.note(root + octave, seconds, 0.004, 0.4, 3), 0.22);
      }
    }

    // Drums, slightly loose in time.
    for (int s = 0; s < 16; ++s) {
      const double at = start + timing.at(s);
      // Up to 2 ms either way, shared by the kick, snare, clap and open hat of a step so that they
      // stay together. It is drawn for rests too.
      const double loose = kit.jitter(0.002);
      // Pop songs drop the kick as well in the sparse bars, which leaves the closed hats and,
      // towards the end, the chords.
      if (p.kick[s] != '.' && (!sparse || song.style != Style::Pop)) {
        // The plain kick falls on beats 1 and 3, the slightly higher one everywhere else.
        mix.add(at + loose, s % 8 == 0 ? kick : kick2, 0.9 * velocity(p.kick[s]));
      }
      if (!sparse && p.snare[s] != '.') mix.add(at + loose, snare, 0.55 * velocity(p.snare[s]), 0.1);
      if (!sparse && p.clap[s] != '.') mix.add(at + loose, clap, 0.5 * velocity(p.clap[s]), -0.1);
      if (p.closedHat[s] != '.') {
        // The closed hat has its own jitter, up to 3 ms, drawn only when it plays, so editing a
        // hat pattern shifts every later draw.
        mix.add(at + kit.jitter(0.003), s % 2 ? closed2 : closed, 0.3 * velocity(p.closedHat[s]), 0.35);
      }
      if (!sparse && p.openHat[s] != '.') mix.add(at + loose, open, 0.22 * velocity(p.openHat[s]), -0.3);
    }
  }
  return mix.interleaved(channels);
}

// The rows fill SongSpec by position, so they must follow the order of its fields. The seed also
// selects progression, pattern and leading note, so changing one changes the music. The ambient
// intro does not move the first beat: the two values have to be set to match.
std::vector<SongSpec> tempoCorpus() {
  using S = Style;
  using H = Harmony;
  // name, style, bpm, key, harmony, seconds, first beat, sparse intro bars,
  // ambient intro, breakdown bars, seed
  std::vector<SongSpec> songs = {
      {"house-120", S::House, 120.0, 12, H::Progression, 34.0, 0.12, 0, 0.0, 0, 11},
      {"house-124", S::House, 124.0, 3, H::Progression, 32.0, 0.40, 0, 0.0, 0, 12},
      {"house-126-intro", S::House, 126.0, 20, H::Progression, 38.0, 0.05, 8, 0.0, 0, 13},
      {"house-128", S::House, 128.0, 17, H::Progression, 32.0, 0.26, 0, 0.0, 4, 14},
      {"techno-130-riff", S::Techno, 130.0, 20, H::PedalRiff, 33.0, 0.31, 0, 0.0, 0, 15},
      {"techno-132-riff", S::Techno, 132.0, 13, H::PedalRiff, 36.0, 0.0, 8, 0.0, 0, 16},
      {"dnb-165", S::DrumAndBass, 165.0, 22, H::Progression, 32.0, 0.21, 0, 0.0, 0, 17},
      {"dnb-170", S::DrumAndBass, 170.0, 15, H::PedalRiff, 31.0, 0.08, 0, 0.0, 0, 18},
      {"dnb-174", S::DrumAndBass, 174.0, 12, H::Progression, 35.0, 0.33, 0, 0.0, 8, 19},
      {"dnb-178-ambient", S::DrumAndBass, 178.0, 18, H::DorianLoop, 38.0, 12.40, 0, 12.0, 0, 20},
      {"breaks-168", S::Breakbeat, 168.0, 16, H::Progression, 32.0, 0.17, 0, 0.0, 0, 21},
      {"breaks-175", S::Breakbeat, 175.0, 4, H::MixolydianLoop, 33.0, 0.45, 0, 0.0, 0, 22},
      {"hiphop-85", S::HipHop, 85.0, 14, H::Progression, 36.0, 0.22, 0, 0.0, 0, 23},
      {"hiphop-88", S::HipHop, 88.0, 23, H::DorianLoop, 34.0, 0.6, 0, 0.0, 0, 24},
      {"hiphop-92", S::HipHop, 92.0, 8, H::Progression, 35.0, 0.1, 0, 0.0, 0, 25},
      {"hiphop-95", S::HipHop, 95.0, 19, H::PedalRiff, 33.0, 0.37, 0, 0.0, 0, 26},
      {"pop-100", S::Pop, 100.0, 3, H::Progression, 34.0, 0.15, 0, 0.0, 0, 27},
      {"pop-108-intro", S::Pop, 108.0, 10, H::Progression, 40.0, 0.5, 8, 0.0, 0, 28},
      {"pop-116", S::Pop, 116.0, 21, H::Progression, 32.0, 0.02, 0, 0.0, 4, 29},
      {"pop-125-ambient", S::Pop, 125.0, 7, H::MixolydianLoop, 40.0, 10.3, 0, 10.0, 0, 30},
      {"rock-96", S::Rock, 96.0, 7, H::Progression, 35.0, 0.28, 0, 0.0, 0, 31},
      {"rock-122", S::Rock, 122.0, 19, H::Progression, 32.0, 0.09, 0, 0.0, 0, 32},
      {"halftime-140", S::HalfTime, 140.0, 17, H::Progression, 34.0, 0.19, 0, 0.0, 0, 33},
      {"halftime-150", S::HalfTime, 150.0, 13, H::PedalRiff, 33.0, 0.42, 0, 0.0, 0, 34},
      {"house-150-ambient", S::House, 150.0, 5, H::Progression, 36.0, 14.1, 0, 14.0, 0, 35},
      {"techno-128-break", S::Techno, 128.0, 1, H::Progression, 38.0, 0.11, 0, 0.0, 8, 36},
      // Free-time pads, then only eight bars of beat.
      {"pop-120-8bars", S::Pop, 120.0, 15, H::Progression, 31.0, 15.0, 0, 15.0, 0, 37},
  };
  return songs;
}

// The 0 BPM is what sends these to renderPulseless. Tone and noise have key -1, for which
// mirexKeyScore gives 0 whatever was found.
std::vector<SongSpec> pulselessCorpus() {
  using S = Style;
  return {
      {"tone", S::Tone, 0.0, -1, Harmony::Progression, 30.0, 0.0, 0, 0.0, 0, 41},
      {"noise", S::Noise, 0.0, -1, Harmony::Progression, 30.0, 0.0, 0, 0.0, 0, 42},
      {"ambient-pad", S::Ambient, 0.0, 12, Harmony::Progression, 30.0, 0.0, 0, 0.0, 0, 43},
  };
}

double mirexKeyScore(int truth, int found) {
  // Two missing keys (-1 and -1) also score 0, as this comes before the test for equality.
  if (truth < 0 || truth > 23 || found < 0 || found > 23) return 0.0;
  if (truth == found) return 1.0;
  const bool minorT = truth >= 12, minorF = found >= 12;
  const int tonicT = truth % 12, tonicF = found % 12;
  // Semitones from the true tonic up to the found one, 0 to 11; the added 12 keeps the remainder
  // from going negative. From 10 to 0 it gives 2.
  const int up = (tonicF - tonicT + 12) % 12;
  // Seven up is the fifth above, five up the fifth below.
  if (minorT == minorF && (up == 7 || up == 5)) return 0.5;
  // Relative: a minor key's major relative is three semitones up.
  if (minorT && !minorF && up == 3) return 0.3;
  // The same relation from the other side: truth 3 (C major) and found 12 (A minor) give 0 - 3 +
  // 12 = 9.
  if (!minorT && minorF && up == 9) return 0.3;
  if (minorT != minorF && up == 0) return 0.2;
  return 0.0;
}

}  // namespace dj::test
