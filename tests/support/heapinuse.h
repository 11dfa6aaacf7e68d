#pragma once

// The heap the process has in use, in bytes, blocks mapped on their own
// included: what a test measures an object's memory with, before and after
// making it. Under AddressSanitizer its allocator's count, which glibc's
// does not see.

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define DJ_TEST_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DJ_TEST_HEAP_ASAN 1
#endif
#endif

#if DJ_TEST_HEAP_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace dj::test {

inline int64_t heapInUse() {
#if DJ_TEST_HEAP_ASAN
  return int64_t(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 m = mallinfo2();
  return int64_t(m.uordblks) + int64_t(m.hblkhd);
#endif
}

}  // namespace dj::test
