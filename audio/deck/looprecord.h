#pragma once

#include <cstdint>
#include <mutex>

namespace dj::audio {

// A deck's loop: written by the engine thread under `lock`; the mixing
// thread only tries the lock and keeps its last copy when it is busy.
struct LoopRecord {
  std::mutex lock;
  // When the read position is found past the end: keep the phase (true) or
  // restart at the start (false).
  bool wrap = false;
  int64_t start = -1;  // frames, -1 when unset
  int64_t end = -1;    // frames, -1 when unset
};

}  // namespace dj::audio
