#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace dj::audio {

// A bounded lock-free queue for one producing and one consuming thread,
// used to hand events out of the mixing thread. push() and pop() never
// allocate, lock or wait; a full queue refuses the item and counts it.
template <class T>
class SpscQueue {
 public:
  // Capacity is rounded up to a power of two; storage is allocated here.
  explicit SpscQueue(size_t capacity) : m_mask(roundUp(capacity) - 1), m_items(new T[m_mask + 1]) {}

  // Producer thread.
  bool push(const T& item) {
    const size_t tail = m_tail.load(std::memory_order_relaxed);
    if (tail - m_head.load(std::memory_order_acquire) > m_mask) {
      m_dropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    m_items[tail & m_mask] = item;
    m_tail.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer thread.
  bool pop(T& item) {
    const size_t head = m_head.load(std::memory_order_relaxed);
    if (head == m_tail.load(std::memory_order_acquire)) return false;
    item = m_items[head & m_mask];
    m_head.store(head + 1, std::memory_order_release);
    return true;
  }

  size_t capacity() const { return m_mask + 1; }
  size_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

 private:
  static size_t roundUp(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
  }

  const size_t m_mask;
  std::unique_ptr<T[]> m_items;
  alignas(64) std::atomic<size_t> m_tail{0};
  alignas(64) std::atomic<size_t> m_head{0};
  std::atomic<size_t> m_dropped{0};
};

}  // namespace dj::audio
