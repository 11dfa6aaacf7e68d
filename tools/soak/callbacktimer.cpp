/*
 * Measures how long the engine's audio procedures take by standing between them and the
 * low-latency module. entries() gives out a module table whose channelEnable registers timed() and
 * keeps the engine's procedure in a slot; timed() then takes a Counts snapshot on each side of the
 * real call and feeds the tallies. With a JackWatch set it also groups the calls by server period
 * and judges each period when the next one begins. timedNullRender() keeps separate tallies for
 * the null device. The counters are atomics read one by one, so figures taken while calls run may
 * mix neighbouring calls.
 */
#include "tools/soak/callbacktimer.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>

#include "platform/dsp/rubberbandtimestretcher.h"
#include "platform/sound/soundlinked.h"
#include "tools/soak/jackwatch.h"

namespace dj::tools {

// Set by wrap(). enable() uses it unchecked, because enable() is only handed out in the table that
// a successful wrap() returns.
const snd_lowlatency_api* CallbackTimer::s_real = nullptr;
snd_lowlatency_api CallbackTimer::s_wrapped{};
std::array<CallbackTimer::Slot, CallbackTimer::kChannels> CallbackTimer::s_slots{};
CallbackTimer::Histogram CallbackTimer::s_wall;
CallbackTimer::Histogram CallbackTimer::s_cpu;
CallbackTimer::AwayTally CallbackTimer::s_away;
std::atomic<uint64_t> CallbackTimer::s_calls{0};
CallbackTimer::Histogram CallbackTimer::s_nullWall;
CallbackTimer::Histogram CallbackTimer::s_nullCpu;
CallbackTimer::AwayTally CallbackTimer::s_nullAway;
std::atomic<uint64_t> CallbackTimer::s_nullCalls{0};
CallbackTimer::Histogram CallbackTimer::s_nullQuietWall;
CallbackTimer::Histogram CallbackTimer::s_nullQuietCpu;
CallbackTimer::AwayTally CallbackTimer::s_nullQuietAway;
std::atomic<uint64_t> CallbackTimer::s_nullQuietCalls{0};
std::atomic<const JackWatch*> CallbackTimer::s_periods{nullptr};
// A plain field: it is written before s_periods is stored with release, and timed() uses it only
// after loading a watch with acquire.
int64_t CallbackTimer::s_periodNanos = 0;
CallbackTimer::Histogram CallbackTimer::s_start;
std::atomic<uint64_t> CallbackTimer::s_periodCount{0};
std::atomic<uint64_t> CallbackTimer::s_late{0};
std::atomic<uint64_t> CallbackTimer::s_lateBegun{0};
std::atomic<uint64_t> CallbackTimer::s_short{0};
std::unique_ptr<int64_t[]> CallbackTimer::s_lateEnds;
CallbackTimer::LastPeriod CallbackTimer::s_last;

namespace {

int64_t nanos(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

// A measuring tool's cost: one system call (getrusage) each side of a call.
CallbackTimer::Counts CallbackTimer::Counts::now() {
  Counts c;
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  c.voluntary = u.ru_nvcsw;
  c.involuntary = u.ru_nivcsw;
  c.minor = u.ru_minflt;
  c.major = u.ru_majflt;
  // The clocks come after getrusage, the wall clock last, so a span between two snapshots leaves
  // out the opening getrusage but includes the closing one.
  c.cpu = nanos(CLOCK_THREAD_CPUTIME_ID);
  c.wall = nanos(CLOCK_MONOTONIC);
  return c;
}

// Both snapshots must come from the same thread, since the counters and the processor clock are
// per thread. Faults are summed for every call, even one that was not away long enough to be
// classed.
void CallbackTimer::AwayTally::add(const Counts& from, const Counts& to) {
  const long minorFaults = to.minor - from.minor;
  const long majorFaults = to.major - from.major;
  if (minorFaults) minor.fetch_add(uint64_t(minorFaults), std::memory_order_relaxed);
  if (majorFaults) major.fetch_add(uint64_t(majorFaults), std::memory_order_relaxed);
  // Time away is wall time less processor time: 900 us of wall and 650 us of processor leave 250
  // us, which counts; exactly 200 us does not.
  if ((to.wall - from.wall) - (to.cpu - from.cpu) <= kAwayNanos) return;
  calls.fetch_add(1, std::memory_order_relaxed);
  // One cause per call, the first that matches, so the four causes add up to calls. A call that
  // both blocked and was preempted counts as blocked.
  if (to.voluntary != from.voluntary)
    blocked.fetch_add(1, std::memory_order_relaxed);
  else if (to.involuntary != from.involuntary)
    preempted.fetch_add(1, std::memory_order_relaxed);
  else if (minorFaults || majorFaults)
    faulted.fetch_add(1, std::memory_order_relaxed);
  else
    unseen.fetch_add(1, std::memory_order_relaxed);
}

void CallbackTimer::AwayTally::clear() {
  for (auto* a : {&calls, &blocked, &preempted, &faulted, &unseen, &minor, &major})
    a->store(0, std::memory_order_relaxed);
}

void CallbackTimer::AwayTally::read(Figures* f) const {
  // Filled by position, in the order Figures::Away declares its fields; reordering either side
  // would swap the causes without an error.
  f->away = {calls.load(), blocked.load(), preempted.load(), faulted.load(), unseen.load()};
  f->minorFaults = minor.load();
  f->majorFaults = major.load();
}

snd::ModuleEntries CallbackTimer::entries() {
  snd::ModuleEntries e = snd::linkedModuleEntries();
  e.lowlatency = &CallbackTimer::wrap;
  return e;
}

const snd_lowlatency_api* CallbackTimer::wrap(uint32_t abiVersion) {
  s_real = snd::linkedModuleEntries().lowlatency(abiVersion);
  if (!s_real) return nullptr;
  // The whole table is copied so that every other function still goes straight to the module. The
  // copy is static, so the returned pointer stays valid after this call.
  s_wrapped = *s_real;
  s_wrapped.channelEnable = &CallbackTimer::enable;
  return &s_wrapped;
}

int CallbackTimer::enable(int input, uint32_t channel, snd_lowlatency_proc proc, void* user) {
  // Inputs, a null procedure and channels from 64 up go to the module unchanged and are not timed.
  if (input || !proc || channel >= uint32_t(kChannels))
    return s_real->channelEnable(input, channel, proc, user);
  // The slot is filled before the module gets its address, so the first callback already finds the
  // procedure. The static array keeps that address valid.
  s_slots[channel] = Slot{proc, user};
  return s_real->channelEnable(input, channel, &CallbackTimer::timed, &s_slots[channel]);
}

// JACK's process thread.
uint32_t CallbackTimer::timed(int input, uint32_t channel, void* buffer, uint32_t length,
                              void* user) {
  const Slot* slot = static_cast<const Slot*>(user);
  // Pairs with the release in watchPeriods(): a thread that sees the watch also sees the period
  // length and the s_lateEnds buffer.
  const JackWatch* periods = s_periods.load(std::memory_order_acquire);
  // Zero means no watch or no answer from the server, and skips all the period accounting below.
  const int64_t began = periods ? int64_t(periods->periodBeganUsecs()) * 1000 : 0;
  // Read before the first snapshot, so the start delay does not include the snapshot's own system
  // calls.
  const int64_t startedAt = periods ? int64_t(JackWatch::nowUsecs()) * 1000 : 0;
  const Counts from = Counts::now();
  const uint32_t written = slot->proc(input, channel, buffer, length, slot->user);
  const Counts to = Counts::now();
  // The tallies are updated after the closing snapshot, which keeps their cost out of the measured
  // time.
  s_cpu.add(to.cpu - from.cpu);
  s_wall.add(to.wall - from.wall);
  s_away.add(from, to);
  s_calls.fetch_add(1, std::memory_order_relaxed);
  if (began > 0) {
    // Taken on the server's clock so it can be compared with began; to.wall is kept beside it for
    // lining up with xrun times.
    const int64_t endedAt = int64_t(JackWatch::nowUsecs()) * 1000;
    s_start.add(startedAt - began);
    // The first call of a period settles the one before: it was late when
    // its calls ended after the server had begun the next one, this one or,
    // when the server began none in between (it skips the clients that have
    // not finished), one at the period's length.
    if (began != s_last.began) {
      // The first period has none before it to settle. Likewise the last period of a run is
      // counted but never judged, as no later call settles it.
      if (s_last.began > 0) {
        // With 1024 frames at 48000 Hz a period is 21.33 ms, so a gap above about 32 ms means the
        // server skipped one. If the gap is 42.67 ms, calls that ended 25 ms after their period
        // began are late, though they ended before this one.
        const bool skipped = began - s_last.began > s_periodNanos * 3 / 2;
        if (s_last.ended > began || (skipped && s_last.ended > s_last.began + s_periodNanos)) {
          // This thread is the only writer, so a relaxed load is enough. The time is written
          // before the count is released, so a reader never takes an unwritten entry; past kTimes
          // only the count grows.
          const uint64_t n = s_late.load(std::memory_order_relaxed);
          if (n < kTimes) s_lateEnds[n] = s_last.endedSteady;
          s_late.store(n + 1, std::memory_order_release);
          if (s_last.startedAfter > s_periodNanos / 2)
            s_lateBegun.fetch_add(1, std::memory_order_relaxed);
        }
        if (began - s_last.began < s_periodNanos * 3 / 4)
          s_short.fetch_add(1, std::memory_order_relaxed);
      }
      s_periodCount.fetch_add(1, std::memory_order_relaxed);
      // The start delay is kept from the period's first call, while the end below is overwritten
      // by each call and so finishes as the last one's.
      s_last.began = began;
      s_last.startedAfter = startedAt - began;
    }
    s_last.ended = endedAt;
    s_last.endedSteady = to.wall;
  }
  return written;
}

void CallbackTimer::watchPeriods(const JackWatch* watch) {
  if (watch && watch->rate() > 0) {
    // Multiplied before dividing to keep the precision: 1024 frames at 48000 Hz give 21333333 ns.
    s_periodNanos = int64_t(watch->periodFrames()) * 1000000000 / watch->rate();
    // Allocated here so the callback never has to, and kept when a watch is set again.
    if (!s_lateEnds) s_lateEnds.reset(new int64_t[kTimes]);
  } else {
    // A watch whose client is not open reports rate 0, which would divide by zero above; it is
    // treated as no watch.
    watch = nullptr;
  }
  s_periods.store(watch, std::memory_order_release);
}

std::vector<int64_t> CallbackTimer::lateCallEnds() {
  // The count can run past the buffer, so it is cut to the entries really stored.
  const size_t n = std::min<uint64_t>(s_late.load(std::memory_order_acquire), kTimes);
  return s_lateEnds ? std::vector<int64_t>(s_lateEnds.get(), s_lateEnds.get() + n)
                    : std::vector<int64_t>();
}

// The headphones' clock thread.
bool CallbackTimer::timedNullRender(uint32_t frames) {
  const uint64_t pieces = dsp::RubberBandTimeStretcher::work().pieces;
  const Counts from = Counts::now();
  const bool rendered = snd::core().nullDeviceRender(nullptr, frames);
  if (rendered) {
    const Counts to = Counts::now();
    const int64_t tookCpu = to.cpu - from.cpu;
    const int64_t tookWall = to.wall - from.wall;
    s_nullCpu.add(tookCpu);
    s_nullWall.add(tookWall);
    s_nullAway.add(from, to);
    s_nullCalls.fetch_add(1, std::memory_order_relaxed);
    // An unchanged count means no piece was handed over during this render. Such a render is in
    // both sets, so the quiet figures are a subset of the full ones.
    if (dsp::RubberBandTimeStretcher::work().pieces == pieces) {
      s_nullQuietCpu.add(tookCpu);
      s_nullQuietWall.add(tookWall);
      s_nullQuietAway.add(from, to);
      s_nullQuietCalls.fetch_add(1, std::memory_order_relaxed);
    }
  }
  return rendered;
}

void CallbackTimer::Histogram::add(int64_t took) {
  // A call of 1234567 ns goes into bin 1234; 0.1 s and more share the last bin, and a negative
  // time falls into bin 0.
  const int bin = int(std::clamp<int64_t>(took / 1000, 0, kBins));
  bins[size_t(bin)].fetch_add(1, std::memory_order_relaxed);
  // The load and the store are separate steps, so each histogram must have a single writing
  // thread.
  if (took > worst.load(std::memory_order_relaxed)) worst.store(took, std::memory_order_relaxed);
}

void CallbackTimer::Histogram::read(uint64_t calls, double* worstUsecs, double* p999) const {
  *worstUsecs = double(worst.load()) / 1000.0;
  *p999 = 0.0;
  // The smallest time at or under which 99.9 % of the calls finished.
  const uint64_t within = calls - calls / 1000;
  // For 5000 calls the walk stops at the 4995th. Below 1000 calls nothing is dropped and the
  // result comes from the slowest call's bin. It is the bin's upper edge, held to the worst time:
  // 12.3 us in bin 12 gives 12.3, not 13. Without calls it stays 0.
  uint64_t seen = 0;
  for (int b = 0; b <= kBins && calls; ++b) {
    seen += bins[size_t(b)].load();
    if (seen >= within) {
      *p999 = std::min(*worstUsecs, double(b + 1));
      return;
    }
  }
}

// Leaves the period fields at zero; figures() alone fills them.
CallbackTimer::Figures CallbackTimer::figuresOf(uint64_t calls, const Histogram& wall,
                                                const Histogram& cpu, const AwayTally& away) {
  Figures f;
  f.calls = calls;
  wall.read(f.calls, &f.worstUsecs, &f.p999Usecs);
  cpu.read(f.calls, &f.worstCpuUsecs, &f.p999CpuUsecs);
  away.read(&f);
  return f;
}

CallbackTimer::Figures CallbackTimer::figures() {
  Figures f = figuresOf(s_calls.load(), s_wall, s_cpu, s_away);
  s_start.read(f.calls, &f.startWorstUsecs, &f.startP999Usecs);
  f.periods = s_periodCount.load();
  f.latePeriods = s_late.load();
  f.lateBegun = s_lateBegun.load();
  f.shortPeriods = s_short.load();
  return f;
}

void CallbackTimer::Histogram::clear() {
  for (auto& bin : bins) bin.store(0, std::memory_order_relaxed);
  worst.store(0, std::memory_order_relaxed);
}

// Keeps the binding, the slots and the watch, so timing can go on without binding again. s_last is
// not atomic, so no callback may run meanwhile. Old late times stay in the buffer but are hidden
// by the zero count.
void CallbackTimer::reset() {
  for (Histogram* h :
       {&s_wall, &s_cpu, &s_nullWall, &s_nullCpu, &s_nullQuietWall, &s_nullQuietCpu, &s_start})
    h->clear();
  s_periodCount.store(0);
  s_last = LastPeriod{};
  s_late.store(0);
  s_lateBegun.store(0);
  s_short.store(0);
  for (AwayTally* a : {&s_away, &s_nullAway, &s_nullQuietAway}) a->clear();
  s_calls.store(0);
  s_nullCalls.store(0);
  s_nullQuietCalls.store(0);
}

CallbackTimer::Figures CallbackTimer::nullFigures() {
  return figuresOf(s_nullCalls.load(), s_nullWall, s_nullCpu, s_nullAway);
}

CallbackTimer::Figures CallbackTimer::nullFiguresWithoutStretcherWork() {
  return figuresOf(s_nullQuietCalls.load(), s_nullQuietWall, s_nullQuietCpu, s_nullQuietAway);
}

}  // namespace dj::tools
