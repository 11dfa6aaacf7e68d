/*
 * Keeps bytes in a circular store where m_free alone tells full from empty, since the read and
 * write offsets are equal in both cases.
 */
#include "audio/deck/ringbuffer.h"

#include <algorithm>
#include <cstring>

namespace dj::audio {

RingBuffer::RingBuffer(size_t capacityBytes)
    : m_data(new unsigned char[capacityBytes]), m_capacity(capacityBytes), m_free(capacityBytes) {}

void RingBuffer::write(const void* data, size_t bytes) {
  if (m_capacity == 0 || bytes == 0) return;
  const auto* in = static_cast<const unsigned char*>(data);
  if (bytes >= m_capacity) {
    // Only the last capacity bytes survive.
    std::memcpy(m_data.get(), in + (bytes - m_capacity), m_capacity);
    m_readAt = 0;
    m_writeAt = 0;
    m_free = 0;
    return;
  }
  if (bytes > m_free) {
    // Drop the oldest bytes to make room.
    const size_t drop = bytes - m_free;
    m_readAt = (m_readAt + drop) % m_capacity;
    m_free += drop;
  }
  // The copy splits at the end of the storage: with capacity 8, write offset 6 and 5 bytes, 2 go
  // to the end and 3 to the front, leaving the offset at 3.
  const size_t first = std::min(bytes, m_capacity - m_writeAt);
  std::memcpy(m_data.get() + m_writeAt, in, first);
  std::memcpy(m_data.get(), in + first, bytes - first);
  m_writeAt = (m_writeAt + bytes) % m_capacity;
  m_free -= bytes;
}

bool RingBuffer::read(void* data, size_t bytes) {
  if (bytes > size()) return false;
  auto* out = static_cast<unsigned char*>(data);
  const size_t first = std::min(bytes, m_capacity - m_readAt);
  std::memcpy(out, m_data.get() + m_readAt, first);
  std::memcpy(out + first, m_data.get(), bytes - first);
  // After release() a read of zero bytes still gets here, and a modulo by zero would be undefined.
  m_readAt = m_capacity ? (m_readAt + bytes) % m_capacity : 0;
  m_free += bytes;
  return true;
}

void RingBuffer::clear() {
  m_readAt = 0;
  m_writeAt = 0;
  m_free = m_capacity;
}

void RingBuffer::release() {
  m_data.reset();
  m_capacity = 0;
  // Must follow the zeroing of the capacity, or m_free would take the old size.
  clear();
}

}  // namespace dj::audio
