#pragma once

namespace dj::platform {

// While one lives, the C library's allocator writes (zeroes) each block it
// hands out, so that its pages are in memory before anything uses them. It
// is for libraries that allocate their working memory once, off the audio
// thread, and then walk it while playing (a time stretcher's output ring, a
// plug-in's state): where the process's memory is not locked, each page
// they first write on the audio thread is a page fault there.
//
// The allocator has one such setting for the whole process, not one per
// thread: while a scope lives, blocks handed out to other threads are
// zeroed too, and blocks any thread frees back to the allocator's heaps
// are filled with 0xff (such a free costs a write of the block's size; a
// read after a free finds 0xff bytes only while a scope lives). The small
// blocks each thread keeps in a cache of its own as it frees them, and
// takes back from there, are neither filled nor zeroed: they were in use
// before, and their pages stay in memory.
// Nothing changes when the user already asked the allocator to fill blocks
// (MALLOC_PERTURB_, as the program started), nor under a sanitizer's
// allocator. Any thread but an audio thread; scopes may overlap across
// threads.
class TouchedAllocations {
 public:
  TouchedAllocations();
  ~TouchedAllocations();
  TouchedAllocations(const TouchedAllocations&) = delete;
  TouchedAllocations& operator=(const TouchedAllocations&) = delete;
};

}  // namespace dj::platform
