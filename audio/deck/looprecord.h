#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace dj::audio {

// A deck's loop: written by the engine thread under `lock`; the mixing
// thread never locks. Taking the lock makes its sequence odd and letting it
// go makes it even again, so the mixing thread's copy() can tell a settled
// loop from one being written (it then keeps its last copy).
struct LoopRecord {
  class WriteLock {
   public:
    void lock() {
      m_mutex.lock();
      m_sequence.fetch_add(1, std::memory_order_acq_rel);
    }
    void unlock() {
      m_sequence.fetch_add(1, std::memory_order_release);
      m_mutex.unlock();
    }
    uint64_t sequence() const { return m_sequence.load(std::memory_order_acquire); }

   private:
    std::mutex m_mutex;
    std::atomic<uint64_t> m_sequence{0};
  };

  struct Copy {
    bool wrap = false;
    int64_t start = -1;
    int64_t end = -1;
  };

  // Mixing thread: the loop as the last writer left it; false while a
  // writer holds the lock or wrote during the copy.
  bool copy(Copy& out) const {
    const uint64_t before = lock.sequence();
    if (before & 1) return false;
    Copy c{wrap.load(), start.load(), end.load()};
    if (lock.sequence() != before) return false;
    out = c;
    return true;
  }

  WriteLock lock;
  // When the read position is found past the end: keep the phase (true) or
  // restart at the start (false).
  std::atomic<bool> wrap{false};
  std::atomic<int64_t> start{-1};  // frames, -1 when unset
  std::atomic<int64_t> end{-1};    // frames, -1 when unset
};

}  // namespace dj::audio
