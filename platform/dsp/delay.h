#pragma once

#include <memory>

#include "platform/dsp/modulatedkit.h"

namespace dj::dsp {

// A feedback delay: one line per channel, read at the mean delay with
// linear interpolation (exact at whole frames), feedback through a one-pole
// low pass, cross feedback between channel pairs (0-1, 2-3, ...).
//
// Per channel: tap = the line `delay` frames back; the line is fed x +
// feedback x LP(tap mixed with the partner's); y = dry x + wet tap; out =
// (1 - wetness) x + wetness y.
//
// The line holds P frames, P the smallest power of two not below rate x the
// maximum delay, allocated when the kit is prepared; the mean delay may go up to
// (P - 1) / rate seconds (and 60 s), times 1 - the modulation range. The
// modulation range may not exceed the limit given at creation; with a limit
// of 0 the delay is never modulated, and the oscillator settings are only
// kept.
//
// Parameters: 0 modulation range (relative to the delay, 0..limit), 1
// oscillator rate (Hz, 0..20), 2 mean delay (s), 3 feedback (0..0.9999), 4
// dry, 5 wet (0..1), 6 low pass in the feedback (0..0.9999), 7 cross
// feedback, 8 wetness (0..1).
class Delay : public ModulatedKit {
 public:
  enum Param {
    Range = 0, Rate, MeanDelay, Feedback, Dry, Wet, FeedbackLowPass, CrossFeedback, Wetness
  };
  static constexpr int kParams = 9;
  static constexpr float kMaxDelaySeconds = 8.0f;

  Delay(float sampleRate, int channels, float maxDelaySeconds = kMaxDelaySeconds,
        float modulationLimit = 0.0f);
  ~Delay() override;

  static std::unique_ptr<EffectKit> make(float sampleRate, int channels, int* result);
  // P for a rate and a maximum delay.
  static int lineFrames(float sampleRate, float maxDelaySeconds);
  int lineFrames() const { return m_length; }
  float maxDelaySeconds() const { return m_maxDelay; }
  float modulationLimit() const { return m_modulationLimit; }

 protected:
  void update() noexcept DJ_NONBLOCKING override;
  int render(const float* const* in, float* const* out,
             int frames) noexcept DJ_NONBLOCKING override;
  void clear() noexcept DJ_NONBLOCKING override;
  bool makeStorage() override;

 private:
  Delay(float sampleRate, int channels, float maxDelaySeconds, float modulationLimit, int length);

  const float m_maxDelay;
  const float m_modulationLimit;
  const int m_length;  // frames per channel, a power of two
  const int m_mask;
  int m_write = 0;
  // Frames written since the lines were last cleared, up to m_length; an
  // older frame reads as 0.
  int m_fresh = 0;
  std::unique_ptr<float[]> m_lines;
  std::unique_ptr<float[]> m_lowPass;  // per channel
  float m_delayFrames = 1.0f;
  enum { kFeedback, kDry, kWet, kLowPass, kCross, kWetness, kSmoothed };
  float m_now[kSmoothed] = {};
  float m_target[kSmoothed] = {};
  bool m_started = false;
};

}  // namespace dj::dsp
