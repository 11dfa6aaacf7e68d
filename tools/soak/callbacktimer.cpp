#include "tools/soak/callbacktimer.h"

#include <time.h>

#include <algorithm>

#include "platform/dsp/rubberbandtimestretcher.h"
#include "platform/sound/soundlinked.h"

namespace dj::tools {

const snd_lowlatency_api* CallbackTimer::s_real = nullptr;
snd_lowlatency_api CallbackTimer::s_wrapped{};
std::array<CallbackTimer::Slot, CallbackTimer::kChannels> CallbackTimer::s_slots{};
CallbackTimer::Histogram CallbackTimer::s_wall;
CallbackTimer::Histogram CallbackTimer::s_cpu;
std::atomic<uint64_t> CallbackTimer::s_calls{0};
CallbackTimer::Histogram CallbackTimer::s_nullWall;
CallbackTimer::Histogram CallbackTimer::s_nullCpu;
std::atomic<uint64_t> CallbackTimer::s_nullCalls{0};
CallbackTimer::Histogram CallbackTimer::s_nullQuietWall;
CallbackTimer::Histogram CallbackTimer::s_nullQuietCpu;
std::atomic<uint64_t> CallbackTimer::s_nullQuietCalls{0};

namespace {

int64_t nanos(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

snd::ModuleEntries CallbackTimer::entries() {
  snd::ModuleEntries e = snd::linkedModuleEntries();
  e.lowlatency = &CallbackTimer::wrap;
  return e;
}

const snd_lowlatency_api* CallbackTimer::wrap(uint32_t abiVersion) {
  s_real = snd::linkedModuleEntries().lowlatency(abiVersion);
  if (!s_real) return nullptr;
  s_wrapped = *s_real;
  s_wrapped.channelEnable = &CallbackTimer::enable;
  return &s_wrapped;
}

int CallbackTimer::enable(int input, uint32_t channel, snd_lowlatency_proc proc, void* user) {
  if (input || !proc || channel >= uint32_t(kChannels))
    return s_real->channelEnable(input, channel, proc, user);
  s_slots[channel] = Slot{proc, user};
  return s_real->channelEnable(input, channel, &CallbackTimer::timed, &s_slots[channel]);
}

// JACK's process thread.
uint32_t CallbackTimer::timed(int input, uint32_t channel, void* buffer, uint32_t length,
                              void* user) {
  const Slot* slot = static_cast<const Slot*>(user);
  const int64_t wall = nanos(CLOCK_MONOTONIC);
  const int64_t cpu = nanos(CLOCK_THREAD_CPUTIME_ID);
  const uint32_t written = slot->proc(input, channel, buffer, length, slot->user);
  s_cpu.add(nanos(CLOCK_THREAD_CPUTIME_ID) - cpu);
  s_wall.add(nanos(CLOCK_MONOTONIC) - wall);
  s_calls.fetch_add(1, std::memory_order_relaxed);
  return written;
}

// The headphones' clock thread.
bool CallbackTimer::timedNullRender(uint32_t frames) {
  const uint64_t pieces = dsp::RubberBandTimeStretcher::work().pieces;
  const int64_t wall = nanos(CLOCK_MONOTONIC);
  const int64_t cpu = nanos(CLOCK_THREAD_CPUTIME_ID);
  const bool rendered = snd::core().nullDeviceRender(nullptr, frames);
  if (rendered) {
    const int64_t tookCpu = nanos(CLOCK_THREAD_CPUTIME_ID) - cpu;
    const int64_t tookWall = nanos(CLOCK_MONOTONIC) - wall;
    s_nullCpu.add(tookCpu);
    s_nullWall.add(tookWall);
    s_nullCalls.fetch_add(1, std::memory_order_relaxed);
    if (dsp::RubberBandTimeStretcher::work().pieces == pieces) {
      s_nullQuietCpu.add(tookCpu);
      s_nullQuietWall.add(tookWall);
      s_nullQuietCalls.fetch_add(1, std::memory_order_relaxed);
    }
  }
  return rendered;
}

void CallbackTimer::Histogram::add(int64_t took) {
  const int bin = int(std::clamp<int64_t>(took / 1000, 0, kBins));
  bins[size_t(bin)].fetch_add(1, std::memory_order_relaxed);
  if (took > worst.load(std::memory_order_relaxed)) worst.store(took, std::memory_order_relaxed);
}

void CallbackTimer::Histogram::read(uint64_t calls, double* worstUsecs, double* p999) const {
  *worstUsecs = double(worst.load()) / 1000.0;
  *p999 = 0.0;
  // The smallest time at or under which 99.9 % of the calls finished.
  const uint64_t within = calls - calls / 1000;
  uint64_t seen = 0;
  for (int b = 0; b <= kBins && calls; ++b) {
    seen += bins[size_t(b)].load();
    if (seen >= within) {
      *p999 = std::min(*worstUsecs, double(b + 1));
      return;
    }
  }
}

CallbackTimer::Figures CallbackTimer::figuresOf(uint64_t calls, const Histogram& wall,
                                                const Histogram& cpu) {
  Figures f;
  f.calls = calls;
  wall.read(f.calls, &f.worstUsecs, &f.p999Usecs);
  cpu.read(f.calls, &f.worstCpuUsecs, &f.p999CpuUsecs);
  return f;
}

CallbackTimer::Figures CallbackTimer::figures() {
  return figuresOf(s_calls.load(), s_wall, s_cpu);
}

void CallbackTimer::Histogram::clear() {
  for (auto& bin : bins) bin.store(0, std::memory_order_relaxed);
  worst.store(0, std::memory_order_relaxed);
}

void CallbackTimer::reset() {
  for (Histogram* h : {&s_wall, &s_cpu, &s_nullWall, &s_nullCpu, &s_nullQuietWall, &s_nullQuietCpu})
    h->clear();
  s_calls.store(0);
  s_nullCalls.store(0);
  s_nullQuietCalls.store(0);
}

CallbackTimer::Figures CallbackTimer::nullFigures() {
  return figuresOf(s_nullCalls.load(), s_nullWall, s_nullCpu);
}

CallbackTimer::Figures CallbackTimer::nullFiguresWithoutStretcherWork() {
  return figuresOf(s_nullQuietCalls.load(), s_nullQuietWall, s_nullQuietCpu);
}

}  // namespace dj::tools
