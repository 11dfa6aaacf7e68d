#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/sound/core/channel.h"

namespace dj::snd::coremodule {

// The handles of every channel of the layer. A caller holds a shared
// reference for the length of one call, so freeing a handle while another
// thread reads it ends that read safely first.
class ChannelRegistry {
 public:
  uint32_t add(std::shared_ptr<Channel> channel);
  std::shared_ptr<Channel> find(uint32_t handle);  // null (and SND_ERROR_HANDLE) when unknown
  bool remove(uint32_t handle);
  void clear();

 private:
  std::mutex m_mutex;
  std::unordered_map<uint32_t, std::shared_ptr<Channel>> m_channels;
  uint32_t m_next = 0x10000;
};

}  // namespace dj::snd::coremodule
