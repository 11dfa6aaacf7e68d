#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/sound/core/channel.h"

namespace dj::snd::coremodule {

// The handles of every channel of the layer. A caller holds a shared
// reference for the length of one call, so freeing a handle while another
// thread reads it ends that read safely first. Audio threads look handles up
// without a lock (findInRender) inside a render scope: a freed channel's
// slot is cleared and the channel kept until every render has left.
class ChannelRegistry {
 public:
  static constexpr uint32_t kSlots = 4096;  // channels alive at once

  uint32_t add(std::shared_ptr<Channel> channel);  // 0 (and SND_ERROR_NOCHAN) when full
  std::shared_ptr<Channel> find(uint32_t handle);  // null (and SND_ERROR_HANDLE) when unknown
  Channel* findInRender(uint32_t handle);          // no lock, no last error
  bool remove(uint32_t handle);
  void clear();

 private:
  std::mutex m_mutex;
  std::unordered_map<uint32_t, std::shared_ptr<Channel>> m_channels;
  std::atomic<Channel*> m_slots[kSlots] = {};
  uint32_t m_next = 0x10000;
};

}  // namespace dj::snd::coremodule
