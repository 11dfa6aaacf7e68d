#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dj::snd {

// Plain PCM WAV files read without FFmpeg, so opening one never loads the
// decoder module: RIFF/WAVE with integer PCM of 8, 16, 24 or 32 bits or IEEE
// float of 32 or 64 bits (also as the subformat of WAVE_FORMAT_EXTENSIBLE),
// 1 to 8 channels, chunks in any order. Frames come out as interleaved
// floats with the values FFmpeg's PCM decoders give for the same file.
//
// Built into the core module (it links no library); the core asks it first
// for files named *.wav and hands whatever it does not read to the decoder
// module. Reads touch the file: never on an audio thread.
class WavReader final {
 public:
  // Opens `path`; `flags` are the open's flags (the ones that describe the
  // stream are kept). Null when it cannot be used, with *error set to the
  // layer's code; *otherDecoder is then true when the file is not one this
  // reader reads (another container, a compressed coding, more than 8
  // channels) and the decoder module should try it. A WAV of a kind it
  // reads that is damaged (a cut header, no frames, no channels, a rate
  // beyond what the layer plays) is an error, not handed on.
  static std::unique_ptr<WavReader> open(const std::string& path, uint32_t flags, int* error,
                                         bool* otherDecoder);
  // Whether the core asks this reader first: a name ending in .wav, in any
  // case.
  static bool claims(const std::string& path);
  ~WavReader();
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  uint32_t rate() const { return m_rate; }
  uint32_t channels() const { return m_channels; }
  uint32_t flags() const { return m_flags; }
  uint32_t originalResolution() const { return m_bits; }
  int64_t lengthFrames() const { return m_frames; }
  int64_t positionFrames() const { return m_position; }
  uint64_t fileSize() const { return m_fileSize; }
  // The byte of the file the next read begins at.
  uint64_t fileOffset() const { return m_dataStart + uint64_t(m_position) * m_frameBytes; }
  // false with *error = SND_ERROR_POSITION outside 0..length.
  bool seekFrames(int64_t frame, int* error);
  // Up to `frames` frames into `out`; fewer at the end. When the file no
  // longer holds what it held at open (cut, or its drive gone), the frames
  // that are there, and *error = SND_ERROR_FILEOPEN when there were none.
  int64_t readFrames(float* out, int64_t frames, int* error);

  enum class Encoding { U8, S16, S24, S32, F32, F64 };

 private:
  WavReader(int fd, uint32_t rate, uint32_t channels, uint32_t flags, Encoding encoding,
            uint32_t bits);

  int m_fd;
  uint32_t m_rate;
  uint32_t m_channels;
  uint32_t m_flags;
  Encoding m_encoding;
  uint32_t m_bits;
  uint32_t m_frameBytes;
  uint64_t m_fileSize = 0;
  uint64_t m_dataStart = 0;
  int64_t m_frames = 0;
  int64_t m_position = 0;
  std::vector<uint8_t> m_bytes;  // scratch: one read's bytes
};

}  // namespace dj::snd
