#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace dj::dsp {

class Decimator;

namespace qm {
class RealFft;
}

// Musical key of a whole track, fed block by block while it decodes.
//
// The mono signal is low-passed and decimated to about 5.5 kHz; overlapping
// frames of 0.74 s give a pitch-class profile (the spectral peaks between
// 50 Hz and 2.1 kHz, each credited to its nearest semitone), summed over
// the track and matched against the 24 major and minor key profiles; each
// key also counts by how fully its tonic chord sounds frame by frame.
//
// Key index, as the rest of the program numbers keys: 0 to 11 the major keys
// from A upward in semitones (A, A#, B, C, C#, D, D#, E, F, F#, G, G#), 12 to
// 23 the minor keys from a upward in the same order; -1 when no key was
// found. So C major is 3 and A minor is 12.
class KeyDetector {
 public:
  struct Result {
    int key = -1;
    // Share of the track's stretches of a few seconds whose own profile
    // matches this key best (0 to 1).
    float strength = 0.0f;
    // The concert pitch the estimate assumes, in Hz.
    float tuningHz = 0.0f;
  };

  KeyDetector(double sampleRate, int channels);
  ~KeyDetector();

  // Planar float input, `frames` frames of channels() planes. False for
  // unusable arguments (nothing is taken).
  bool process(const float* const* planes, int frames);
  // The same for a signal already mixed to mono at the detector's input
  // rate.
  bool processMono(const float* samples, int frames);
  // The key of everything given so far.
  Result result() const;

  int channels() const { return m_channels; }

  // "A major" ... "G# minor"; empty for an index outside 0 to 23.
  static std::string keyName(int key);

 private:
  using Profile = std::array<double, 12>;
  // What a stretch of frames, or the whole track, shows of each key: the
  // pitch classes summed over its frames (each frame's summing to 1) and,
  // for each key, how fully its tonic chord sounds in each frame (the
  // frame's share of the triad's weakest tone), summed.
  struct Evidence {
    Profile chroma{};
    std::array<double, 24> tonicChord{};
    int frames = 0;
    void add(const Profile& frame);
  };

  void take(const float* samples, int count);
  void analyseFrame();
  static int bestKey(const Evidence& evidence);

  int m_channels;
  std::unique_ptr<Decimator> m_decimator;
  std::vector<float> m_mono;      // the last block mixed down
  std::vector<float> m_low;       // the last block decimated
  std::unique_ptr<qm::RealFft> m_fft;
  std::vector<double> m_window;   // Hann
  std::vector<float> m_frame;     // decimated samples of the next frame
  int m_filled = 0;
  std::vector<double> m_windowed;
  std::vector<double> m_magnitudes;
  std::vector<int> m_binPitch;    // pitch class of each bin used, -1 for none
  Evidence m_total;
  Evidence m_stretch;
  std::array<long, 24> m_stretchKeys{};
  long m_stretches = 0;
};

}  // namespace dj::dsp
