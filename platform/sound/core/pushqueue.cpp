#include "platform/sound/core/pushqueue.h"

#include <algorithm>
#include <cstring>

namespace dj::snd::coremodule {

PushQueue::PushQueue(size_t initialFloats, size_t unit) : m_unit(std::max<size_t>(unit, 1)) {
  const size_t cap = std::max<size_t>(initialFloats, 64);
  m_oldest = m_newest = m_reading = new Ring(cap + (m_unit - cap % m_unit) % m_unit);
}

PushQueue::~PushQueue() {
  for (Ring* r = m_oldest; r;) {
    Ring* next = r->next.load();
    delete r;
    r = next;
  }
}

void PushQueue::freeDone() {
  while (m_oldest != m_newest && m_oldest->done.load(std::memory_order_acquire)) {
    Ring* next = m_oldest->next.load(std::memory_order_acquire);
    delete m_oldest;
    m_oldest = next;
  }
}

void PushQueue::write(const float* data, size_t count) {
  freeDone();
  while (count > 0) {
    Ring* r = m_newest;
    const uint64_t tail = r->tail.load(std::memory_order_relaxed);
    const uint64_t head = r->head.load(std::memory_order_acquire);
    size_t room = r->capacity - size_t(tail - head);
    room -= room % m_unit;
    if (room == 0) {
      // Full: a larger ring follows; this one is never written again.
      auto* bigger = new Ring(std::max(r->capacity * 2, count));
      r->next.store(bigger, std::memory_order_release);
      m_newest = bigger;
      continue;
    }
    const size_t n = std::min(room, count);
    const size_t at = size_t(tail % r->capacity);
    const size_t first = std::min(n, r->capacity - at);
    std::memcpy(r->data.get() + at, data, first * sizeof(float));
    std::memcpy(r->data.get(), data + first, (n - first) * sizeof(float));
    r->tail.store(tail + n, std::memory_order_release);
    m_written.fetch_add(n, std::memory_order_acq_rel);
    data += n;
    count -= n;
  }
}

void PushQueue::discard() {
  m_discardTo.store(m_written.load(std::memory_order_acquire), std::memory_order_release);
}

size_t PushQueue::readRing(Ring* r, float* out, size_t count) {
  const uint64_t head = r->head.load(std::memory_order_relaxed);
  const uint64_t tail = r->tail.load(std::memory_order_acquire);
  size_t n = std::min<size_t>(count, size_t(tail - head));
  n -= n % m_unit;
  if (n == 0) return 0;
  if (out) {
    const size_t at = size_t(head % r->capacity);
    const size_t first = std::min(n, r->capacity - at);
    std::memcpy(out, r->data.get() + at, first * sizeof(float));
    std::memcpy(out + first, r->data.get(), (n - first) * sizeof(float));
  }
  r->head.store(head + n, std::memory_order_release);
  return n;
}

size_t PushQueue::take(float* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    done += readRing(m_reading, out ? out + done : nullptr, count - done);
    if (done == count) break;
    Ring* next = m_reading->next.load(std::memory_order_acquire);
    if (!next) break;
    // The producer finished this ring before it linked the next one.
    if (m_reading->head.load(std::memory_order_relaxed) !=
        m_reading->tail.load(std::memory_order_acquire))
      continue;
    m_reading->done.store(true, std::memory_order_release);
    m_reading = next;
  }
  m_consumed.fetch_add(done, std::memory_order_acq_rel);
  return done;
}

size_t PushQueue::read(float* out, size_t count) {
  const uint64_t discardTo = m_discardTo.load(std::memory_order_acquire);
  const uint64_t consumed = m_consumed.load(std::memory_order_relaxed);
  if (consumed < discardTo) take(nullptr, size_t(discardTo - consumed));
  return take(out, count);
}

uint64_t PushQueue::queued() const {
  const uint64_t base = std::max(consumed(), m_discardTo.load(std::memory_order_acquire));
  const uint64_t w = written();
  return w > base ? w - base : 0;
}

}  // namespace dj::snd::coremodule
