/*
 * A ring of floats between one writer and one reader. Head and tail are running totals that never
 * wrap to the capacity; their difference is the amount held, and only their remainder gives a
 * place in the buffer. Each side publishes its total with a release store after copying, and
 * discard just leaves a mark that the next read skips to.
 */
#include "platform/sound/core/pushqueue.h"

#include <algorithm>
#include <cstring>

namespace dj::snd::coremodule {

namespace {

// At least one unit, then up to a multiple of it: 10 floats in units of 4 give 12, and 0 gives 4.
size_t wholeUnits(size_t floats, size_t unit) {
  const size_t at = std::max<size_t>(floats, unit);
  return at + (unit - at % unit) % unit;
}

}  // namespace

PushQueue::PushQueue(size_t capacityFloats, size_t unit)
    : m_unit(std::max<size_t>(unit, 1)),
      m_capacity(wholeUnits(capacityFloats, m_unit)),
      // Zeroed here, so that every page is in memory before the audio
      // thread first touches it.
      m_data(new float[m_capacity]()) {}

bool PushQueue::write(const float* data, size_t count) {
  const uint64_t tail = m_tail.load(std::memory_order_relaxed);
  const uint64_t head = m_head.load(std::memory_order_acquire);
  if (count > m_capacity - size_t(tail - head)) {
    m_dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  const size_t at = size_t(tail % m_capacity);
  // A block may run past the end: with capacity 12, place 10 and 4 floats, 2 go to the end and 2
  // to the start.
  const size_t first = std::min(count, m_capacity - at);
  std::memcpy(m_data.get() + at, data, first * sizeof(float));
  std::memcpy(m_data.get(), data + first, (count - first) * sizeof(float));
  m_tail.store(tail + count, std::memory_order_release);
  return true;
}

void PushQueue::discard() {
  m_discardTo.store(m_tail.load(std::memory_order_acquire), std::memory_order_release);
}

size_t PushQueue::take(float* out, size_t count) {
  const uint64_t head = m_head.load(std::memory_order_relaxed);
  const uint64_t tail = m_tail.load(std::memory_order_acquire);
  size_t n = std::min<size_t>(count, size_t(tail - head));
  // A partial unit stays queued: in units of 2, a count of 5 takes 4.
  n -= n % m_unit;
  if (n == 0) return 0;
  if (out) {
    const size_t at = size_t(head % m_capacity);
    const size_t first = std::min(n, m_capacity - at);
    std::memcpy(out, m_data.get() + at, first * sizeof(float));
    std::memcpy(out + first, m_data.get(), (n - first) * sizeof(float));
  }
  m_head.store(head + n, std::memory_order_release);
  return n;
}

size_t PushQueue::read(float* out, size_t count) {
  const uint64_t discardTo = m_discardTo.load(std::memory_order_acquire);
  const uint64_t head = m_head.load(std::memory_order_relaxed);
  if (head < discardTo) take(nullptr, size_t(discardTo - head));
  return take(out, count);
}

uint64_t PushQueue::queued() const {
  // Until the reader has skipped to the mark, discarded floats lie beyond the head and must not be
  // counted.
  const uint64_t base = std::max(consumed(), m_discardTo.load(std::memory_order_acquire));
  const uint64_t w = written();
  return w > base ? w - base : 0;
}

}  // namespace dj::snd::coremodule
