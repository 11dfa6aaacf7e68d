#pragma once

#include <array>
#include <atomic>

#include "platform/dsp/effectkit.h"

namespace dj::test {

// A kit that multiplies by parameter 0 ("gain"), fails with parameter 1
// when it is not 0, and only stores parameter 2 ("aux"). It logs the aux
// value and the frames of each of its first calls, and counts makes and
// clears, so chain tests can see what reached it and when.
class GainTestKit : public dj::dsp::EffectKit {
 public:
  enum { Gain = 0, Fail = 1, Aux = 2 };
  static constexpr int kLogSize = 4096;

  GainTestKit(float sampleRate, int channels);
  ~GainTestKit() override;

  static std::atomic<int> made;
  std::atomic<int> calls{0};
  std::atomic<int> clears{0};
  std::array<float, kLogSize> auxLog{};
  std::array<int, kLogSize> framesLog{};

  static std::unique_ptr<dj::dsp::EffectKit> make(float sampleRate, int channels, int* result);

 protected:
  void update() noexcept DJ_NONBLOCKING override;
  int render(const float* const* in, float* const* out,
             int frames) noexcept DJ_NONBLOCKING override;
  void clear() noexcept DJ_NONBLOCKING override;

 private:
  float m_gain = 1.0f;
};

}  // namespace dj::test
