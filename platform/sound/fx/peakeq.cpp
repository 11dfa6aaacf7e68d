#include "platform/sound/fx/peakeq.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/realtime/fences.h"

namespace dj::snd::fxmodule {

PeakEq::PeakEq(uint32_t rate, uint32_t channels)
    : m_rate(rate),
      m_channels(std::clamp<uint32_t>(channels, 1, kMaxChannels)),
      m_state(std::make_unique<State[]>(size_t(kBands) * m_channels)) {}

int PeakEq::set(const snd_fx_peakeq& p) {
  const bool finite = std::isfinite(p.bandwidth) && std::isfinite(p.q) && std::isfinite(p.center) &&
                      std::isfinite(p.gain);
  if (p.band < 0 || p.band >= kBands || !finite || p.bandwidth < 0.0f ||
      (p.bandwidth == 0.0f && p.q <= 0.0f) || p.center <= 0.0f ||
      double(p.center) >= m_rate / 2.0 || p.channel < -1 || p.channel >= int32_t(m_channels))
    return SND_ERROR_ILLPARAM;
  Settings& s = m_settings[size_t(p.band)];
  // A sequence lock: odd while the fields change, so the mixing thread
  // never designs a band from half old, half new settings. Writers are
  // serialised by the module's lock.
  const uint32_t version = s.version.load(std::memory_order_relaxed);
  s.version.store(version + 1, std::memory_order_relaxed);
  dj::rt::releaseFence();
  s.bandwidth.store(p.bandwidth, std::memory_order_relaxed);
  s.q.store(p.q, std::memory_order_relaxed);
  s.center.store(p.center, std::memory_order_relaxed);
  s.gain.store(p.gain, std::memory_order_relaxed);
  s.channel.store(p.channel, std::memory_order_relaxed);
  s.version.store(version + 2, std::memory_order_release);
  return SND_OK;
}

int PeakEq::get(snd_fx_peakeq& p) const {
  if (p.band < 0 || p.band >= kBands) return SND_ERROR_ILLPARAM;
  const Settings& s = m_settings[size_t(p.band)];
  p.bandwidth = s.bandwidth.load(std::memory_order_relaxed);
  p.q = s.q.load(std::memory_order_relaxed);
  p.center = s.center.load(std::memory_order_relaxed);
  p.gain = s.gain.load(std::memory_order_relaxed);
  p.channel = s.channel.load(std::memory_order_relaxed);
  return SND_OK;
}

// The RBJ peaking biquad. With a bandwidth the half-gain points lie that
// many octaves apart after the bilinear transform (the sin term prewarps).
void PeakEq::design(int band) noexcept {
  const Settings& s = m_settings[size_t(band)];
  Filter& f = m_filters[size_t(band)];
  // Settings being written, or written again while read, are taken at the
  // next block; until then the band keeps its previous design.
  const uint32_t version = s.version.load(std::memory_order_acquire);
  if (version & 1u) return;
  const double gain = s.gain.load(std::memory_order_relaxed);
  const int32_t channel = s.channel.load(std::memory_order_relaxed);
  const double center = s.center.load(std::memory_order_relaxed);
  const double bw = s.bandwidth.load(std::memory_order_relaxed);
  const double q = s.q.load(std::memory_order_relaxed);
  dj::rt::acquireFence();
  if (s.version.load(std::memory_order_relaxed) != version) return;
  f.version = version;
  f.channel = channel;
  // A band that starts or stops cutting starts from rest the next time.
  const bool was = f.active;
  f.active = gain != 0.0;
  if (!was || !f.active)
    for (uint32_t c = 0; c < m_channels; ++c) m_state[size_t(band) * m_channels + c] = State{};
  if (!f.active) return;
  const double w0 = 2.0 * std::numbers::pi * center / m_rate;
  const double sinw = std::sin(w0), cosw = std::cos(w0);
  const double alpha =
      bw > 0.0 ? sinw * std::sinh(std::numbers::ln2 / 2.0 * bw * w0 / sinw) : sinw / (2.0 * q);
  const double a = std::pow(10.0, gain / 40.0);
  const double a0 = 1.0 + alpha / a;
  f.b0 = (1.0 + alpha * a) / a0;
  f.b1 = -2.0 * cosw / a0;
  f.b2 = (1.0 - alpha * a) / a0;
  f.a1 = f.b1;
  f.a2 = (1.0 - alpha / a) / a0;
}

void PeakEq::process(float* samples, uint32_t count) noexcept {
  const uint32_t frames = count / m_channels;
  for (int band = 0; band < kBands; ++band) {
    if (m_settings[size_t(band)].version.load(std::memory_order_acquire) !=
        m_filters[size_t(band)].version)
      design(band);
    const Filter& f = m_filters[size_t(band)];
    if (!f.active) continue;
    for (uint32_t c = 0; c < m_channels; ++c) {
      if (f.channel >= 0 && uint32_t(f.channel) != c) continue;
      State& st = m_state[size_t(band) * m_channels + c];
      double x1 = st.x1, x2 = st.x2, y1 = st.y1, y2 = st.y2;
      float* p = samples + c;
      for (uint32_t i = 0; i < frames; ++i, p += m_channels) {
        const double x = *p;
        double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
        if (std::fabs(y) < 1e-20) y = 0.0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        *p = float(y);
      }
      st = {x1, x2, y1, y2};
    }
  }
}

}  // namespace dj::snd::fxmodule
