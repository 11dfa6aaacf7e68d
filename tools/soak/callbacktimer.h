#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/soundapi.h"

namespace dj::tools {

class JackWatch;

// Times the procedures the engine hands the low-latency (JACK) module: the
// module is bound through a wrapper whose channelEnable puts a timing
// procedure in front of the engine's own, so every call the server's
// callback makes is measured as it happens, to 1 us, in wall-clock time and
// in the thread's processor time. The
// procedure is nearly all of the callback's work (the rest copies the
// result into the ports). One timer per process; bind before the engine
// starts, through entries().
class CallbackTimer {
 public:
  struct Figures {
    uint64_t calls = 0;
    double worstUsecs = 0.0;
    double p999Usecs = 0.0;  // 99.9th percentile, to 1 us
    // The same for the processor time the callback's thread spent in it:
    // what is left when a busy machine delays the thread.
    double worstCpuUsecs = 0.0;
    double p999CpuUsecs = 0.0;
    // Calls the thread spent more than kAwayNanos off the processor, by
    // what the kernel counted for the thread during the call: a wait it
    // blocked in (a lock, a page it had to wait for), a preemption by a
    // thread of higher priority, page faults alone, or none of them (the
    // processor was taken by interrupts, or by the host of a virtual
    // machine, unseen by the thread's scheduler).
    struct Away {
      uint64_t calls = 0;
      uint64_t blocked = 0;
      uint64_t preempted = 0;
      uint64_t faulted = 0;
      uint64_t unseen = 0;
    } away;
    // Page faults in all the calls (minor, and major ones read from disk).
    uint64_t minorFaults = 0;
    uint64_t majorFaults = 0;
    // With watchPeriods, against the periods as the server ran them (its
    // own clock): how long after its period began a call started (the
    // server's wake-up reaching the procedure), the periods whose calls
    // ended after the server had begun the next one (late, whether begun
    // late or run long), and the periods the server began sooner than
    // three quarters of a period after the one before (its own timing
    // disturbed, which leaves the clients less time).
    double startWorstUsecs = 0.0;
    double startP999Usecs = 0.0;
    uint64_t periods = 0;
    uint64_t latePeriods = 0;
    uint64_t lateBegun = 0;  // of them, begun past half the period
    uint64_t shortPeriods = 0;
  };
  static constexpr int64_t kAwayNanos = 200000;

  // The linked modules' entries with the low-latency one wrapped.
  static snd::ModuleEntries entries();
  static Figures figures();
  // Times each call against the server's periods, read off its clock
  // through `watch`, which outlives the timing. Before the engine starts.
  static void watchPeriods(const JackWatch* watch);
  // When the first late periods' calls ended (steady-clock nanoseconds, up
  // to kTimes of them), in order.
  static std::vector<int64_t> lateCallEnds();

  // Renders `frames` of the null device and times the render as the
  // callback is timed, when it rendered an output. A device rendered
  // beside the server (the soak's headphones) pulls the same decks: the
  // one that comes first renders them, so their work lands on either.
  static bool timedNullRender(uint32_t frames) DJ_NONBLOCKING;
  static Figures nullFigures();
  // The same for those of the headphones renders in which no time-stretcher
  // handed its library a piece of work (pieces counted process-wide, so a
  // piece the server's callback does at the same moment counts too).
  static Figures nullFiguresWithoutStretcherWork();
  // Forgets every figure; only while nothing is timed.
  static void reset();

 private:
  static constexpr int kBins = 100000;  // 1 us each, up to 0.1 s
  static constexpr int kChannels = 64;
  static constexpr size_t kTimes = 1 << 16;

  // The engine's procedure for one output channel; set while the device is
  // stopped, read by the callback once started.
  struct Slot {
    snd_lowlatency_proc proc = nullptr;
    void* user = nullptr;
  };

  static const snd_lowlatency_api* wrap(uint32_t abiVersion);
  static int enable(int input, uint32_t channel, snd_lowlatency_proc proc, void* user);
  static uint32_t timed(int input, uint32_t channel, void* buffer, uint32_t length,
                        void* user) DJ_NONBLOCKING;

  static const snd_lowlatency_api* s_real;
  static snd_lowlatency_api s_wrapped;
  static std::array<Slot, kChannels> s_slots;
  // Per microsecond, the last bin beyond 0.1 s; worst in nanoseconds.
  struct Histogram {
    std::array<std::atomic<uint32_t>, kBins + 1> bins{};
    std::atomic<int64_t> worst{0};
    void add(int64_t nanos) DJ_NONBLOCKING;
    void clear();
    // The worst and the 99.9th percentile of `calls`, in microseconds.
    void read(uint64_t calls, double* worst, double* p999) const;
  };
  // What the kernel counted for one thread over one call.
  struct Counts {
    int64_t wall = 0;
    int64_t cpu = 0;
    long voluntary = 0;
    long involuntary = 0;
    long minor = 0;
    long major = 0;
    static Counts now() DJ_NONBLOCKING;
  };
  struct AwayTally {
    std::atomic<uint64_t> calls{0}, blocked{0}, preempted{0}, faulted{0}, unseen{0};
    std::atomic<uint64_t> minor{0}, major{0};
    void add(const Counts& from, const Counts& to) DJ_NONBLOCKING;
    void clear();
    void read(Figures* f) const;
  };
  static Figures figuresOf(uint64_t calls, const Histogram& wall, const Histogram& cpu,
                           const AwayTally& away);

  static Histogram s_wall;
  static Histogram s_cpu;
  static AwayTally s_away;
  static std::atomic<uint64_t> s_calls;
  static Histogram s_nullWall;
  static Histogram s_nullCpu;
  static AwayTally s_nullAway;
  static std::atomic<uint64_t> s_nullCalls;
  static Histogram s_nullQuietWall;
  static Histogram s_nullQuietCpu;
  static AwayTally s_nullQuietAway;
  static std::atomic<uint64_t> s_nullQuietCalls;
  // The period watch: set before the engine starts, read by the callback.
  static std::atomic<const JackWatch*> s_periods;
  static int64_t s_periodNanos;
  static Histogram s_start;
  static std::atomic<uint64_t> s_periodCount;
  static std::atomic<uint64_t> s_late;
  static std::atomic<uint64_t> s_lateBegun;
  static std::atomic<uint64_t> s_short;
  static std::unique_ptr<int64_t[]> s_lateEnds;  // the callback the only writer
  // The callback's own: the period its last call belonged to.
  struct LastPeriod {
    int64_t began = 0;  // the server's clock, nanoseconds; 0 before the first
    int64_t startedAfter = 0;
    int64_t ended = 0;        // the server's clock
    int64_t endedSteady = 0;  // the steady clock, as the xruns' times
  };
  static LastPeriod s_last;
};

}  // namespace dj::tools
