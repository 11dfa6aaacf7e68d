#include "library/heapgrowth.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace dj::dbase {

namespace {

// glibc's default heap growth beyond a request.
constexpr int kDefaultTopPad = 128 * 1024;
// The highest mmap threshold glibc's own adjustment reaches on 64-bit.
constexpr int kMaxMmapThreshold = 32 * 1024 * 1024;

char* programBreak() { return static_cast<char*>(sbrk(0)); }

char* pageAlignedUp(char* address) {
  const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
  return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(address) + page - 1) &
                                 ~(page - 1));
}

}  // namespace

HeapGrowth::HeapGrowth(std::size_t expected) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kMinimum = 8u << 20;  // below this the faults do not matter
  if (expected < kMinimum) return;
  // Only the process's first thread grows the heap through the program
  // break; another thread allocates from an arena of its own, and changing
  // the step there would only change it for the first thread meanwhile.
  if (::getpid() != ::gettid()) return;
  const int pad = int(std::min<std::size_t>(expected, INT_MAX / 2));
  if (mallopt(M_TOP_PAD, pad) != 1) return;
  m_active = true;
  m_advisedEnd = programBreak();
#else
  (void)expected;
#endif
}

HeapGrowth::~HeapGrowth() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  if (!m_active) return;
  advise();
  mallopt(M_TOP_PAD, kDefaultTopPad);
  // Setting the pad stopped glibc from raising its mmap threshold as large
  // blocks come and go (it starts at 128 KiB and would otherwise climb):
  // it is set to the ceiling that raising reaches, as is the trim threshold
  // that goes with it, so a large block that comes and goes again and again
  // (a list of every track) keeps reusing the heap.
  mallopt(M_MMAP_THRESHOLD, kMaxMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, 2 * kMaxMmapThreshold);
#endif
}

void HeapGrowth::advise() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  if (!m_active) return;
  char* const end = programBreak();
  if (end <= m_advisedEnd) return;
  char* const start = pageAlignedUp(m_advisedEnd);
  if (end > start) madvise(start, std::size_t(end - start), MADV_HUGEPAGE);
  m_advisedEnd = end;
#endif
}

}  // namespace dj::dbase
