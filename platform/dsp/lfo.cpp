/*
 * Produces slow control values between 0 and 1. Sine, saw and triangle are computed in value()
 * from one shared phase, while noise is stepped in advance() and value() merely reads the result.
 * The setters leave phase and walks alone; reset() puts them back to their start.
 */
#include "platform/dsp/lfo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dj::dsp {

Lfo::Lfo(float sampleRate) noexcept : m_sampleRate(sampleRate > 0.0f ? sampleRate : 48000.0f) {
  reset();
}

void Lfo::setRate(float hz) noexcept {
  m_rate = (std::isfinite(hz) && hz > 0.0f) ? hz : 0.0f;
  m_increment = double(m_rate) / double(m_sampleRate);
}

int Lfo::setKind(int kind) noexcept {
  if (kind < 0 || kind >= kKinds) return 2;
  m_kind = kind;
  return 0;
}

int Lfo::setPhaseCode(int code) noexcept {
  if (code < 0) return 2;
  m_quarters = code % 4;
  return 0;
}

void Lfo::reset() noexcept {
  m_phase = 0.0;
  // The seed must not be 0, which xorshift would repeat forever; a fixed one gives the same noise
  // after each reset.
  m_random = 0x2545f491u;
  for (int c = 0; c < kMaxChannels; ++c) m_walk[c] = m_smoothed[c] = 0.5f;
}

uint32_t Lfo::nextRandom() noexcept {
  // xorshift32: no state beyond one word, nothing allocated.
  m_random ^= m_random << 13;
  m_random ^= m_random >> 17;
  m_random ^= m_random << 5;
  return m_random;
}

void Lfo::advance(int frames) noexcept {
  if (frames <= 0) return;
  if (m_kind == None) return;
  m_phase += m_increment * frames;
  m_phase -= std::floor(m_phase);
  if (m_kind != Noise || m_rate <= 0.0f) return;
  // The walk covers about the whole range once per period; the one-pole
  // after it rounds off the corners of each step.
  const float span = float(m_increment * frames);
  // A random walk spreads with the square root of time, hence the root: a span of 0.01 gives steps
  // of up to 0.2 and a pole of 0.04.
  const float step = 2.0f * std::sqrt(span);
  const float pole = std::min(1.0f, 4.0f * span);
  for (int c = 0; c < kMaxChannels; ++c) {
    const float r = float(nextRandom() >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
    float w = m_walk[c] + r * step;
    if (w < 0.0f) w = -w;
    // A long step can still end outside after reflection, as 2.5 becomes -0.5; the clamp below
    // then makes it 0.
    if (w > 1.0f) w = 2.0f - w;
    m_walk[c] = std::fmin(1.0f, std::fmax(0.0f, w));
    m_smoothed[c] += (m_walk[c] - m_smoothed[c]) * pole;
  }
}

float Lfo::shape(double phase) const noexcept {
  switch (m_kind) {
    case Sine:
      return float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * phase));
    case Saw:
      return float(phase);
    case Triangle:
      return float(phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
    default:
      return 0.0f;
  }
}

float Lfo::value(int channel) const noexcept {
  if (m_kind == None) return 0.0f;
  if (m_kind == Noise) return m_smoothed[channel & (kMaxChannels - 1)];
  // With phase 0.1 and one quarter per channel, channel 1 gets -0.15, which the floor wraps to
  // 0.85.
  double p = m_phase - double(channel * m_quarters) * 0.25;
  p -= std::floor(p);
  return shape(p);
}

}  // namespace dj::dsp
