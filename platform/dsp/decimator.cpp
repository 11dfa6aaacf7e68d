#include "platform/dsp/decimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dj::dsp {

namespace {
// Filter length in output samples either side of the centre: the pass band
// ends at 0.4 and the stop band starts near 0.5 of the output rate.
constexpr int kHalfLengthOutputs = 4;
}  // namespace

Decimator::Decimator(double inputRate, double targetRate) {
  const double in = inputRate > 0 ? inputRate : 44100.0;
  m_factor = std::max(1, static_cast<int>(std::lround(in / std::max(1.0, targetRate))));
  m_outputRate = in / m_factor;
  // A linear-phase filter whose delay is a whole number of output samples.
  const int half = kHalfLengthOutputs * m_factor;
  const int length = 2 * half + 1;
  m_delay = m_factor > 1 ? kHalfLengthOutputs : 0;
  m_skip = m_delay;
  m_taps.assign(length, 0.0f);
  if (m_factor == 1) {
    m_taps.assign(1, 1.0f);
  } else {
    const double cutoff = 0.45 / m_factor;  // of the input rate
    double sum = 0.0;
    std::vector<double> taps(length);
    for (int i = 0; i < length; ++i) {
      const double x = i - half;
      const double sinc = x == 0.0 ? 2.0 * cutoff
                                   : std::sin(2.0 * std::numbers::pi * cutoff * x) /
                                         (std::numbers::pi * x);
      const double w = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 1) / (length + 1)) +
                       0.08 * std::cos(4.0 * std::numbers::pi * (i + 1) / (length + 1));
      taps[i] = sinc * w;
      sum += taps[i];
    }
    for (int i = 0; i < length; ++i) m_taps[i] = static_cast<float>(taps[length - 1 - i] / sum);
  }
  m_history.assign(2 * m_taps.size(), 0.0f);
  // The first output is centred on input sample 0: the history starts with
  // half a filter of silence before it.
  m_phase = m_factor - 1;
}

int Decimator::process(const float* in, int frames, float* out) {
  const int length = static_cast<int>(m_taps.size());
  int written = 0;
  for (int i = 0; i < frames; ++i) {
    m_history[m_at] = in[i];
    m_history[m_at + length] = in[i];
    if (++m_at == length) m_at = 0;
    if (++m_phase < m_factor) continue;
    m_phase = 0;
    // The oldest sample of the window sits at m_at.
    const float* window = m_history.data() + m_at;
    const float* taps = m_taps.data();
    // Eight independent partial sums: one vector register's worth, which
    // the compiler keeps in lanes without reordering any sum.
    float s[8] = {};
    int k = 0;
    for (; k + 8 <= length; k += 8)
      for (int j = 0; j < 8; ++j) s[j] += window[k + j] * taps[k + j];
    for (; k < length; ++k) s[0] += window[k] * taps[k];
    const float sum = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    if (m_skip > 0) {
      --m_skip;
      continue;
    }
    out[written++] = sum;
  }
  return written;
}

int Decimator::finish(float* out) {
  if (m_finished) return 0;
  m_finished = true;
  // Silence after the end brings out what the delay held back.
  const int pending = static_cast<int>(m_taps.size()) / 2;
  int written = 0;
  const float zero[1] = {0.0f};
  for (int i = 0; i < pending; ++i) written += process(zero, 1, out + written);
  return written;
}

}  // namespace dj::dsp
