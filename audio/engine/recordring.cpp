/*
 * Passes floats from one writer to one reader through two running totals, written and read, which
 * are reduced modulo the capacity only to find a slot. Equal totals mean empty and a difference of
 * the full capacity means full, so no slot has to stay unused.
 */
#include "audio/engine/recordring.h"

#include <algorithm>

namespace dj::audio {

RecordRing::RecordRing(size_t capacityFloats)
    : m_data(new float[std::max<size_t>(capacityFloats, 1)]()),
      m_capacity(std::max<size_t>(capacityFloats, 1)) {}

size_t RecordRing::size() const {
  // The read total is loaded first: the written total can only have grown since, so the difference
  // cannot go below zero.
  const uint64_t read = m_read.load(std::memory_order_acquire);
  return size_t(m_written.load(std::memory_order_acquire) - read);
}

bool RecordRing::write(const float* data, size_t count, float gain) noexcept {
  const uint64_t w = m_written.load(std::memory_order_relaxed);
  const uint64_t r = m_read.load(std::memory_order_acquire);
  if (count > m_capacity - size_t(w - r)) return false;
  size_t at = size_t(w % m_capacity);
  for (size_t i = 0; i < count; ++i) {
    m_data[at] = data[i] * gain;
    if (++at == m_capacity) at = 0;
  }
  // Publishes the floats: a reader that acquires this total also sees the samples copied before
  // it.
  m_written.store(w + count, std::memory_order_release);
  return true;
}

size_t RecordRing::read(float* data, size_t count) {
  const uint64_t r = m_read.load(std::memory_order_relaxed);
  const uint64_t w = m_written.load(std::memory_order_acquire);
  const size_t n = std::min(count, size_t(w - r));
  const size_t at = size_t(r % m_capacity);
  // Splits the copy at the end of the storage: with capacity 8, read total 6 and 5 floats to take,
  // 2 come from slots 6 and 7 and 3 from the start.
  const size_t first = std::min(n, m_capacity - at);
  std::copy_n(m_data.get() + at, first, data);
  std::copy_n(m_data.get(), n - first, data + first);
  m_read.store(r + n, std::memory_order_release);
  return n;
}

void RecordRing::clear() { m_read.store(m_written.load(std::memory_order_acquire)); }

}  // namespace dj::audio
