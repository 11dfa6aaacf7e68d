#pragma once

#include <atomic>
#include <memory>

#include "platform/dsp/effectkit.h"

namespace dj::dsp {

// An algorithmic reverb: a pre-delay (up to 0.3 s), early reflections from
// a tapped delay line, and a late tail from a feedback delay network of
// eight lines mixed by a Householder matrix, with a low-pass damping filter
// in each line's loop and a bass boost (low shelf) on the wet signal.
//
// The input is the mean of the channels; even channels take the left taps
// and outputs, odd ones the right.
//
// Parameters: 0 wetness (0..1), 1 pre-delay (s, 0..0.3), 2 bass boost (dB,
// -18..18), 3 damping cut-off (Hz, 100..20000), 4 damping amount
// (0.0005..0.9995), 5 reverberation time (RT60, s, 1e-10..100), 6 ER/LR
// balance (-1 early only .. 1 late only), 7 early level (dB, -12..12), 8
// late level (dB, -12..12), 9 liveness (0..1: how far the damping cut-off
// rises or falls from parameter 3), 10 diffusion (0..1: the input all-pass
// diffusers), 11 steepness (0..1: how fast the early reflections fall).
//
// Hold: 0 freezes the tail (no input enters, loop gain exactly 1,
// undamped); 1 is normal; 2 accumulates (input enters at loop gain 1,
// undamped, each line clamped at +-16 so it stays finite).
class Reverb : public EffectKit {
 public:
  enum Param {
    Wetness = 0, PreDelay, BassBoost, LowPassCutOff, LowPassAmount, ReverbTime, Balance,
    EarlyLevel, LateLevel, Liveness, Diffusion, Steepness
  };
  static constexpr int kParams = 12;
  static constexpr int kPresets = 7;
  static constexpr int kLines = 8;
  static constexpr float kMaxPreDelay = 0.3f;
  static constexpr float kHoldClamp = 16.0f;
  enum Hold { Freeze = 0, Normal = 1, Accumulate = 2 };

  // `mode` is kept for the descriptions and copies; only 0 exists.
  Reverb(float sampleRate, int channels, int mode = 0);
  ~Reverb() override;

  static std::unique_ptr<EffectKit> make(float sampleRate, int channels, int* result);

  // Sets all twelve parameters; 2 (nothing changed) outside 0..6.
  int loadPreset(int index) noexcept DJ_NONBLOCKING;
  static const float* presetValues(int index);
  // 2 (mode kept) outside 0..2.
  int setHold(int hold) noexcept DJ_NONBLOCKING;
  int hold() const noexcept DJ_NONBLOCKING { return m_hold.load(std::memory_order_relaxed); }
  int mode() const { return m_mode; }

 protected:
  void update() noexcept DJ_NONBLOCKING override;
  int render(const float* const* in, float* const* out,
             int frames) noexcept DJ_NONBLOCKING override;
  void clear() noexcept DJ_NONBLOCKING override;
  bool makeStorage() override;

 private:
  struct Line {
    float* data = nullptr;
    int length = 0;  // frames, power of two
    int mask = 0;
    int write = 0;
  };
  struct Shelf {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  };
  static Shelf lowShelf(double gainDb, double sampleRate) noexcept DJ_NONBLOCKING;
  static constexpr int kAllLines = 2 + 4 + kLines;
  // The lines in the order their block holds them.
  void allLines(Line** lines);

  const int m_mode;
  std::atomic<int> m_hold{Normal};
  std::unique_ptr<float[]> m_memory;
  Line m_preDelay;
  Line m_early;            // tapped line after the pre-delay
  Line m_diffusers[4];     // input all-passes
  int m_diffuserDelay[4] = {};
  Line m_tank[kLines];
  int m_tankDelay[kLines] = {};
  float m_damp[kLines] = {};  // damping low-pass states
  int m_tapFrames[2][8] = {};
  // Mixing thread: settings taken in update().
  int m_preDelayFrames = 0;
  float m_loopGain[kLines] = {};
  float m_dampPole = 0.0f;
  float m_dampAmount = 0.0f;
  float m_diffusion = 0.0f;
  float m_tapGain[2][8] = {};
  int m_holdNow = Normal;
  enum { kWet, kEarly, kLate, kBass, kSmoothed };
  float m_now[kSmoothed] = {};
  float m_target[kSmoothed] = {};
  bool m_started = false;
  Shelf m_shelf;
  std::unique_ptr<double[]> m_shelfState;  // two per channel
};

}  // namespace dj::dsp
