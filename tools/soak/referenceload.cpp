/*
 * Runs a fixed amount of arithmetic once per period on a thread of its own and reports how long it
 * took. start() sizes the work and times it on the caller's thread, run() repeats and times it,
 * and stop() ends the loop and returns the figures. The figures need no lock, as the caller writes
 * them before the thread starts and reads them after it is joined.
 */
#include "tools/soak/referenceload.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <vector>

namespace dj::tools {

namespace {

constexpr double kPieceUsecs = 150.0;

int64_t nanos(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The fixed piece of work: a dependent chain the compiler cannot shorten.
double piece(uint64_t loops) {
  volatile double x = 0.0;
  for (uint64_t i = 0; i < loops; ++i) x = x + double(i) * 1e-9;
  return x;
}

// Median thread CPU time of a piece of `loops`, in microseconds.
double measure(uint64_t loops) {
  std::vector<double> t;
  for (int i = 0; i < 21; ++i) {
    const int64_t start = nanos(CLOCK_THREAD_CPUTIME_ID);
    piece(loops);
    t.push_back(double(nanos(CLOCK_THREAD_CPUTIME_ID) - start) / 1000.0);
  }
  // The 11th of 21 sorted times is the median, so a few disturbed pieces do not count.
  std::nth_element(t.begin(), t.begin() + 10, t.end());
  return t[10];
}

}  // namespace

ReferenceLoad::~ReferenceLoad() { stop(); }

void ReferenceLoad::start(double periodUsecs, int priority) {
  // The negated test turns away NaN as well as zero and below.
  if (m_thread.joinable() || !(periodUsecs > 0.0)) return;
  // Sized on the calling thread before the run.
  uint64_t loops = 10000;
  const double took = std::max(measure(loops), 1.0);
  // If 10000 loops take 50 us, a piece gets 30000.
  m_loops = std::max<uint64_t>(1, uint64_t(double(loops) * kPieceUsecs / took));
  m_figures = Figures{};
  m_figures.quietUsecs = measure(m_loops);
  m_stop = false;
  m_thread = std::thread([this, periodUsecs, priority] { run(periodUsecs, priority); });
}

ReferenceLoad::Figures ReferenceLoad::stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  return m_figures;
}

void ReferenceLoad::run(double periodUsecs, int priority) {
  sched_param param{};
  param.sched_priority = priority;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);

  std::vector<int64_t> cpu;
  cpu.reserve(1 << 18);
  const int64_t period = int64_t(periodUsecs * 1000.0);
  int64_t next = nanos(CLOCK_MONOTONIC);
  while (!m_stop.load(std::memory_order_relaxed)) {
    // With a 2000 us period, a piece ending at 3000 moves the schedule there, so the next slot
    // ends at 5000, not 4000.
    next += period;
    const int64_t wall = nanos(CLOCK_MONOTONIC);
    const int64_t start = nanos(CLOCK_THREAD_CPUTIME_ID);
    piece(m_loops);
    cpu.push_back(nanos(CLOCK_THREAD_CPUTIME_ID) - start);
    m_figures.worstUsecs =
        std::max(m_figures.worstUsecs, double(nanos(CLOCK_MONOTONIC) - wall) / 1000.0);
    // A late piece does not make the next ones run back to back.
    next = std::max(next, nanos(CLOCK_MONOTONIC));
    timespec at{time_t(next / 1000000000), long(next % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
  }
  std::sort(cpu.begin(), cpu.end());
  m_figures.pieces = cpu.size();
  if (!cpu.empty()) {
    m_figures.worstCpuUsecs = double(cpu.back()) / 1000.0;
    // Of 5000 pieces this takes index 4994, leaving five above it; below 1000 pieces it equals the
    // worst.
    m_figures.p999CpuUsecs = double(cpu[cpu.size() - 1 - cpu.size() / 1000]) / 1000.0;
  }
}

}  // namespace dj::tools
