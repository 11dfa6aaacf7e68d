#pragma once

namespace dj::platform {

// While one lives, every block the C library's allocator hands out, to any
// thread, is written (zeroed) as it is handed out, so that its pages are in
// memory before anything uses them. It is for libraries that allocate their
// working memory once, off the audio thread, and then walk it while playing
// (a time stretcher's output ring, a plug-in's state): where the process's
// memory is not locked, each page they first write on the audio thread is a
// page fault there. Blocks freed meanwhile are written too. Nothing changes
// when the user already asked the allocator to fill blocks
// (MALLOC_PERTURB_), nor under a sanitizer's allocator. Any thread but an
// audio thread; scopes may overlap across threads.
class TouchedAllocations {
 public:
  TouchedAllocations();
  ~TouchedAllocations();
  TouchedAllocations(const TouchedAllocations&) = delete;
  TouchedAllocations& operator=(const TouchedAllocations&) = delete;
};

}  // namespace dj::platform
