#include "platform/sound/core/audiothreads.h"

#include <unistd.h>

#include <atomic>

namespace dj::snd::coremodule {

namespace {

// More callback threads than these at once are not scheduled; a program
// runs a handful (outputs and inputs).
constexpr int kSlots = 32;
std::atomic<pid_t> g_announced[kSlots];

thread_local bool t_announced DJ_AUDIO_THREAD_LOCAL = false;

}  // namespace

void announceAudioThread() DJ_NONBLOCKING {
  if (t_announced) return;
  t_announced = true;
  const pid_t tid = ::gettid();
  for (std::atomic<pid_t>& slot : g_announced) {
    pid_t empty = 0;
    if (slot.load(std::memory_order_relaxed) == 0 &&
        slot.compare_exchange_strong(empty, tid, std::memory_order_release))
      return;
  }
}

bool takeAudioThread(pid_t& tid) {
  for (std::atomic<pid_t>& slot : g_announced) {
    if (slot.load(std::memory_order_relaxed) == 0) continue;
    const pid_t taken = slot.exchange(0, std::memory_order_acquire);
    if (taken != 0) {
      tid = taken;
      return true;
    }
  }
  return false;
}

}  // namespace dj::snd::coremodule
