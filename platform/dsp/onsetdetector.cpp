#include "platform/dsp/onsetdetector.h"

#include <cmath>
#include <numbers>

#include "platform/dsp/qmdsp.h"

namespace dj::dsp {

OnsetDetector::OnsetDetector(int windowFrames, int stepFrames)
    : m_window(windowFrames),
      m_step(stepFrames),
      m_bins(windowFrames / 2 + 1),
      m_fft(std::make_unique<qm::RealFft>(windowFrames)),
      m_hann(windowFrames),
      m_frame(windowFrames),
      m_re(windowFrames),
      m_im(windowFrames),
      m_re1(m_bins),
      m_im1(m_bins),
      m_mag1(m_bins),
      m_re2(m_bins),
      m_im2(m_bins),
      m_mag2(m_bins) {
  for (int i = 0; i < m_window; ++i) {
    m_hann[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / m_window);
  }
}

OnsetDetector::~OnsetDetector() = default;

double OnsetDetector::process(const float* window) {
  for (int i = 0; i < m_window; ++i) m_frame[i] = window[i] * m_hann[i];
  m_fft->forward(m_frame.data(), m_re.data(), m_im.data());
  double sum = 0.0;
  for (int k = 0; k < m_bins; ++k) {
    const double re = m_re[k], im = m_im[k];
    // Predicted: the last magnitude, turned on by the last phase step:
    // X1 * (X1 / |X1|) * conj(X2 / |X2|), a zero bin counting as phase 0.
    double pr = 0.0, pi = 0.0;
    const double m1 = m_mag1[k];
    if (m1 > 0.0) {
      double ur = m_re1[k] / m1, ui = m_im1[k] / m1;  // unit phasor of X1
      double vr = 1.0, vi = 0.0;                      // of X2
      if (m_mag2[k] > 0.0) vr = m_re2[k] / m_mag2[k], vi = -m_im2[k] / m_mag2[k];
      const double tr = ur * ur - ui * ui, ti = 2.0 * ur * ui;  // phase doubled
      pr = m1 * (tr * vr - ti * vi);
      pi = m1 * (tr * vi + ti * vr);
    }
    const double dr = re - pr, di = im - pi;
    sum += std::sqrt(dr * dr + di * di);
    m_re2[k] = m_re1[k], m_im2[k] = m_im1[k], m_mag2[k] = m1;
    m_re1[k] = re, m_im1[k] = im, m_mag1[k] = std::sqrt(re * re + im * im);
  }
  return std::isfinite(sum) ? sum : 0.0;
}

}  // namespace dj::dsp
