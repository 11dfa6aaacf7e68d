#pragma once

#include <cstdint>
#include <vector>

namespace dj::audio {

// A peak programme meter: per channel a peak follower that rises within
// about 10 ms and falls back by 24 dB in 2.8 s. It writes one value per
// channel and frame. Allocates only in its constructor.
class PeakMeter {
 public:
  PeakMeter(double sampleRate, int channels);

  // Meters `frames` interleaved frames of `in` and writes the meter value
  // of every frame and channel into `out` (frames x channels).
  void process(const float* in, float* out, uint32_t frames);
  void reset();

  int channels() const { return m_channels; }

 private:
  int m_channels;
  float m_attack;   // share of the distance to a higher peak taken per sample
  float m_release;  // factor per sample while falling
  std::vector<float> m_levels;
};

}  // namespace dj::audio
