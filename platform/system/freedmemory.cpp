/*
 * Trims the C heap, with one atomic flag letting a single caller in at a time.
 */
#include "platform/system/freedmemory.h"

#include <atomic>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace dj::platform {

void releaseFreedMemory() {
#ifdef __GLIBC__
  static std::atomic<bool> running{false};
  // True means another call holds the flag, so it must not be cleared here.
  if (running.exchange(true, std::memory_order_acquire)) return;
  ::malloc_trim(0);
  running.store(false, std::memory_order_release);
#endif
}

}  // namespace dj::platform
