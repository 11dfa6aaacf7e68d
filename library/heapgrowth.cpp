#include "library/heapgrowth.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <climits>
#include <cstdint>
#include <vector>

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

// A thread's arena lives in heaps of glibc's own, each a reserved region of
// this size aligned to it, made readable a page at a time as the arena
// grows: one mprotect per page, each taking the process's memory map lock
// for writing, which every page fault of every other thread waits behind.
// A load of a large library made tens of thousands of those steps and
// spent most of its time waiting.
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
constexpr std::uintptr_t kThreadHeapSize = 64u << 20;

// Grows the calling thread's heap in one go: blocks below the mmap
// threshold are taken, so the heap serves them, and given back at once.
// glibc then releases their pages but keeps the heap readable, so the
// load's allocations that follow need no mprotect; the heap's region is
// advised for huge pages, which now apply as the region is readable in
// whole 2 MiB steps. Nothing of this stays resident.
void growThreadHeap(std::size_t expected) {
  constexpr std::size_t kBlock = 64 * 1024;
  // Below one heap's size, so that the blocks do not spill into a second
  // heap that glibc would unmap again once it is empty.
  const std::size_t bytes = std::min<std::size_t>(expected, kThreadHeapSize * 3 / 4);
  std::vector<void*> blocks;
  blocks.reserve(bytes / kBlock);
  for (std::size_t taken = 0; taken < bytes; taken += kBlock) {
    void* block = std::malloc(kBlock);
    if (!block) break;
    blocks.push_back(block);
  }
  std::vector<std::uintptr_t> heaps;
  for (void* block : blocks) {
    // A thread that shares the first thread's arena (past glibc's arena
    // limit) took them from below the program break: nothing to advise.
    if (static_cast<char*>(block) < programBreak()) continue;
    const std::uintptr_t heap = reinterpret_cast<std::uintptr_t>(block) & ~(kThreadHeapSize - 1);
    if (std::find(heaps.begin(), heaps.end(), heap) == heaps.end()) heaps.push_back(heap);
  }
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
  for (const std::uintptr_t heap : heaps)
    madvise(reinterpret_cast<void*>(heap), kThreadHeapSize, MADV_HUGEPAGE);
}
#endif

}  // namespace

HeapGrowth::HeapGrowth(std::size_t expected) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kMinimum = 8u << 20;  // below this the faults do not matter
  if (expected < kMinimum) return;
  // Only the process's first thread grows the heap through the program
  // break; another thread allocates from an arena of its own.
  if (::getpid() != ::gettid()) {
    growThreadHeap(expected);
    return;
  }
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
