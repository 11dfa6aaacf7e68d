#pragma once

#include <QString>

#include "tools/render/renderjob.h"

namespace dj::tools {

// The set the real-time checks play: two decks doing everything a set does
// to the mixing thread at once. Over a minute: both decks play, deck 1 with
// key lock at +8 % and key shifts of +1 and -2 semitones, deck 2 without key
// lock and its pitch slider swept; a quarter-beat loop on deck 1 for 20 s,
// reverse on deck 2 for 5 s, hot cues set and jumped to, deck 2 scratched
// towards a moving target, a far seek every 2 s, a track loaded on deck 2 at
// half time and the outputs rebuilt at a quarter and three quarters; three
// looping pads, stretched to their decks' beats, started and stopped every
// few seconds, and both decks' step sequencers running. A shorter or longer
// set is the same one with every time scaled.
class Scenario {
 public:
  static constexpr double kMinute = 60.0;
  static constexpr int kRate = 44100;

  // Writes the set's three tracks into `folder`: a.wav (440 Hz), b.wav
  // (330 Hz) and c.wav (550 Hz), stereo float tones with a click on every
  // beat of 120 BPM, as long as the set twice over (c.wav one and a half
  // times), and the pads' pad.wav (660 Hz, 1.9 s) and the sequencer's
  // hit.wav (880 Hz, 0.1 s). False with the reason in `error`.
  static bool writeTracks(const QString& folder, double seconds, QString* error);
  // The set over `seconds` on the tracks in `folder`; the output is left
  // to the caller.
  static RenderJob job(const QString& folder, double seconds);
};

}  // namespace dj::tools
