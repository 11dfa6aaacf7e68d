#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace dj::bench {

// A stereo sine at half scale as a stream procedure: the benchmarks' stand-in
// for a playing deck. step is the phase step per frame.
struct Tone {
  double phase = 0.0;
  double step = 0.0;
};

inline uint32_t toneProc(uint32_t, void* buffer, uint32_t length, void* user) {
  auto& t = *static_cast<Tone*>(user);
  auto* out = static_cast<float*>(buffer);
  for (uint32_t f = 0; f < length / 8; ++f) {
    const auto v = float(0.5 * std::sin(t.phase));
    out[f * 2] = v;
    out[f * 2 + 1] = v;
    t.phase += t.step;
  }
  t.phase = std::fmod(t.phase, 2.0 * std::numbers::pi);
  return length;
}

}  // namespace dj::bench
