/*
 * Serialises a WAV header into a byte vector, appending chunk by chunk in file order through small
 * little-endian writers. Its length depends on the format and the streamed flag, not on the amount
 * of audio, so a caller can overwrite an earlier header in place.
 */
#include "platform/sound/encoder/wavheader.h"

#include <algorithm>

namespace dj::snd::encodermodule {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void tag(std::vector<uint8_t>& out, const char* t) { out.insert(out.end(), t, t + 4); }

}  // namespace

std::vector<uint8_t> wavHeader(const PcmFormat& format, uint64_t dataBytes, bool streamed) {
  const bool fact = format.isFloat() && !streamed;
  const uint32_t fmtBytes = format.isFloat() ? 18 : 16;
  const uint32_t headerBytes = 12 + 8 + fmtBytes + (fact ? 12 : 0) + 8;
  const uint32_t data =
      streamed ? 0xFFFFFFFFu : uint32_t(std::min<uint64_t>(dataBytes, 0xFFFFFFFFu));
  // The RIFF size leaves out the first 8 bytes: a 44-byte header with 1000 audio bytes gives 1036.
  // The 64-bit sum cannot wrap before it is clamped.
  const uint64_t riff = uint64_t(headerBytes) - 8 + data;
  std::vector<uint8_t> out;
  out.reserve(headerBytes);
  tag(out, "RIFF");
  put32(out, streamed ? 0xFFFFFFFFu : uint32_t(std::min<uint64_t>(riff, 0xFFFFFFFFu)));
  tag(out, "WAVE");
  tag(out, "fmt ");
  put32(out, fmtBytes);
  put16(out, format.isFloat() ? 3 : 1);
  put16(out, format.channels);
  put32(out, format.rate);
  put32(out, format.rate * format.frameBytes());
  put16(out, format.frameBytes());
  put16(out, format.sampleBytes * 8);
  if (format.isFloat()) put16(out, 0);
  if (fact) {
    tag(out, "fact");
    put32(out, 4);
    // Counts frames, not samples: 8000 bytes of stereo float give 1000.
    put32(out, uint32_t(std::min<uint64_t>(dataBytes / format.frameBytes(), 0xFFFFFFFFu)));
  }
  tag(out, "data");
  put32(out, data);
  return out;
}

}  // namespace dj::snd::encodermodule
