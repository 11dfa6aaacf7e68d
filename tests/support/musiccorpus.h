#pragma once

#include <string>
#include <vector>

namespace dj::test {

// Songs for the analysis's accuracy tests, synthesised at test time from a
// seed: drums, a bass line and chords (or a riff) in a known key, on a grid
// of exactly known tempo. The styles differ in where the onsets fall, which
// is what trips a tempo estimator: off-beat and sixteenth hats, syncopated
// kicks, swing, half-time feels, sparse intros and tempo-less ambient parts.
//
// Keys use the program's numbering: 0 to 11 the major keys from A upward in
// semitones, 12 to 23 the minor keys from a upward; -1 for none.
struct SongSpec {
  enum class Style {
    House,      // four on the floor, off-beat open hats, sixteenth hats
    Techno,     // four on the floor, rolling sixteenth bass, riff
    DrumAndBass,  // two-step: kick on 1 and the and of 3, snares on 2 and 4
    Breakbeat,  // chopped break: syncopated kicks, ghost snares
    HipHop,     // swung eighths, lazy kicks
    Pop,        // kick 1 and 3, snare 2 and 4, straight eighth hats
    Rock,       // driving eighths on the hats, power chords
    HalfTime,   // snare on 3 only, hats on the eighths of the tempo
    Ambient,    // pads only: no pulse at all
    Tone,       // one sine: no pulse
    Noise,      // steady noise: no pulse
  };
  enum class Harmony {
    Progression,  // a four-chord progression in the key
    PedalRiff,    // a riff in the key over a pedal bass on the tonic
    DorianLoop,   // i - IV in a minor key (dorian colour)
    MixolydianLoop,  // I - bVII in a major key
  };

  std::string name;
  Style style = Style::Pop;
  double bpm = 120.0;   // 0 for a song without a pulse
  int key = 3;          // the program's key index
  Harmony harmony = Harmony::Progression;
  double seconds = 32.0;
  double firstBeat = 0.0;     // where the pulse's first bar begins (s)
  int sparseIntroBars = 0;    // bars of hats and kick only before the full beat
  double ambientIntro = 0.0;  // seconds of free-time pads before the first bar
  int breakdownBars = 0;      // bars of pads without drums in the middle
  unsigned seed = 1;

  bool hasPulse() const { return bpm > 0.0; }
};

// The tempo corpus: at least 24 songs with a pulse, 85 to 178 BPM.
std::vector<SongSpec> tempoCorpus();
// Files without a pulse: a tone, noise, an ambient pad.
std::vector<SongSpec> pulselessCorpus();

// The song as interleaved float samples (peak 0.9).
std::vector<float> renderSong(const SongSpec& song, int rate, int channels);

// The MIREX weighting of a found key against the true one: 1 the same key,
// 0.5 a fifth apart in the same mode, 0.3 the relative key, 0.2 the parallel
// key, 0 anything else.
double mirexKeyScore(int truth, int found);

}  // namespace dj::test
