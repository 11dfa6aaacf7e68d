#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/realtime/nonblocking.h"

namespace dj::audio {

// The recorder's float ring between the mixing thread, which writes what
// the output plays, and the pump thread, which reads it. One writer and one
// reader, neither ever waits: a write that does not fit is refused whole.
// Storage is allocated once, in the constructor.
class RecordRing {
 public:
  explicit RecordRing(size_t capacityFloats);

  size_t capacity() const { return m_capacity; }
  // Floats stored; exact for the reader, a lower bound for the writer.
  size_t size() const;
  size_t freeFloats() const { return m_capacity - size(); }

  // Writer: copies `count` floats times `gain`, all or nothing.
  bool write(const float* data, size_t count, float gain) noexcept DJ_NONBLOCKING;
  // Reader: copies up to `count` floats out; returns how many.
  size_t read(float* data, size_t count);
  // Reader, while the writer is idle: forgets what is stored.
  void clear();

 private:
  std::unique_ptr<float[]> m_data;
  const size_t m_capacity;
  alignas(64) std::atomic<uint64_t> m_written{0};
  alignas(64) std::atomic<uint64_t> m_read{0};
};

}  // namespace dj::audio
