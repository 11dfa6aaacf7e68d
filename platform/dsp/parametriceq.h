#pragma once

#include <atomic>
#include <memory>

#include "platform/dsp/effectkit.h"

namespace dj::dsp {

// A parametric equaliser section of one of thirteen types: RBJ biquads for
// the second-order types, bilinear one-pole sections for the first-order
// ones, in double precision.
//
// Parameters: 0 FC (Hz, 20..20000 and at most 0.49 x rate), 1 Q (0.1..24),
// 2 gain (dB, -24..24). Types (setType): 0 first-order low pass, 1 low pass,
// 2 first-order high pass, 3 high pass, 4 band pass, 5 first-order low
// shelf, 6 low shelf, 7 first-order high shelf, 8 high shelf, 9 peak,
// 10 notch, 11 first-order all pass, 12 all pass. A new kit is a peak at
// 1 kHz, Q 0.7071, 0 dB: it leaves the signal as it is.
class ParametricEq : public EffectKit {
 public:
  enum Param { FC = 0, Q = 1, Gain = 2 };
  static constexpr int kTypes = 13;
  static constexpr int kDefaultType = 9;

  ParametricEq(float sampleRate, int channels);
  ~ParametricEq() override;

  static std::unique_ptr<EffectKit> make(float sampleRate, int channels, int* result);

  // kKitOutOfRange (type kept) outside 0..12.
  int setType(int type) noexcept DJ_NONBLOCKING;
  int getType() const noexcept DJ_NONBLOCKING { return m_type.load(std::memory_order_relaxed); }
  // Stored for the descriptions; the sections never need it to stay clear
  // of subnormal numbers.
  int setNoiseAddition(bool on) noexcept DJ_NONBLOCKING;
  bool getNoiseAddition() const noexcept DJ_NONBLOCKING {
    return m_noise.load(std::memory_order_relaxed);
  }
  // The attenuation in dB at `frequency` Hz of the section as set now
  // (the gain is its negative). Any thread.
  double response(double frequency) const;

  void copySettingsFrom(const EffectKit& other) override;

 protected:
  void update() noexcept DJ_NONBLOCKING override;
  int render(const float* const* in, float* const* out,
             int frames) noexcept DJ_NONBLOCKING override;
  void clear() noexcept DJ_NONBLOCKING override;

 private:
  struct Coefficients {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  };
  struct Settings {
    int type;
    double fc, q, gain;
  };
  static Coefficients design(const Settings& s, double sampleRate) noexcept DJ_NONBLOCKING;
  Settings current() const noexcept DJ_NONBLOCKING;
  void runSection(const Coefficients& k, const float* const* in, float* const* out, int offset,
                  int frames) noexcept DJ_NONBLOCKING;

  std::atomic<int> m_type{kDefaultType};
  std::atomic<bool> m_noise{false};
  // Mixing thread: the glide from the settings in use toward the new ones.
  Settings m_from{};
  Settings m_to{};
  Settings m_now{};
  int m_glideLeft = 0;
  bool m_started = false;
  Coefficients m_coefficients;
  std::unique_ptr<double[]> m_state;  // z1, z2 per channel
};

}  // namespace dj::dsp
