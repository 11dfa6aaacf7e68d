#pragma once

#include <memory>

#include "platform/dsp/effectkit.h"

namespace dj::dsp {

// A bit crusher: a sample-and-hold downsampler, a clipping (or wrapping)
// threshold and a bit-depth quantiser, in that order.
//
// Parameters: 0 bit depth (1..16, fractional allowed: a mid-rise quantiser
// with 2^depth levels over -1..1), 1 downsample factor (1..10, fractional:
// a new input frame is taken each time a fractional counter passes it),
// 2 clipping threshold (dB, -96..48), 3 overflow (0 or 1: values past the
// threshold wrap around to the other side instead of clipping).
class BitCrush : public EffectKit {
 public:
  enum Param { Depth = 0, Downsample = 1, Threshold = 2, Overflow = 3 };

  BitCrush(float sampleRate, int channels);
  ~BitCrush() override;

  static std::unique_ptr<EffectKit> make(float sampleRate, int channels, int* result);

 protected:
  void update() noexcept DJ_NONBLOCKING override;
  int render(const float* const* in, float* const* out,
             int frames) noexcept DJ_NONBLOCKING override;
  void clear() noexcept DJ_NONBLOCKING override;

 private:
  float shape(float x) const noexcept DJ_NONBLOCKING;

  // Mixing thread: what update() derived from the parameters.
  float m_step = 2.0f / 256.0f;  // quantiser step
  float m_top = 1.0f;            // the highest level
  float m_factor = 1.0f;
  float m_threshold = 1.0f;  // linear
  bool m_overflow = false;
  // The sample-and-hold: frames left until the next is taken, and the
  // values held per channel.
  double m_countdown = 0.0;
  std::unique_ptr<float[]> m_held;
};

}  // namespace dj::dsp
