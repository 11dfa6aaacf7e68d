#pragma once

#include <atomic>
#include <memory>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/mix/mixerinput.h"

namespace dj::snd::mixmodule {

// The frames of a split channel, rendered once for all its splitters: a
// ring of the last two seconds that each splitter reads at its own
// position. The splitter that first needs new frames renders them; one
// that finds another render under way takes what is there (it never waits).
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

  // Audio thread: renders the source until `target` frames were written,
  // unless another thread is rendering it.
  void fill(uint64_t target) DJ_NONBLOCKING;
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
};

}  // namespace dj::snd::mixmodule
