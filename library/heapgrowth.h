#pragma once

#include <cstddef>

namespace dj::dbase {

// Lets a bulk load grow the heap in large steps backed by huge pages.
//
// Loading a large library makes a few hundred thousand small allocations
// that the heap serves from fresh memory; the kernel maps that memory a
// 4 KiB page at a time, one fault per page, and under virtualisation each
// fault costs tens of microseconds: the faults alone took about as long as
// the rest of the load. While a HeapGrowth lives, the allocator grows its
// heap `expected` bytes at a time and every growth is advised for
// transparent huge pages (one fault per 2 MiB where the system offers them
// on request). When it ends the growth step goes back to glibc's default,
// and glibc's mmap and trim thresholds stay at the ceiling its own
// adjustment would reach (setting the step switches that adjustment off).
// On any other thread (which allocates from an arena of its own) the
// arena's heap is grown once up front and advised for huge pages instead;
// the allocator's settings stay as they are. Nothing changes where it
// cannot apply (another allocator, huge pages switched off): then the load
// only runs as before.
class HeapGrowth {
 public:
  explicit HeapGrowth(std::size_t expected);
  ~HeapGrowth();
  HeapGrowth(const HeapGrowth&) = delete;
  HeapGrowth& operator=(const HeapGrowth&) = delete;

  // Advises what the heap grew by since the last call; cheap (no system
  // call unless it grew), so a load calls it every few thousand rows.
  void advise();

 private:
  char* m_advisedEnd = nullptr;
  bool m_active = false;
};

}  // namespace dj::dbase
