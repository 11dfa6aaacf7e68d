#pragma once

#include <cstdint>

#include "audio/deck/framesource.h"

namespace dj::audio {

// Lets the scratcher play from the deck's decode ring: forwards the five
// calls unchanged. A template so this header needs none of the ring's.
template <class Ring>
class RingFrameSource final : public FrameSource {
 public:
  explicit RingFrameSource(Ring& ring) : m_ring(ring) {}

  int sampleRate() const override { return m_ring.sampleRate(); }
  int64_t totalFrames() const override { return m_ring.totalFrames(); }
  int64_t readPosition() const override { return m_ring.readPosition(); }
  int64_t read(float* stereo, int64_t frames) DJ_NONBLOCKING override {
    return m_ring.read(stereo, frames);
  }
  bool seek(int64_t frame) DJ_NONBLOCKING override { return m_ring.seek(frame); }

 private:
  Ring& m_ring;
};

}  // namespace dj::audio
