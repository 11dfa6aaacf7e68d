#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/mix/splitsource.h"

namespace dj::snd::mixmodule {

// One reader of a split source, a channel of its own (core holds its
// handle). It starts at the frames the source has rendered so far and
// reads at its own position, so splitters on two devices each get whole
// blocks; one that falls more than two of the largest blocks behind the
// newest frame catches up (by at most one block at a time, fading from the
// old position into the new, counted in the source's realigns()).
class Splitter {
 public:
  Splitter(std::shared_ptr<SplitSource> source, std::vector<int> channelMap);

  const std::shared_ptr<SplitSource>& source() const { return m_source; }
  uint32_t channels() const { return uint32_t(m_map.size()); }
  uint32_t handle() const { return m_handle; }
  void setHandle(uint32_t handle) { m_handle = handle; }

  // Audio thread.
  uint32_t render(float* out, uint32_t frames) DJ_NONBLOCKING;
  // Control thread: continue from the newest frames. Taken up by the next
  // render, so that a render under way cannot overwrite it.
  void reset() { m_resetAsked.store(true, std::memory_order_release); }

 private:
  std::shared_ptr<SplitSource> m_source;
  const std::vector<int> m_map;  // source channel per splitter channel
  std::atomic<uint64_t> m_readAt;
  std::atomic<bool> m_resetAsked{false};
  std::vector<float> m_last;  // audio thread: the last frame handed out
  uint32_t m_handle = 0;
};

}  // namespace dj::snd::mixmodule
