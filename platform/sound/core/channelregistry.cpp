/*
 * Keeps channels by handle in two forms. The map owns them and is read under the mutex, while an
 * array of raw pointers, indexed by handle modulo kSlots, lets a render look one up without
 * locking. Adding and removing update both under the mutex, and removed channels go to
 * GraphSync::retire so that a raw pointer a render has already found stays valid while it is used.
 */
#include "platform/sound/core/channelregistry.h"

#include "platform/sound/core/corelog.h"
#include "platform/sound/core/graphsync.h"

namespace dj::snd::coremodule {

namespace {
void dropChannel(void* holder) { delete static_cast<std::shared_ptr<Channel>*>(holder); }
}  // namespace

uint32_t ChannelRegistry::add(std::shared_ptr<Channel> channel) {
  std::lock_guard lock(m_mutex);
  // Each channel takes one slot, so staying below kSlots guarantees that the search below finds a
  // free one.
  if (m_channels.size() >= kSlots) {
    setLastError(SND_ERROR_NOCHAN);
    return 0;
  }
  // Handles are not reused soon, so a stale handle finds nothing.
  uint32_t handle;
  do {
    handle = m_next++;
    if (m_next == 0) m_next = 0x10000;
  } while (handle == 0 || m_channels.count(handle) || m_slots[handle % kSlots].load());
  // The handle is set before the release store, so a render that loads the pointer with acquire
  // can compare it.
  channel->setHandle(handle);
  m_slots[handle % kSlots].store(channel.get(), std::memory_order_release);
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

Channel* ChannelRegistry::findInRender(uint32_t handle) {
  Channel* c = m_slots[handle % kSlots].load(std::memory_order_acquire);
  // Handles kSlots apart share a slot, so the channel's own handle must match too.
  return c && c->handle() == handle ? c : nullptr;
}

bool ChannelRegistry::remove(uint32_t handle) {
  auto* gone = new std::shared_ptr<Channel>;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_channels.find(handle);
    if (it == m_channels.end()) {
      delete gone;
      setLastError(SND_ERROR_HANDLE);
      return false;
    }
    *gone = std::move(it->second);
    m_channels.erase(it);
    m_slots[handle % kSlots].store(nullptr, std::memory_order_release);
  }
  // Dies after every render that may have found it in its slot, or with the
  // last call still using it.
  GraphSync::retire(dropChannel, gone);
  setLastError(SND_OK);
  return true;
}

void ChannelRegistry::clear() {
  std::unordered_map<uint32_t, std::shared_ptr<Channel>> gone;
  {
    std::lock_guard lock(m_mutex);
    // Moves ownership out so that no channel is destroyed under the mutex.
    gone.swap(m_channels);
    for (auto& slot : m_slots) slot.store(nullptr);
  }
  using Channels = std::unordered_map<uint32_t, std::shared_ptr<Channel>>;
  GraphSync::retire([](void* channels) { delete static_cast<Channels*>(channels); },
                    new Channels(std::move(gone)));
}

}  // namespace dj::snd::coremodule
