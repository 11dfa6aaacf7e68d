#include "platform/sound/core/channelregistry.h"

#include "platform/sound/core/corelog.h"

namespace dj::snd::coremodule {

uint32_t ChannelRegistry::add(std::shared_ptr<Channel> channel) {
  std::lock_guard lock(m_mutex);
  // Handles are not reused soon, so a stale handle finds nothing.
  uint32_t handle;
  do {
    handle = m_next++;
    if (m_next == 0) m_next = 0x10000;
  } while (handle == 0 || m_channels.count(handle));
  channel->setHandle(handle);
  m_channels.emplace(handle, std::move(channel));
  return handle;
}

std::shared_ptr<Channel> ChannelRegistry::find(uint32_t handle) {
  std::lock_guard lock(m_mutex);
  auto it = m_channels.find(handle);
  if (it == m_channels.end()) {
    setLastError(SND_ERROR_HANDLE);
    return nullptr;
  }
  return it->second;
}

bool ChannelRegistry::remove(uint32_t handle) {
  std::shared_ptr<Channel> gone;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_channels.find(handle);
    if (it == m_channels.end()) {
      setLastError(SND_ERROR_HANDLE);
      return false;
    }
    gone = std::move(it->second);
    m_channels.erase(it);
  }
  setLastError(SND_OK);
  return true;  // `gone` dies here, or with the last call still using it
}

void ChannelRegistry::clear() {
  std::unordered_map<uint32_t, std::shared_ptr<Channel>> gone;
  std::lock_guard lock(m_mutex);
  gone.swap(m_channels);
}

}  // namespace dj::snd::coremodule
