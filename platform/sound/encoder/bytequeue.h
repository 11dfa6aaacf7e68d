#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace dj::snd::encodermodule {

// A single-producer, single-consumer byte ring. The producer (the thread
// reading the channel, possibly an audio thread) never blocks or allocates:
// what does not fit is refused and counted by the caller.
class ByteQueue {
 public:
  explicit ByteQueue(size_t capacity) {
    size_t size = 1;
    while (size < capacity) size <<= 1;
    m_mask = size - 1;
    m_data.reset(new uint8_t[size]);
  }

  // Brings every page of the ring into memory without changing a byte, so
  // that the producer's first pass takes no page fault (on an audio thread
  // each would cost time there, and can wait behind another thread's
  // mapping changes). Safe while the producer and consumer run: meant for
  // the consumer's thread as it starts, since for a large ring it takes a
  // few milliseconds. False where the kernel cannot (before Linux 5.14).
  bool populate() {
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const auto from = uintptr_t(m_data.get()) & ~(page - 1);
    const auto to = (uintptr_t(m_data.get()) + capacity() + page - 1) & ~(page - 1);
    return madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
  }

  size_t capacity() const { return m_mask + 1; }
  // Bytes taken out since the start: with used(), what was ever put in.
  uint64_t popped() const { return m_read.load(std::memory_order_acquire); }
  size_t used() const {
    return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire);
  }

  // Producer side: all or nothing.
  bool push(const void* data, size_t bytes) {
    const size_t write = m_write.load(std::memory_order_relaxed);
    const size_t read = m_read.load(std::memory_order_acquire);
    if (capacity() - (write - read) < bytes) return false;
    const size_t at = write & m_mask;
    const size_t first = std::min(bytes, capacity() - at);
    std::memcpy(m_data.get() + at, data, first);
    std::memcpy(m_data.get(), static_cast<const uint8_t*>(data) + first, bytes - first);
    m_write.store(write + bytes, std::memory_order_release);
    return true;
  }

  // Consumer side: up to `bytes`; returns how many were taken.
  size_t pop(void* out, size_t bytes) {
    const size_t read = m_read.load(std::memory_order_relaxed);
    const size_t write = m_write.load(std::memory_order_acquire);
    const size_t n = std::min(bytes, write - read);
    const size_t at = read & m_mask;
    const size_t first = std::min(n, capacity() - at);
    std::memcpy(out, m_data.get() + at, first);
    std::memcpy(static_cast<uint8_t*>(out) + first, m_data.get(), n - first);
    m_read.store(read + n, std::memory_order_release);
    return n;
  }

 private:
  std::unique_ptr<uint8_t[]> m_data;
  size_t m_mask = 0;
  std::atomic<size_t> m_write{0};
  std::atomic<size_t> m_read{0};
};

}  // namespace dj::snd::encodermodule
