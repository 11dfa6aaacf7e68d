#include "platform/system/touchedallocations.h"

#include <malloc.h>

#include <cstdlib>
#include <mutex>

namespace dj::platform {

namespace {

// glibc's allocator fills each block it hands out with the complement of
// this byte, and each block freed with the byte itself: 0xff fills new
// blocks with zeros, as fresh pages are.
constexpr int kZeroFill = 0xff;

std::mutex s_mutex;
int s_scopes = 0;

// Read once as the program starts, before its threads: a scope opens on
// any thread, and a read of the environment there could race with a
// thread that sets a variable (the sound host does as it starts).
const bool s_userFills = [] {
  const char* value = std::getenv("MALLOC_PERTURB_");
  return value && std::atoi(value) != 0;
}();

}  // namespace

TouchedAllocations::TouchedAllocations() {
#ifdef M_PERTURB
  const std::lock_guard lock(s_mutex);
  if (s_scopes++ == 0 && !s_userFills) mallopt(M_PERTURB, kZeroFill);
#endif
}

TouchedAllocations::~TouchedAllocations() {
#ifdef M_PERTURB
  const std::lock_guard lock(s_mutex);
  if (--s_scopes == 0 && !s_userFills) mallopt(M_PERTURB, 0);
#endif
}

}  // namespace dj::platform
