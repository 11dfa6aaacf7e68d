#pragma once

#include <cstddef>
#include <memory>

namespace dj::audio {

// A plain byte ring of fixed capacity. Writing more than is free drops the
// oldest bytes; reading asks for an exact count and fails when fewer are
// stored. Storage is allocated once, in the constructor.
class RingBuffer {
 public:
  explicit RingBuffer(size_t capacityBytes);

  size_t capacity() const { return m_capacity; }
  size_t size() const { return m_capacity - m_free; }
  size_t freeBytes() const { return m_free; }

  void write(const void* data, size_t bytes);
  // Copies exactly `bytes` bytes out; false (nothing copied) when fewer are
  // stored.
  bool read(void* data, size_t bytes);
  void clear();
  // Empties the ring and frees its storage; capacity() is then 0.
  void release();

 private:
  std::unique_ptr<unsigned char[]> m_data;
  size_t m_capacity;
  size_t m_readAt = 0;
  size_t m_writeAt = 0;
  size_t m_free;
};

}  // namespace dj::audio
