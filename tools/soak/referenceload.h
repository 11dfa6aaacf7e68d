#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace dj::tools {

// A yardstick for the callback figures: a thread beside the engine that,
// once per period, does a fixed piece of arithmetic (about 150 us when the
// machine is quiet) at the real-time priority of the server's client
// threads, and times each piece as the callback is timed. What one piece
// costs never changes, so whatever its worst time adds to its quiet time is
// the machine's doing (other real-time threads, interrupts, or a virtual
// machine's host taking the processor away, which the guest still counts as
// the thread's processor time).
class ReferenceLoad {
 public:
  struct Figures {
    uint64_t pieces = 0;
    double quietUsecs = 0.0;  // one piece, measured before the run
    double worstUsecs = 0.0;  // wall clock
    double worstCpuUsecs = 0.0;
    double p999CpuUsecs = 0.0;
  };

  ReferenceLoad() = default;
  ~ReferenceLoad();
  ReferenceLoad(const ReferenceLoad&) = delete;
  ReferenceLoad& operator=(const ReferenceLoad&) = delete;

  // Starts the thread: a piece every `periodUsecs`, at SCHED_FIFO
  // `priority` when the process may (else at normal priority).
  void start(double periodUsecs, int priority);
  // Stops the thread and returns what it measured.
  Figures stop();

 private:
  void run(double periodUsecs, int priority);

  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  uint64_t m_loops = 0;  // iterations of one piece
  Figures m_figures;
};

}  // namespace dj::tools
