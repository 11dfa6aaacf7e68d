#pragma once

#include <memory>
#include <vector>

namespace dj::dsp {

// Tempo and beat grid of a whole track, fed block by block while it decodes.
//
// qm-dsp's onset function and tempo tracker find the beats. Its tempo is
// only a starting point: the tracker locks as readily on half, double, two
// thirds or three halves of the tempo. Each of these grids is laid over the
// whole onset function, and the one whose points stand furthest above the
// onsets' mean (in standard errors, so that grids of any tempo compare
// fairly) wins, the tempos a DJ counts (60 to 200 BPM) first, then grids
// that stand out and, between grids of like support, the one nearer 120.
// Music whose notes start too softly for that onset function (bowed
// strings, an organ) is weighed the same way on a second one that follows
// tonal changes. A grid whose every other beat holds a kick and the beats
// between nothing low (a hat between kicks) is halved to the kicks' tempo.
// The winner's period and phase are then tuned to the onsets, over the
// whole track and over each half (a track whose beats slip part way takes
// its tempo from a half), and the phase is moved from straight or swung
// off-beats onto the kicks where the low band's onsets (below 200 Hz: kick,
// bass) say they lie there. A track whose best grid does not stand out on
// either (noise, a pad, silence), or whose strongest onsets are no more
// than the ripple a steady sound makes (a plain tone), gets no tempo at all.
//
// Results, after analyse():
// - bpm(): beats per minute of the fitted grid;
// - entries: each beat followed by the midpoint after it, so that taking
//   every second entry from firstBeatEntry() gives the beats. Entry i is
//   {frame: position in sample frames from the start of the input, bpm: the
//   grid's tempo, phase: 0 for a beat, 0.5 for a midpoint (in beats)};
// - timeSignature(): the first tracker value, beats per bar (4: the tracker
//   assumes common time);
// - firstBeatEntry(): the second tracker value, the index of the first entry
//   that is a beat (0: the entries start on a beat).
class BeatTracker {
 public:
  struct Beat {
    long long frame = 0;
    float bpm = 0.0f;
    float phase = 0.0f;
  };

  BeatTracker(double sampleRate, int channels);
  ~BeatTracker();

  // A tempo the track is known to be near (BPM); 0 for none.
  void setTempoHint(double bpm) { m_tempoHint = bpm; }

  // Planar float input, `frames` frames of channels() planes. False for
  // unusable arguments (nothing is taken).
  bool process(const float* const* planes, int frames);
  // The same for input already mixed to one channel.
  bool processMono(const float* samples, int frames);

  // Ends the input and analyses it. False when no steady tempo was found;
  // bpm() is then 0 and there are no entries.
  bool analyse();

  int channels() const { return m_channels; }
  double bpm() const { return m_bpm; }
  int beatCount() const { return static_cast<int>(m_beats.size()); }
  Beat beat(int index) const;
  int timeSignature() const { return 4; }
  int firstBeatEntry() const { return 0; }

 private:
  // A decimated signal cut into overlapping windows, one onset value each.
  struct Stream;

  double m_sampleRate;
  int m_channels;
  double m_tempoHint = 0.0;

  std::unique_ptr<Stream> m_percussive;  // spectral difference, full band
  std::unique_ptr<Stream> m_tonal;       // tonal changes, below 5.5 kHz
  std::vector<float> m_mono;             // the last block mixed down
  bool m_finished = false;
  long long m_frames = 0;
  double m_bpm = 0.0;
  std::vector<Beat> m_beats;
};

}  // namespace dj::dsp
