#pragma once

#include <memory>

#include "platform/dsp/modulatedkit.h"

namespace dj::dsp {

// A resonant low pass whose cut-off an oscillator sweeps: a zero-delay-
// feedback state-variable filter (trapezoidal integrators), which stays
// stable however fast its cut-off moves.
//
// Parameters: 0 depth (Hz, 20..19980 and at most half the rate), 1
// oscillator rate (Hz, 0..20), 2 cut-off (Hz, 20..20000 and at most half
// the rate), 3 resonance (0..4). The oscillator sweeps the cut-off on a log
// scale from parameter 2 (oscillator at 0) to parameter 0 (at 1).
// Resonance 0 is a Butterworth response; 4 rings just short of
// self-oscillation. A new kit holds its oscillator still (kind 3) at
// 1000 Hz with resonance 3.
class ResonanceLp : public ModulatedKit {
 public:
  enum Param { Depth = 0, Rate = 1, CutOff = 2, Resonance = 3 };
  static constexpr int kParams = 4;

  ResonanceLp(float sampleRate, int channels);
  ~ResonanceLp() override;

  static std::unique_ptr<EffectKit> make(float sampleRate, int channels, int* result);
  // The damping (1/Q) of the filter at `resonance` 0..4.
  static double damping(double resonance) noexcept DJ_NONBLOCKING;

 protected:
  void update() noexcept DJ_NONBLOCKING override;
  int render(const float* const* in, float* const* out,
             int frames) noexcept DJ_NONBLOCKING override;
  void clear() noexcept DJ_NONBLOCKING override;

 private:
  struct Channel {
    double ic1 = 0.0, ic2 = 0.0;  // integrator states
    double g = 0.0;               // tan(pi f / rate) at the end of the last step
  };
  double gainFor(double logHz) const noexcept DJ_NONBLOCKING;

  std::unique_ptr<Channel[]> m_state;
  // Mixing thread: targets and their smoothed values.
  double m_logCut = 0.0, m_logDepth = 0.0, m_k = 0.0;
  double m_logCutTarget = 0.0, m_logDepthTarget = 0.0, m_kTarget = 0.0;
  bool m_started = false;
};

}  // namespace dj::dsp
