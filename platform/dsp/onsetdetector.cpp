#include "platform/dsp/onsetdetector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "platform/dsp/qmdsp.h"

namespace dj::dsp {

HannSpectrum::HannSpectrum(int windowFrames, int stepFrames)
    : m_window(windowFrames),
      m_step(stepFrames),
      m_fft(std::make_unique<qm::RealFft>(windowFrames)),
      m_hann(windowFrames),
      m_frame(windowFrames),
      m_re(windowFrames),
      m_im(windowFrames) {
  for (int i = 0; i < m_window; ++i) {
    m_hann[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / m_window);
  }
}

HannSpectrum::~HannSpectrum() = default;

void HannSpectrum::transform(const float* window) {
  for (int i = 0; i < m_window; ++i) m_frame[i] = window[i] * m_hann[i];
  m_fft->forward(m_frame.data(), m_re.data(), m_im.data());
}

OnsetDetector::OnsetDetector(int windowFrames, int stepFrames)
    : m_spectrum(windowFrames, stepFrames),
      m_re1(m_spectrum.bins()),
      m_im1(m_spectrum.bins()),
      m_mag1(m_spectrum.bins()),
      m_re2(m_spectrum.bins()),
      m_im2(m_spectrum.bins()),
      m_mag2(m_spectrum.bins()) {}

double OnsetDetector::process(const float* window) {
  m_spectrum.transform(window);
  const std::vector<double>& spectrumRe = m_spectrum.re();
  const std::vector<double>& spectrumIm = m_spectrum.im();
  const int bins = m_spectrum.bins();
  double sum = 0.0, magnitudes = 0.0, below = 0.0;
  for (int k = 0; k < bins; ++k) {
    if (k == m_upperFrom) below = sum;
    const double re = spectrumRe[k], im = spectrumIm[k];
    // Predicted: the last magnitude, turned on by the last phase step:
    // X1 * (X1 / |X1|) * conj(X2 / |X2|) = X1^2 conj(X2) / (|X1| |X2|), a
    // zero bin counting as phase 0.
    const double r1 = m_re1[k], i1 = m_im1[k];
    const double m1 = m_mag1[k], m2 = m_mag2[k];
    const double sr = r1 * r1 - i1 * i1, si = 2.0 * r1 * i1;  // X1^2
    double pr = 0.0, pi = 0.0;
    if (m1 > 0.0 && m2 > 0.0) {
      const double scale = 1.0 / (m1 * m2);
      const double r2 = m_re2[k], i2 = m_im2[k];
      pr = (sr * r2 + si * i2) * scale;
      pi = (si * r2 - sr * i2) * scale;
    } else if (m1 > 0.0) {
      pr = sr / m1;
      pi = si / m1;
    }
    const double dr = re - pr, di = im - pi;
    sum += std::sqrt(dr * dr + di * di);
    m_re2[k] = r1, m_im2[k] = i1, m_mag2[k] = m1;
    m_re1[k] = re, m_im1[k] = im, m_mag1[k] = std::sqrt(re * re + im * im);
    magnitudes += m_mag1[k];
  }
  if (std::isfinite(magnitudes)) m_magnitudeSum += magnitudes;
  if (!std::isfinite(sum)) return m_upperChange = m_lowerChange = 0.0;
  m_upperChange = m_upperFrom < bins ? sum - below : 0.0;
  m_lowerChange = m_upperFrom < bins ? below : sum;
  return sum;
}

namespace {
// Magnitudes are compressed as log(1 + kCompression * m): a quiet note's
// change counts nearly as much as a loud one's.
constexpr float kCompression = 400.0f;

// log2 of x >= 1 to within 0.01: the exponent, plus a parabola through the
// mantissa's logarithm at 1, 1.5 and 2. Only differences of it are used, so
// the base does not matter, and it costs a fraction of a library logarithm.
float roughLog2(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  const float exponent = static_cast<float>(static_cast<int>(bits >> 23) - 127);
  const float m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);  // [1, 2)
  return exponent + (-1.0f / 3.0f * m + 2.0f) * m - 5.0f / 3.0f;
}
}  // namespace

TonalOnsetDetector::TonalOnsetDetector(int windowFrames, int stepFrames)
    : m_spectrum(windowFrames, stepFrames), m_last(m_spectrum.bins(), 0.0f) {}

double TonalOnsetDetector::process(const float* window) {
  m_spectrum.transform(window);
  const std::vector<double>& re = m_spectrum.re();
  const std::vector<double>& im = m_spectrum.im();
  float sum = 0.0f;
  for (int k = 1; k < m_spectrum.bins(); ++k) {
    const auto magnitude = static_cast<float>(std::sqrt(re[k] * re[k] + im[k] * im[k]));
    const float level = roughLog2(1.0f + kCompression * magnitude);
    sum += std::max(0.0f, level - m_last[k]);
    m_last[k] = level;
  }
  return std::isfinite(sum) ? sum : 0.0;
}

}  // namespace dj::dsp
