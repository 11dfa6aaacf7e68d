#pragma once

#include <cstdint>

#include "platform/realtime/nonblocking.h"

namespace dj::audio {

// Decoded stereo frames of one track, read from a moving position: what the
// scratcher plays from. The deck's decode ring is one; tests use buffers.
//
// A frame is two 32-bit floats (left, right). read() and seek() are called
// from the mixing thread and never lock, wait or allocate: read() returns
// what is there rather than wait for data that is not decoded yet.
class FrameSource {
 public:
  virtual ~FrameSource() = default;

  virtual int sampleRate() const = 0;
  virtual int64_t totalFrames() const = 0;
  virtual int64_t readPosition() const = 0;

  // Copies up to `frames` frames from the read position into `stereo` and
  // advances the position by what it copied (fewer at the end of the track,
  // or when the data is not there yet).
  virtual int64_t read(float* stereo, int64_t frames) DJ_NONBLOCKING = 0;
  // Moves the read position; false when `frame` lies outside 0..totalFrames().
  virtual bool seek(int64_t frame) DJ_NONBLOCKING = 0;
};

}  // namespace dj::audio
