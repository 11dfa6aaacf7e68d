/*
 * Follows the peak of each channel with a fast rise and a slow exponential fall. The constructor
 * turns the times into per-sample factors, and process carries the levels on from one block to the
 * next until reset zeroes them.
 */
#include "audio/engine/peakmeter.h"

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

constexpr double kIntegrationSeconds = 0.010;  // a 10 ms burst reads within 2 dB
constexpr double kFallDb = 24.0;
constexpr double kFallSeconds = 2.8;
constexpr float kFloor = 1e-9f;  // below: 0, so no denormals build up

}  // namespace

PeakMeter::PeakMeter(double sampleRate, int channels)
    : m_channels(std::max(channels, 1)), m_levels(static_cast<std::size_t>(m_channels), 0.0f) {
  const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
  // 1 - e^-1.6: about 80 % (-2 dB) of a step after the integration time.
  m_attack = static_cast<float>(1.0 - std::exp(-1.6 / (kIntegrationSeconds * rate)));
  // At 44100 Hz the fall of 24 dB spreads over 123480 samples, a factor of about 0.9999776 each.
  m_release = static_cast<float>(std::pow(10.0, -kFallDb / 20.0 / (kFallSeconds * rate)));
}

void PeakMeter::reset() { std::fill(m_levels.begin(), m_levels.end(), 0.0f); }

void PeakMeter::process(const float* in, float* out, uint32_t frames) {
  const auto n = static_cast<std::size_t>(m_channels);
  for (uint32_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < n; ++c) {
      float x = std::fabs(in[f * n + c]);
      // An infinite sample would lift the level to infinity, and no later multiplication would
      // bring it down again.
      if (!std::isfinite(x)) x = 0.0f;
      float& level = m_levels[c];
      if (x > level) {
        level += (x - level) * m_attack;
      } else {
        level *= m_release;
        if (level < kFloor) level = 0.0f;
      }
      out[f * n + c] = level;
    }
  }
}

}  // namespace dj::audio
