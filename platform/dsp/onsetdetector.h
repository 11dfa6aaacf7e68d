#pragma once

#include <memory>
#include <vector>

namespace dj::dsp {

namespace qm {
class RealFft;
}

// The spectrum of Hann-windowed frames of windowFrames() samples, taken
// every stepFrames(): what the onset functions below are made from.
class HannSpectrum {
 public:
  HannSpectrum(int windowFrames, int stepFrames);
  ~HannSpectrum();

  int windowFrames() const { return m_window; }
  int stepFrames() const { return m_step; }
  int bins() const { return m_window / 2 + 1; }
  // Transforms `window` (windowFrames() samples); re() and im() then hold
  // bins 0 to bins() - 1.
  void transform(const float* window);
  const std::vector<double>& re() const { return m_re; }
  const std::vector<double>& im() const { return m_im; }

 private:
  int m_window;
  int m_step;
  std::unique_ptr<qm::RealFft> m_fft;
  std::vector<double> m_hann;
  std::vector<double> m_frame;
  std::vector<double> m_re, m_im;
};

// Onset strength of mono audio: the complex spectral difference, how far
// each bin of a Hann-windowed frame lies from where the two frames before
// predict it (same magnitude, phase running on at the same speed), summed
// over the bins. One value per step of stepFrames() over windows of
// windowFrames(); the prediction is worked out with complex products rather
// than angles, so a frame costs one FFT and a square root per bin.
class OnsetDetector {
 public:
  OnsetDetector(int windowFrames, int stepFrames);

  int windowFrames() const { return m_spectrum.windowFrames(); }
  int stepFrames() const { return m_spectrum.stepFrames(); }
  // `window` holds windowFrames() samples.
  double process(const float* window);
  // The frames' magnitudes so far, summed over their bins and over the
  // frames: what an onset value is measured against.
  double magnitudeSum() const { return m_magnitudeSum; }
  // The last frame's onset strength over the bins from `firstBin` up
  // only (changes of the lowest partials left out), and over the bins below
  // it only (a kick's, a bass note's).
  void setUpperBand(int firstBin) { m_upperFrom = firstBin; }
  double upperChange() const { return m_upperChange; }
  double lowerChange() const { return m_lowerChange; }

 private:
  HannSpectrum m_spectrum;
  double m_magnitudeSum = 0.0;
  int m_upperFrom = 0;
  double m_upperChange = 0.0;
  double m_lowerChange = 0.0;
  std::vector<double> m_re1, m_im1, m_mag1;  // the frame before
  std::vector<double> m_re2, m_im2, m_mag2;  // the one before that
};

// Onset strength of tonal changes: how far each bin's compressed magnitude
// (the logarithm of 1 + 400 times it) rose since the last frame, summed over
// the bins. It answers a new note or chord whose attack is too soft for the
// spectral difference (bowed strings, an organ, a pad changing chord), and
// a steady sound, however loud, gives next to nothing. One value per step
// of stepFrames() over Hann windows of windowFrames().
class TonalOnsetDetector {
 public:
  TonalOnsetDetector(int windowFrames, int stepFrames);

  int windowFrames() const { return m_spectrum.windowFrames(); }
  int stepFrames() const { return m_spectrum.stepFrames(); }
  // `window` holds windowFrames() samples.
  double process(const float* window);

 private:
  HannSpectrum m_spectrum;
  std::vector<float> m_last;  // the compressed magnitudes of the frame before
};

}  // namespace dj::dsp
