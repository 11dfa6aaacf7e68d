#pragma once

#include <atomic>
#include <memory>

#include "platform/dsp/modulatedkit.h"

namespace dj::dsp {

// Chorus, flanger and vibrato: a fractional delay line (up to 0.25 s, read
// with 4-point cubic interpolation) in a feedforward/feedback/blend
// structure.
//
// Per channel: the line is fed v = x + feedback x LP(f), where f is the
// line's output at the fixed tap (parameter 2), LP a one-pole low pass
// (parameter 6 its pole) and f mixed with the partner channel's (cross
// feedback, channels paired 0-1, 2-3, ...); the modulated tap lies
// parameter 0 x (oscillator 0..1) seconds behind the fixed one; y = blend
// x v + feedforward x modulated tap; out = (1 - wetness) x + wetness y.
//
// Parameters: 0 modulation range (s, 0..0.1), 1 oscillator rate (Hz,
// 0..20), 2 delay (s, 0..0.15), 3 feedback (-0.9999..0.9999), 4
// feedforward, 5 blend (0..1), 6 low pass in the feedback (0..0.9999), 7
// cross feedback, 8 wetness (0..1). Five presets set them all at once.
class ChorusFlanger : public ModulatedKit {
 public:
  enum Param {
    Range = 0, Rate, Delay, Feedback, Feedforward, Blend, FeedbackLowPass, CrossFeedback, Wetness
  };
  static constexpr int kParams = 9;
  static constexpr int kPresets = 5;
  static constexpr double kMaxSeconds = 0.25;

  ChorusFlanger(float sampleRate, int channels);
  ~ChorusFlanger() override;

  static std::unique_ptr<EffectKit> make(float sampleRate, int channels, int* result);

  // Sets the nine parameters of preset `index` (0 default chorus, 1 white
  // chorus, 2 flanger, 3 flanger with feedback, 4 vibrato), a sine
  // oscillator and phase code 1; 2 (nothing changed) outside 0..4.
  int loadPreset(int index) noexcept DJ_NONBLOCKING;
  int preset() const noexcept DJ_NONBLOCKING { return m_preset.load(std::memory_order_relaxed); }
  static const float* presetValues(int index);

 protected:
  void update() noexcept DJ_NONBLOCKING override;
  int render(const float* const* in, float* const* out,
             int frames) noexcept DJ_NONBLOCKING override;
  void clear() noexcept DJ_NONBLOCKING override;
  bool makeStorage() override;

 private:
  struct Channel {
    float lowPass = 0.0f;
    float delay = 0.0f;  // modulated tap in frames at the end of the last step
  };
  float modulatedDelay(int channel) const noexcept DJ_NONBLOCKING;

  std::atomic<int> m_preset{0};
  int m_length = 0;  // frames per channel, a power of two
  int m_mask = 0;
  int m_write = 0;
  std::unique_ptr<float[]> m_lines;
  std::unique_ptr<Channel[]> m_state;
  enum { kRange, kDelay, kFeedback, kFeedforward, kBlend, kLowPass, kCross, kWet, kSmoothed };
  float m_now[kSmoothed] = {};
  float m_target[kSmoothed] = {};
  bool m_started = false;
};

}  // namespace dj::dsp
