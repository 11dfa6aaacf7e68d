#pragma once

#include <cstdint>

#include "platform/realtime/nonblocking.h"

namespace dj::dsp {

// The low-frequency oscillator of the modulation kits: one phase shared by
// every channel, read per channel with a fixed offset, and values between 0
// and 1 (0 is where each kit's sweep starts).
//
// Kinds: 0 sine, 1 saw, 2 triangle, 3 none (held at 0, so a kit without an
// oscillator sits at its base setting), 4 noise (a smoothed random walk,
// one per channel). With phase code q, channel k lags channel 0 by
// k x (q mod 4) quarter periods. Changing the rate keeps the phase, so a
// new tempo never jumps the sweep.
//
// Mixing thread only; the owning kit hands its settings over in update().
class Lfo {
 public:
  enum Kind { Sine = 0, Saw = 1, Triangle = 2, None = 3, Noise = 4 };
  static constexpr int kKinds = 5;
  static constexpr int kMaxChannels = 32;

  explicit Lfo(float sampleRate = 48000.0f) noexcept;

  // Hz, not negative; other values stop the oscillator.
  void setRate(float hz) noexcept DJ_NONBLOCKING;
  float rate() const noexcept DJ_NONBLOCKING { return m_rate; }
  // 2 (kind kept) outside 0..4.
  int setKind(int kind) noexcept DJ_NONBLOCKING;
  int kind() const noexcept DJ_NONBLOCKING { return m_kind; }
  // 2 (code kept) below 0.
  int setPhaseCode(int code) noexcept DJ_NONBLOCKING;
  // Back to phase 0 and the noise walks to their start.
  void reset() noexcept DJ_NONBLOCKING;

  // Moves the oscillator on by `frames` frames.
  void advance(int frames) noexcept DJ_NONBLOCKING;
  // Channel `channel`'s value at the current position, 0..1.
  float value(int channel) const noexcept DJ_NONBLOCKING;
  double phase() const noexcept DJ_NONBLOCKING { return m_phase; }

 private:
  float shape(double phase) const noexcept DJ_NONBLOCKING;
  uint32_t nextRandom() noexcept DJ_NONBLOCKING;

  float m_sampleRate;
  float m_rate = 0.0f;
  double m_increment = 0.0;  // phase per frame
  double m_phase = 0.0;      // 0..1
  int m_kind = Sine;
  int m_quarters = 0;  // phase code mod 4
  uint32_t m_random = 0x2545f491u;
  float m_walk[kMaxChannels] = {};
  float m_smoothed[kMaxChannels] = {};
};

}  // namespace dj::dsp
