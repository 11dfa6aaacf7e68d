#pragma once

#include <cstdint>
#include <vector>

namespace dj::snd::encodermodule {

// The sample format an encoder receives: the channel's own.
struct PcmFormat {
  uint32_t rate = 44100;
  uint32_t channels = 2;
  uint32_t sampleBytes = 4;  // 4: 32-bit float; 2: 16-bit; 1: 8-bit unsigned
  bool isFloat() const { return sampleBytes == 4; }
  uint32_t frameBytes() const { return sampleBytes * channels; }
};

// A RIFF/WAVE header for `dataBytes` of audio. Float data gets the IEEE
// float format tag and a "fact" chunk (unless `streamed`). A streamed header
// (for a pipe, length unknown) carries 0xFFFFFFFF sizes.
std::vector<uint8_t> wavHeader(const PcmFormat& format, uint64_t dataBytes, bool streamed);

}  // namespace dj::snd::encodermodule
