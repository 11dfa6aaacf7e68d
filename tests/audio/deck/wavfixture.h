#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace dj::test {

// Generated sound for the deck tests and benchmarks: interleaved floats.
struct Sound {
  int rate = 44100;
  int channels = 2;
  std::vector<float> samples;
  int64_t frames() const { return int64_t(samples.size()) / channels; }
};

// `frames` frames whose sample of each channel is sample(frame, channel).
Sound makeSound(int rate, int channels, int64_t frames,
                const std::function<float(int64_t frame, int channel)>& sample);

// Writes a 32-bit float WAV file; false when it cannot be written.
bool writeFloatWav(const QString& path, const Sound& sound);

}  // namespace dj::test
