#pragma once

// The minor page faults the calling thread has taken so far: what a test
// counts to tell that memory an audio thread writes was in memory already.

#include <sys/resource.h>

namespace dj::test {

inline long threadMinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

}  // namespace dj::test
