#pragma once

// The process's resident set, in bytes (0 where it cannot be read): what a
// test measures memory given back to the system with.

#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace dj::test {

inline int64_t residentBytes() {
  long long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

}  // namespace dj::test
