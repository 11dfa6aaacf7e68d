#pragma once

// The few pieces of qm-dsp the analysis kits use, behind declarations of our
// own: qm-dsp's headers open namespace std, so only qmdsp.cpp includes them.

#include <memory>
#include <vector>

namespace dj::dsp::qm {

// Onset strength (complex spectral difference) of mono audio, one value per
// step of stepFrames(), each over a window of windowFrames().
class OnsetDetector {
 public:
  explicit OnsetDetector(double sampleRate);
  ~OnsetDetector();
  int stepFrames() const { return m_step; }
  int windowFrames() const { return m_window; }
  // `window` holds windowFrames() samples.
  double process(const double* window);

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
  int m_step;
  int m_window;
};

// Beat positions, in onset-function steps, that qm-dsp's tempo tracker finds
// in a whole onset function; `tempoHintBpm` above 0 constrains it.
std::vector<double> trackBeats(const std::vector<double>& onsets, double sampleRate, int stepFrames,
                               double tempoHintBpm);

// qm-dsp's real FFT of a fixed power-of-two size.
class RealFft {
 public:
  explicit RealFft(int size);
  ~RealFft();
  int size() const { return m_size; }
  // Magnitudes of bins 0 to size()/2 of `in` (size() samples); `out`
  // holds size() values, as qm-dsp also writes the mirrored half.
  void magnitudes(const double* in, double* out);
  // Real and imaginary parts of bins 0 to size()/2 (`re` and `im` hold
  // size() values each).
  void forward(const double* in, double* re, double* im);

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
  int m_size;
};

}  // namespace dj::dsp::qm
