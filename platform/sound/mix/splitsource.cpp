#include "platform/sound/mix/splitsource.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace dj::snd::mixmodule {

SplitSource::SplitSource(const snd_core_api* core, snd_node* node, uint32_t rate)
    : m_core(core),
      m_node(node),
      m_channels(core->nodeChannels(node)),
      m_rate(rate),
      m_capacity(std::max<uint64_t>(uint64_t(rate) * 2, kMaxBlock * 2)),
      // Zeroed here, so that every page is in memory before an audio thread
      // first writes it (a fault there can stall it behind the process's
      // other threads).
      m_ring(new float[size_t(m_capacity) * m_channels]()),
      m_scratch(new float[size_t(kMaxBlock) * m_channels]()) {}

SplitSource::~SplitSource() { m_core->nodeRelease(m_node); }

uint32_t SplitSource::handle() const { return m_core->nodeHandle(m_node); }

namespace {

thread_local pid_t t_tid DJ_AUDIO_THREAD_LOCAL = 0;

pid_t currentThread() {
  if (t_tid == 0) t_tid = ::gettid();
  return t_tid;
}

// A thread's real-time priority, 0 under the normal scheduler (or when it
// has ended). Two system calls, which neither block nor allocate.
int realtimeRank(pid_t tid) {
  const int policy = ::sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
  if (policy != SCHED_FIFO && policy != SCHED_RR) return 0;
  sched_param param{};
  return ::sched_getparam(tid, &param) == 0 ? param.sched_priority : 0;
}

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

uint32_t SplitSource::noteBlock(uint32_t frames) {
  uint32_t largest = m_largestBlock.load(std::memory_order_relaxed);
  while (frames > largest &&
         !m_largestBlock.compare_exchange_weak(largest, frames, std::memory_order_relaxed)) {
  }
  return std::max(largest, frames);
}

bool SplitSource::fill(uint64_t target, uint32_t block) {
  using Clock = std::chrono::steady_clock;
  // Another device's render of this source ends within its own callback;
  // wait for it rather than hand our device a short block. The bound keeps
  // a reader that preempted the renderer (one core, real-time priorities)
  // from spinning through its own deadline.
  const auto patience = std::chrono::nanoseconds(int64_t(double(block) * 0.5e9 / double(m_rate)));
  Clock::time_point giveUp{};
  for (;;) {
    bool expected = false;
    if (m_busy.compare_exchange_strong(expected, true, std::memory_order_acquire)) break;
    if (giveUp == Clock::time_point{}) {
      const pid_t renderer = m_renderer.load(std::memory_order_relaxed);
      if (renderer != 0 && realtimeRank(renderer) < realtimeRank(0)) {
        m_declined.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
      giveUp = Clock::now() + patience;
    }
    for (int spins = 0; m_busy.load(std::memory_order_acquire); ++spins) {
      relax();
      if ((spins & 63) == 63 && Clock::now() > giveUp) return false;
    }
    if (written() >= target || ended()) return true;
  }
  m_renderer.store(currentThread(), std::memory_order_relaxed);
  uint64_t w = m_written.load(std::memory_order_relaxed);
  while (w < target && !m_ended.load(std::memory_order_relaxed)) {
    const auto n = uint32_t(std::min<uint64_t>(kMaxBlock, target - w));
    const uint32_t result = m_core->nodeRender(m_node, m_scratch.get(), n);
    const uint32_t got = result & ~SND_STREAMPROC_END;
    for (uint32_t f = 0; f < got;) {
      const auto at = size_t((w + f) % m_capacity);
      const uint32_t run = uint32_t(std::min<uint64_t>(got - f, m_capacity - at));
      std::memcpy(m_ring.get() + at * m_channels, m_scratch.get() + size_t(f) * m_channels,
                  size_t(run) * m_channels * sizeof(float));
      f += run;
    }
    w += got;
    m_written.store(w, std::memory_order_release);
    if (result & SND_STREAMPROC_END) m_ended.store(true, std::memory_order_release);
    if (got < n) break;
  }
  m_busy.store(false, std::memory_order_release);
  return true;
}

}  // namespace dj::snd::mixmodule
