/*
 * Carries the part of an audio effect that kits share: range-checked atomic parameters, the
 * copy-or-render choice for each block, and the gate that creation passes through. A setter stores
 * its value and then raises a serial; process() compares that serial with the last one it saw and
 * runs update() before render() when they differ. Until prepare() has succeeded, process() only
 * copies input to output, and parameter changes wait for the first prepared block.
 */
#include "platform/dsp/effectkit.h"

#include <cmath>
#include <cstring>

namespace dj::dsp {

namespace {
std::atomic<int> g_failCreations{kKitOk};
thread_local bool t_dormant = false;
}  // namespace

EffectKit::EffectKit(float sampleRate, int channels, std::span<const ParamRange> ranges)
    : m_sampleRate(sampleRate),
      m_channels(channels),
      m_ranges(ranges.begin(), ranges.end()),
      m_values(new std::atomic<float>[ranges.size()]) {
  for (size_t i = 0; i < m_ranges.size(); ++i) m_values[i].store(m_ranges[i].initial);
}

EffectKit::~EffectKit() = default;

EffectKit::ParamRange EffectKit::paramRange(int index) const {
  if (index < 0 || index >= paramCount()) return {0.0f, 0.0f, 0.0f};
  return m_ranges[static_cast<size_t>(index)];
}

int EffectKit::process(const float* const* in, float* const* out, int frames) noexcept {
  if (frames <= 0) return kKitOk;
  // Pairs with the release store in prepare(): once the flag reads true, the working memory is
  // visible to this thread too.
  if (!m_prepared.load(std::memory_order_acquire)) {
    // Nothing to run on yet; a fresh kit starts from silence anyway.
    m_resetRequested.store(false, std::memory_order_relaxed);
    for (int c = 0; c < m_channels; ++c)
      if (in[c] != out[c]) std::memcpy(out[c], in[c], sizeof(float) * static_cast<size_t>(frames));
    return kKitOk;
  }
  if (m_resetRequested.exchange(false, std::memory_order_acq_rel)) clear();
  const uint64_t serial = m_serial.load(std::memory_order_acquire);
  // m_serial starts at 1 and m_seenSerial at 0, so the first prepared block runs update(). The
  // serial is noted before update() reads the values; a change landing meanwhile raises it again
  // and is taken at the next block.
  if (serial != m_seenSerial) {
    m_seenSerial = serial;
    update();
  }
  if (m_bypassed.load(std::memory_order_relaxed)) {
    for (int c = 0; c < m_channels; ++c)
      if (in[c] != out[c]) std::memcpy(out[c], in[c], sizeof(float) * static_cast<size_t>(frames));
    return kKitOk;
  }
  return render(in, out, frames);
}

int EffectKit::setParam(int index, float value) noexcept {
  // NaN needs the isfinite test, as it would pass both range comparisons below.
  if (index < 0 || index >= paramCount() || !std::isfinite(value)) return kKitOutOfRange;
  const ParamRange& r = m_ranges[static_cast<size_t>(index)];
  if (value < r.min || value > r.max) return kKitOutOfRange;
  m_values[static_cast<size_t>(index)].store(value, std::memory_order_relaxed);
  // Must follow the store: the release increment is what makes the relaxed value visible to
  // process().
  markChanged();
  return kKitOk;
}

float EffectKit::getParam(int index) const noexcept {
  if (index < 0 || index >= paramCount()) return 0.0f;
  return param(index);
}

int EffectKit::setBypass(bool bypassed) noexcept {
  m_bypassed.store(bypassed, std::memory_order_relaxed);
  return kKitOk;
}

bool EffectKit::isBypassed() const noexcept { return m_bypassed.load(std::memory_order_relaxed); }

void EffectKit::requestReset() noexcept { m_resetRequested.store(true, std::memory_order_release); }

void EffectKit::resetNow() noexcept {
  m_resetRequested.store(false, std::memory_order_relaxed);
  if (m_prepared.load(std::memory_order_acquire)) clear();
}

bool EffectKit::prepare() {
  if (m_prepared.load(std::memory_order_acquire)) return true;
  if (!makeStorage()) return false;
  m_prepared.store(true, std::memory_order_release);
  return true;
}

void EffectKit::copySettingsFrom(const EffectKit& other) {
  const int n = std::min(paramCount(), other.paramCount());
  // Going through setParam() means a value outside this kit's range is refused and the present one
  // stays.
  for (int i = 0; i < n; ++i) setParam(i, other.getParam(i));
  setBypass(other.isBypassed());
}

// Keeps the previous flag, so that leaving an inner scope does not end the outer one.
EffectKitFactory::Dormant::Dormant() : m_outer(t_dormant) { t_dormant = true; }

EffectKitFactory::Dormant::~Dormant() { t_dormant = m_outer; }

bool EffectKitFactory::dormant() { return t_dormant; }

void EffectKitFactory::failCreations(int code) { g_failCreations.store(code); }

int EffectKitFactory::admit(float sampleRate, int channels) {
  const int failure = g_failCreations.load();
  if (failure != kKitOk) return failure;
  if (!std::isfinite(sampleRate) || sampleRate <= 0.0f) return kKitOutOfRange;
  if (channels < 1 || channels > EffectKit::kMaxChannels) return kKitOutOfRange;
  return kKitOk;
}

}  // namespace dj::dsp
