/*
 * Runs each channel through a two-integrator low pass whose cut-off follows an oscillator.
 * update() turns the parameters into targets for both ends of the sweep and for the damping.
 * render() glides toward them in steps of up to 16 frames, advances the oscillator once per step
 * and ramps each channel's gain from where its last step ended. Both ends are kept as logarithms,
 * so the sweep is even in pitch.
 */
#include "platform/dsp/resonancelp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace dj::dsp {

namespace {

// At 8000 Hz both frequency ranges end at 4000 and the depth starts at 4000 instead of 5000; the
// floor of 20 keeps the upper limit from falling below the lower.
std::array<EffectKit::ParamRange, ResonanceLp::kParams> rangesFor(float sampleRate) {
  const float half = sampleRate / 2.0f;
  const float depthMax = std::max(20.0f, std::min(19980.0f, half));
  const float cutMax = std::max(20.0f, std::min(20000.0f, half));
  return {{{20.0f, depthMax, std::min(5000.0f, depthMax)},
           {0.0f, 20.0f, 0.2f},
           {20.0f, cutMax, std::min(1000.0f, cutMax)},
           {0.0f, 4.0f, 3.0f}}};
}

// The oscillator and the smoothing advance in steps of this many frames;
// the filter gain is interpolated linearly within a step.
constexpr int kStep = 16;
// Time constant of the parameter smoothing.
constexpr double kSmoothSeconds = 0.005;

}  // namespace

ResonanceLp::ResonanceLp(float sampleRate, int channels)
    : ModulatedKit(sampleRate, channels, rangesFor(sampleRate)),
      m_state(new Channel[size_t(channels)]) {
  setLfoType(Lfo::None);
}

ResonanceLp::~ResonanceLp() = default;

std::unique_ptr<EffectKit> ResonanceLp::make(float sampleRate, int channels, int* result) {
  return EffectKitFactory::create<ResonanceLp>(result, sampleRate, channels);
}

double ResonanceLp::damping(double resonance) noexcept {
  // sqrt(2) (Q = 0.7071, Butterworth) at 0, falling steeply toward the
  // top; at 4 a Q of 200 is left, which rings long but never grows.
  const double r = std::clamp(resonance, 0.0, 4.0);
  // The clamp above keeps the base from going negative, where pow() would give NaN. Resonance 3
  // gives 1.4142 x 0.125 + 0.005 = 0.182, a Q of about 5.5.
  return std::numbers::sqrt2 * std::pow(1.0 - r / 4.0, 1.5) + 0.005;
}

double ResonanceLp::gainFor(double logHz) const noexcept {
  const double rate = sampleRate();
  // tan() runs off to infinity at half the rate, which the parameters can reach; stopping at 0.49
  // of the rate keeps the gain below 32.
  const double hz = std::clamp(std::exp(logHz), 10.0, 0.49 * rate);
  return std::tan(std::numbers::pi * hz / rate);
}

void ResonanceLp::update() noexcept {
  syncOscillator();
  m_logCutTarget = std::log(double(param(CutOff)));
  m_logDepthTarget = std::log(double(param(Depth)));
  m_kTarget = damping(param(Resonance));
  // The first call jumps to the targets; a glide would start from a logarithm of 0, which is 1 Hz.
  if (!m_started) {
    m_started = true;
    m_logCut = m_logCutTarget;
    m_logDepth = m_logDepthTarget;
    m_k = m_kTarget;
    for (int c = 0; c < channels(); ++c)
      m_state[size_t(c)].g = gainFor(m_logCut + (m_logDepth - m_logCut) * oscillator().value(c));
  }
}

void ResonanceLp::clear() noexcept {
  oscillator().reset();
  for (int c = 0; c < channels(); ++c) {
    Channel& s = m_state[size_t(c)];
    s.ic1 = s.ic2 = 0.0;
    // Taken at the reset oscillator's position, so that the next step does not ramp from the old
    // gain.
    s.g = gainFor(m_logCut + (m_logDepth - m_logCut) * oscillator().value(c));
  }
}

int ResonanceLp::render(const float* const* in, float* const* out, int frames) noexcept {
  const double smooth = 1.0 - std::exp(-double(kStep) / (kSmoothSeconds * sampleRate()));
  for (int done = 0; done < frames; done += kStep) {
    const int n = std::min(kStep, frames - done);
    const double part = double(n) / kStep;
    glide(m_logCut, m_logCutTarget, smooth * part);
    glide(m_logDepth, m_logDepthTarget, smooth * part);
    const double k0 = m_k;
    glide(m_k, m_kTarget, smooth * part);
    oscillator().advance(n);
    for (int c = 0; c < channels(); ++c) {
      Channel& s = m_state[size_t(c)];
      const double g0 = s.g;
      const double g1 = gainFor(m_logCut + (m_logDepth - m_logCut) * oscillator().value(c));
      const double dg = (g1 - g0) / n;
      const double dk = (m_k - k0) / n;
      const float* x = in[c] + done;
      float* y = out[c] + done;
      double ic1 = s.ic1, ic2 = s.ic2;
      for (int i = 0; i < n; ++i) {
        // Counting from 1 puts the last frame on g1, where the next step begins.
        const double g = g0 + dg * (i + 1);
        const double k = k0 + dk * (i + 1);
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double v3 = double(x[i]) - ic2;
        const double v1 = a1 * ic1 + g * a1 * v3;
        const double v2 = ic2 + g * v1;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        y[i] = float(v2);
      }
      s.ic1 = flushTiny(ic1);
      s.ic2 = flushTiny(ic2);
      s.g = g1;
    }
  }
  return kKitOk;
}

}  // namespace dj::dsp
