#include "platform/sound/core/graphsync.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/core/corelog.h"

namespace dj::snd::coremodule {

namespace {

constexpr int kSlots = 128;

struct alignas(64) Slot {
  std::atomic<uint64_t> epoch{0};  // 0: not rendering
  std::atomic<bool> taken{false};
  std::atomic<pid_t> owner{0};  // the kernel id of the thread holding it
};

Slot g_slots[kSlots];
std::atomic<uint64_t> g_epoch{1};
// Renders of threads that found no free slot; synchronize waits for none.
std::atomic<int> g_unslotted{0};

std::atomic<uint64_t> g_visible{1};  // the committed stage sequence

// A full barrier between a render's mark and its reads, and between a
// waiter's new epoch and its reads of the marks. ThreadSanitizer does not
// model fences, so there a read-modify-write of one shared word (which it
// does model) orders the two sides instead.
#if defined(__SANITIZE_THREAD__)
std::atomic<uint64_t> g_fenceWord{0};
inline void fullBarrier() { g_fenceWord.fetch_add(0, std::memory_order_seq_cst); }
#else
inline void fullBarrier() { std::atomic_thread_fence(std::memory_order_seq_cst); }
#endif
std::mutex g_stageMutex;
int g_holds = 0;
bool g_pending = false;

std::mutex g_retiredMutex;
std::vector<std::pair<void (*)(void*), void*>> g_retired;

// What renders retire: a fixed set of cells a render claims without a lock
// or an allocation; the next drain outside a render takes them. A render
// that finds every cell taken leaks what it retires (counted, and told by
// the next drain: a render cannot log).
struct RenderRetired {
  std::atomic<int> state{0};  // 0 free, 1 being written, 2 ready, 3 being collected
  void (*fn)(void*) = nullptr;
  void* arg = nullptr;
};
constexpr int kRenderRetired = 64;
RenderRetired g_renderRetired[kRenderRetired];
std::atomic<int> g_renderRetiredLost{0};

void retireInRender(void (*fn)(void*), void* arg) noexcept DJ_NONBLOCKING {
  for (RenderRetired& cell : g_renderRetired) {
    int expected = 0;
    if (!cell.state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) continue;
    cell.fn = fn;
    cell.arg = arg;
    cell.state.store(2, std::memory_order_release);
    return;
  }
  g_renderRetiredLost.fetch_add(1, std::memory_order_relaxed);
}

// Control thread: moves what renders retired into the locked list.
void collectRenderRetired() {
  if (g_renderRetiredLost.exchange(0, std::memory_order_relaxed) > 0)
    logMessage(SND_LOG_WARNING, "Renders retired more than they could keep; the rest is leaked");
  for (RenderRetired& cell : g_renderRetired) {
    // Control threads drain at once (the engine's tick, another thread's
    // retire): the one that moves the cell on from ready takes it, so its
    // function runs once.
    int ready = 2;
    if (!cell.state.compare_exchange_strong(ready, 3, std::memory_order_acquire)) continue;
    std::pair<void (*)(void*), void*> entry{cell.fn, cell.arg};
    cell.state.store(0, std::memory_order_release);
    std::lock_guard lock(g_retiredMutex);
    g_retired.push_back(entry);
  }
}

// A render's per-thread state: plain data (see DJ_AUDIO_THREAD_LOCAL). A
// slot records the kernel id of the thread that took it; a control thread
// gives back the slots of threads that have ended. (A thread-specific key
// would free them at thread exit, but a key made when the module loads,
// after the toolkit's, can make glibc allocate on a thread's first render.)
struct ThreadSlot {
  int index;
  int depth;
  uint64_t sequence;
  bool unsettled;  // the thread's last synchronize left a stalled render behind
};
thread_local ThreadSlot t_slot DJ_AUDIO_THREAD_LOCAL = {-1, 0, 0, false};

int claimSlot() {
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!g_slots[i].taken.load(std::memory_order_relaxed) &&
        g_slots[i].taken.compare_exchange_strong(expected, true)) {
      g_slots[i].owner.store(::gettid());
      return i;
    }
  }
  return -1;
}

// Control thread: frees the slots of threads that have ended. A thread that
// ended never renders again; a kernel id reused by a newer thread only keeps
// a slot taken a while longer.
void reclaimSlots() {
  const pid_t process = ::getpid();
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = g_slots[i];
    const pid_t owner = slot.owner.load();
    if (!slot.taken.load() || owner == 0 || slot.epoch.load() != 0) continue;
    if (::tgkill(process, owner, 0) == 0 || errno != ESRCH) continue;
    slot.owner.store(0);
    slot.taken.store(false);
  }
}
std::atomic<int> g_claims{0};

// How long synchronize waits for one render before it takes the thread
// for stalled (a hung device client) and returns without it.
constexpr auto kStallBound = std::chrono::seconds(1);
// Per slot, the epoch of a render found stalled: while the slot still shows
// it, synchronize does not wait for that render again, and nothing is freed
// at once (retire keeps it until the render ends).
std::atomic<uint64_t> g_stalledEpoch[kSlots];
std::atomic<bool> g_unslottedStalled{false};

void pause(int& spins) {
  if (++spins < 64)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

}  // namespace

void GraphSync::enter() {
  ThreadSlot& t = t_slot;
  if (t.depth++ > 0) return;
  if (t.index < 0) {
    t.index = claimSlot();
    g_claims.fetch_add(1, std::memory_order_relaxed);
  }
  if (t.index >= 0)
    g_slots[t.index].epoch.store(g_epoch.load());
  else
    g_unslotted.fetch_add(1);
  // The render's reads of the graph (acquire loads) must not come before
  // its mark: with the barrier in waitForRenders, either the waiter sees the
  // mark or the render sees what was unlinked before the wait.
  fullBarrier();
  t.sequence = g_visible.load();
}

void GraphSync::leave() {
  ThreadSlot& t = t_slot;
  if (--t.depth > 0) return;
  if (t.index >= 0)
    g_slots[t.index].epoch.store(0);
  else
    g_unslotted.fetch_sub(1);
}

bool GraphSync::insideRender() { return t_slot.depth > 0; }

bool GraphSync::synchronize() {
  // A render cannot wait: two renders waiting for each other would never
  // end. Called from one, a change holds for calls that begin afterwards and
  // what it frees is kept (retire) until a control thread waits.
  if (insideRender()) {
    g_epoch.fetch_add(1);
    return false;
  }
  const bool all = waitForRenders();
  t_slot.unsettled = !all;
  return all;
}

bool GraphSync::settled() { return !t_slot.unsettled; }

bool GraphSync::waitForRenders() {
  const uint64_t target = g_epoch.fetch_add(1) + 1;
  fullBarrier();  // pairs with enter's
  // Every so many new render threads, the slots of those that ended go back.
  if (g_claims.load(std::memory_order_relaxed) >= kSlots / 4) {
    g_claims.store(0, std::memory_order_relaxed);
    reclaimSlots();
  }
  const auto deadline = std::chrono::steady_clock::now() + kStallBound;
  bool all = true;
  for (int i = 0; i < kSlots; ++i) {
    int spins = 0;
    for (;;) {
      const uint64_t e = g_slots[i].epoch.load();
      if (e == 0 || e >= target) {
        if (e == 0) g_stalledEpoch[i].store(0);
        break;
      }
      if (e == g_stalledEpoch[i].load()) {
        all = false;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        g_stalledEpoch[i].store(e);
        logMessage(SND_LOG_WARNING,
                   "An audio thread has not returned from its render for a second; what the "
                   "graph drops is kept until it does");
        all = false;
        break;
      }
      pause(spins);
    }
  }
  int spins = 0;
  while (g_unslotted.load() > 0) {
    if (g_unslottedStalled.load() || std::chrono::steady_clock::now() >= deadline) {
      if (!g_unslottedStalled.exchange(true))
        logMessage(SND_LOG_WARNING, "An audio thread has not returned from its render");
      return false;
    }
    pause(spins);
  }
  g_unslottedStalled.store(false);
  return all;
}

void GraphSync::retire(void (*fn)(void*), void* arg) {
  // Inside a render the caller may still hold what is retired; past a
  // stalled render that render may: either way it is kept for later.
  if (insideRender()) {
    g_epoch.fetch_add(1);
    retireInRender(fn, arg);
    return;
  }
  if (!synchronize()) {
    std::lock_guard lock(g_retiredMutex);
    g_retired.emplace_back(fn, arg);
    return;
  }
  fn(arg);
  drainRetired();
}

void GraphSync::defer(void (*fn)(void*), void* arg) {
  if (insideRender()) {
    retire(fn, arg);
    return;
  }
  std::lock_guard lock(g_retiredMutex);
  g_retired.emplace_back(fn, arg);
}

void GraphSync::drainRetired() {
  if (insideRender()) return;
  collectRenderRetired();
  std::vector<std::pair<void (*)(void*), void*>> due;
  {
    std::lock_guard lock(g_retiredMutex);
    due.swap(g_retired);
  }
  if (due.empty()) return;
  if (!synchronize()) {
    std::lock_guard lock(g_retiredMutex);
    g_retired.insert(g_retired.begin(), due.begin(), due.end());
    return;
  }
  for (auto& [fn, arg] : due) fn(arg);
}

uint64_t GraphSync::stageBegin() {
  g_stageMutex.lock();
  return g_visible.load() + 1;
}

void GraphSync::stageEnd() {
  if (g_holds > 0)
    g_pending = true;
  else
    g_visible.fetch_add(1);
  g_stageMutex.unlock();
}

bool GraphSync::hold(bool on) {
  std::lock_guard lock(g_stageMutex);
  if (on) {
    ++g_holds;
    return true;
  }
  if (g_holds == 0) return false;
  if (--g_holds == 0 && g_pending) {
    g_pending = false;
    g_visible.fetch_add(1);
  }
  return true;
}

uint64_t GraphSync::renderSequence() { return insideRender() ? t_slot.sequence : g_visible.load(); }

}  // namespace dj::snd::coremodule
