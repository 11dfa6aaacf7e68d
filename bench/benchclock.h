// The two clocks the benchmarks read: the monotonic wall clock, and the
// processor time of the calling thread, both in nanoseconds.
#pragma once

#include <QtGlobal>
#include <ctime>

inline qint64 monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

inline qint64 threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}
