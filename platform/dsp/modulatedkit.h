#pragma once

#include <atomic>
#include <cmath>

#include "platform/dsp/effectkit.h"
#include "platform/dsp/lfo.h"

namespace dj::dsp {

// The body of the kits driven by an oscillator (resonant low pass, phaser,
// chorus/flanger, delay): the oscillator kind, the phase code between the
// channels and the noise-addition flag, and the oscillator itself, whose
// rate is kit parameter 1 in every such kit.
//
// Noise addition is kept and copied for the descriptions; the kits flush
// their state below kTiny, so they never need a noise floor to stay clear of
// subnormal numbers.
class ModulatedKit : public EffectKit {
 public:
  static constexpr int kRateParam = 1;

  // 2 (kind kept) outside 0..4.
  int setLfoType(int kind) noexcept DJ_NONBLOCKING;
  int lfoType() const noexcept DJ_NONBLOCKING { return m_lfoType.load(std::memory_order_relaxed); }
  // 2 (code kept) below 0.
  int setPhaseCode(int code) noexcept DJ_NONBLOCKING;
  int phaseCode() const noexcept DJ_NONBLOCKING {
    return m_phaseCode.load(std::memory_order_relaxed);
  }
  int setNoiseAddition(bool on) noexcept DJ_NONBLOCKING;
  bool noiseAddition() const noexcept DJ_NONBLOCKING {
    return m_noise.load(std::memory_order_relaxed);
  }

  void copySettingsFrom(const EffectKit& other) override;

 protected:
  ModulatedKit(float sampleRate, int channels, std::span<const ParamRange> ranges);

  // Mixing thread, from update(): the oscillator takes the kind, phase code
  // and rate set now.
  void syncOscillator() noexcept DJ_NONBLOCKING;
  Lfo& oscillator() noexcept DJ_NONBLOCKING { return m_lfo; }
  const Lfo& oscillator() const noexcept DJ_NONBLOCKING { return m_lfo; }
  // One step of a one-pole glide; the last hair lands on the target, so a
  // glide toward 0 never reaches subnormal numbers.
  static void glide(float& now, float target, float pole) noexcept DJ_NONBLOCKING {
    now += (target - now) * pole;
    if (std::fabs(target - now) < 1e-7f) now = target;
  }
  static void glide(double& now, double target, double pole) noexcept DJ_NONBLOCKING {
    now += (target - now) * pole;
    if (std::fabs(target - now) < 1e-9) now = target;
  }

 private:
  std::atomic<int> m_lfoType{Lfo::Sine};
  std::atomic<int> m_phaseCode{1};
  std::atomic<bool> m_noise{true};
  Lfo m_lfo;
};

}  // namespace dj::dsp
