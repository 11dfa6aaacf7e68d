#pragma once

#include <atomic>

// The fences of the sequence locks between a control thread and an audio
// thread. ThreadSanitizer does not model fences (g++ warns at each one);
// every field they order is an atomic, so without them it sees no race and
// its build leaves them out. Everywhere else they are the standard fences.
namespace dj::rt {

inline void releaseFence() noexcept {
#if !defined(__SANITIZE_THREAD__)
  std::atomic_thread_fence(std::memory_order_release);
#endif
}

inline void acquireFence() noexcept {
#if !defined(__SANITIZE_THREAD__)
  std::atomic_thread_fence(std::memory_order_acquire);
#endif
}

}  // namespace dj::rt
