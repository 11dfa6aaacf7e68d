#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/mix/mixerinput.h"

namespace dj::snd::mixmodule {

// The frames of a split channel, rendered once for all its splitters: a
// ring of the last two seconds that each splitter reads at its own
// position. The splitter that first needs new frames renders them. Its
// splitters may run on different devices: one that finds another device's
// render under way spins on the flag until that render is done (at most
// half its own block's time, no lock, no sleep), then renders what is still
// missing itself. A real-time thread never waits for a render of a thread
// of lower priority (on a shared core that thread would not run again until
// the spin ends): it gives up at once.
class SplitSource {
 public:
  SplitSource(const snd_core_api* core, snd_node* node, uint32_t rate);
  ~SplitSource();
  SplitSource(const SplitSource&) = delete;
  SplitSource& operator=(const SplitSource&) = delete;

  uint32_t channels() const { return m_channels; }
  uint32_t rate() const { return m_rate; }
  uint32_t handle() const;
  uint64_t written() const { return m_written.load(std::memory_order_acquire); }
  uint64_t capacity() const { return m_capacity; }
  bool ended() const { return m_ended.load(std::memory_order_acquire); }

  // Audio thread: renders the source until `target` frames were written;
  // waits for another thread's render for at most half of `block` frames'
  // time: false when it gave up (then fewer frames may be there).
  bool fill(uint64_t target, uint32_t block) DJ_NONBLOCKING;
  // Audio thread: the largest block any splitter asked for so far (it sets
  // how far apart two devices' splitters may drift).
  uint32_t noteBlock(uint32_t frames) DJ_NONBLOCKING;
  // Times a splitter of this source skipped ahead or went back to stay
  // within reach of the others (each with a cross-fade).
  uint64_t realigns() const { return m_realigns.load(std::memory_order_relaxed); }
  void countRealign() DJ_NONBLOCKING { m_realigns.fetch_add(1, std::memory_order_relaxed); }
  // Times a render found the source rendered by a thread of lower priority
  // and did not wait for it.
  uint64_t declinedWaits() const { return m_declined.load(std::memory_order_relaxed); }
  const float* frameAt(uint64_t frame) const {
    return m_ring.get() + size_t(frame % m_capacity) * m_channels;
  }

 private:
  const snd_core_api* const m_core;
  snd_node* const m_node;
  const uint32_t m_channels;
  const uint32_t m_rate;
  const uint64_t m_capacity;
  std::unique_ptr<float[]> m_ring;
  std::unique_ptr<float[]> m_scratch;
  std::atomic<uint64_t> m_written{0};
  std::atomic<bool> m_busy{false};
  std::atomic<bool> m_ended{false};
  std::atomic<uint32_t> m_largestBlock{0};
  std::atomic<uint64_t> m_realigns{0};
  std::atomic<uint64_t> m_declined{0};
  std::atomic<pid_t> m_renderer{0};  // the kernel id of the thread rendering last
};

}  // namespace dj::snd::mixmodule
