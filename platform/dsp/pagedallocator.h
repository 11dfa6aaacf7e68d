#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace dj::dsp {

// An allocator for a container that grows to megabytes and goes away again
// with its work (a track's analysis keeps its whole decimated signal): a
// block of kPagedBytes and more is mapped for itself and unmapped when
// freed, so its pages go back to the system at once; smaller blocks come
// from the heap as usual.
//
// glibc maps large blocks apart too, but once such a block is freed it
// serves blocks of up to that size from the arena of the thread that asks:
// an analysis's signal, grown by doubling to 8 MB, left its earlier copies
// freed and resident in the analysis thread's arena, and made every later
// buffer of a few MB (a deck's decode ring and time-stretcher among them)
// come from arenas as well. A block mapped here never reaches glibc: it
// neither stays resident nor moves that size.
inline constexpr std::size_t kPagedBytes = 64 * 1024;

template <class T>
struct PagedAllocator {
  using value_type = T;

  PagedAllocator() noexcept = default;
  template <class U>
  PagedAllocator(const PagedAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kPagedBytes) return static_cast<T*>(::operator new(bytes));
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(pages);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kPagedBytes)
      ::operator delete(p);
    else
      ::munmap(p, bytes);
  }

  template <class U>
  bool operator==(const PagedAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace dj::dsp
