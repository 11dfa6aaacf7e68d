/*
 * The setters store the settings in relaxed atomics, and syncOscillator() later hands the kind,
 * phase code and rate to the oscillator. No setter touches the oscillator itself.
 */
#include "platform/dsp/modulatedkit.h"

namespace dj::dsp {

ModulatedKit::ModulatedKit(float sampleRate, int channels, std::span<const ParamRange> ranges)
    : EffectKit(sampleRate, channels, ranges), m_lfo(sampleRate) {}

int ModulatedKit::setLfoType(int kind) noexcept {
  if (kind < 0 || kind >= Lfo::kKinds) return kKitOutOfRange;
  m_lfoType.store(kind, std::memory_order_relaxed);
  markChanged();
  return kKitOk;
}

int ModulatedKit::setPhaseCode(int code) noexcept {
  if (code < 0) return kKitOutOfRange;
  m_phaseCode.store(code, std::memory_order_relaxed);
  markChanged();
  return kKitOk;
}

// syncOscillator() does not read this flag, so unlike the two setters above it does not call
// markChanged().
int ModulatedKit::setNoiseAddition(bool on) noexcept {
  m_noise.store(on, std::memory_order_relaxed);
  return kKitOk;
}

void ModulatedKit::copySettingsFrom(const EffectKit& other) {
  EffectKit::copySettingsFrom(other);
  // The cast gives null for a kit not built on ModulatedKit; then only the EffectKit settings are
  // taken over.
  if (const auto* m = dynamic_cast<const ModulatedKit*>(&other)) {
    setLfoType(m->lfoType());
    setPhaseCode(m->phaseCode());
    setNoiseAddition(m->noiseAddition());
  }
}

void ModulatedKit::syncOscillator() noexcept {
  m_lfo.setKind(lfoType());
  m_lfo.setPhaseCode(phaseCode());
  m_lfo.setRate(param(kRateParam));
}

}  // namespace dj::dsp
