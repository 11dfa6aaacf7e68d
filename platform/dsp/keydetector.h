#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace dj::dsp {

namespace qm {
class KeyEstimator;
}

// Musical key of a whole track, fed block by block while it decodes
// (qm-dsp's key estimator over overlapping blocks; the key heard longest
// wins).
//
// Key index, as the rest of the program numbers keys: 0 to 11 the major keys
// from A upward in semitones (A, A#, B, C, C#, D, D#, E, F, F#, G, G#), 12 to
// 23 the minor keys from a upward in the same order; -1 when no key was
// found. So C major is 3 and A minor is 12.
class KeyDetector {
 public:
  struct Result {
    int key = -1;
    // Share of the track's analysis blocks that found this key (0 to 1).
    float strength = 0.0f;
    // The concert pitch the estimate assumes, in Hz.
    float tuningHz = 0.0f;
  };

  KeyDetector(double sampleRate, int channels);
  ~KeyDetector();

  // Planar float input, `frames` frames of channels() planes. False for
  // unusable arguments (nothing is taken).
  bool process(const float* const* planes, int frames);
  // The key of everything given so far.
  Result result() const;

  int channels() const { return m_channels; }

  // "A major" ... "G# minor"; empty for an index outside 0 to 23.
  static std::string keyName(int key);

 private:
  int m_channels;
  std::unique_ptr<qm::KeyEstimator> m_estimator;
  std::vector<double> m_window;  // mono samples of the next block
  std::vector<double> m_block;   // the copy the estimator may overwrite
  std::array<long, 24> m_counts{};
  long m_blocks = 0;
};

}  // namespace dj::dsp
