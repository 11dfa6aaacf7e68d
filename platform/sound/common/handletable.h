#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/sound/soundapi.h"

namespace dj::snd {

// The effects a module runs as core's DSP hooks, by the module's own handle
// (core numbers hooks per channel, so its numbers repeat). Handles count up
// from 1 and skip 0 when they wrap. `Effect` names the channel it was made
// for (`channel`) and core's hook on it (`dsp`, 0 for one hooked nowhere);
// deleting it frees what the hook runs. Compiled into each module that needs
// it.
//
// Threads: control threads, under the module's lock; no render looks at the
// table. An effect whose hook a render may still be running (its channel
// went first, or the removal's wait gave up on a stalled render) is handed
// to core's retire list rather than deleted.
template <typename Effect>
class HandleTable {
 public:
  // Sees each effect `remove` and `releaseOrphans` are about to free, with
  // its handle, once its hook is off (`orphan`: its hook went with its
  // channel, or a stalled render may still be inside it, so a render may
  // still hold it), and may take it to free it elsewhere. Called under the
  // module's lock.
  using Keeper = std::function<void(uint32_t handle, std::unique_ptr<Effect>& effect, bool orphan)>;
  void setKeeper(Keeper keeper) { m_keeper = std::move(keeper); }

  uint32_t add(std::unique_ptr<Effect> effect) {
    const uint32_t handle = m_nextHandle++;
    if (m_nextHandle == 0) m_nextHandle = 1;
    m_effects[handle] = std::move(effect);
    return handle;
  }

  // Null when there is no such handle.
  Effect* find(uint32_t handle) const {
    const auto it = m_effects.find(handle);
    return it == m_effects.end() ? nullptr : it->second.get();
  }

  // Takes the effect out of the table without touching its hook (the
  // caller unhooks it, outside the module's lock); null when there is no
  // such handle.
  std::unique_ptr<Effect> take(uint32_t handle) {
    const auto it = m_effects.find(handle);
    if (it == m_effects.end()) return nullptr;
    std::unique_ptr<Effect> effect = std::move(it->second);
    m_effects.erase(it);
    return effect;
  }

  // Unhooks the effect made for `channel` and frees it: SND_OK, or
  // SND_ERROR_HANDLE when there is no such effect on that channel, or when
  // its hook went with its channel (it is then freed after any render that
  // may still be running it).
  int remove(const snd_core_api& core, uint32_t channel, uint32_t handle) {
    const auto it = m_effects.find(handle);
    if (it == m_effects.end() || it->second->channel != channel) return SND_ERROR_HANDLE;
    std::unique_ptr<Effect> effect = std::move(it->second);
    m_effects.erase(it);
    const bool orphan = effect->dsp && !core.channelRemoveDSP(channel, effect->dsp);
    const bool held = orphan || (effect->dsp && !core.graphSettled());
    if (m_keeper) m_keeper(handle, effect, held);
    if (held && effect) core.graphRetire(&retire, effect.release());
    return orphan ? SND_ERROR_HANDLE : SND_OK;
  }

  // Effects whose channel was freed lost their hook with it; they are freed
  // after any render that may still be running them.
  void releaseOrphans(const snd_core_api& core) {
    for (std::unique_ptr<Effect>& effect : takeOrphans(core)) retireLater(core, std::move(effect));
  }
  // The same in two steps: the orphans taken out of the table here, then
  // handed to retireLater, which waits for the renders, by a caller that
  // need not hold the module's lock meanwhile.
  std::vector<std::unique_ptr<Effect>> takeOrphans(const snd_core_api& core) {
    std::vector<std::unique_ptr<Effect>> orphans;
    snd_channel_info info{};
    for (auto it = m_effects.begin(); it != m_effects.end();) {
      if (!it->second->dsp || core.channelGetInfo(it->second->channel, &info)) {
        ++it;
        continue;
      }
      std::unique_ptr<Effect> effect = std::move(it->second);
      if (m_keeper) m_keeper(it->first, effect, true);
      if (effect) orphans.push_back(std::move(effect));
      it = m_effects.erase(it);
    }
    return orphans;
  }

  // Unhooks and frees every effect (the module shuts down).
  void clear(const snd_core_api& core) {
    for (auto& [handle, effect] : m_effects) {
      if (!effect->dsp ||
          (core.channelRemoveDSP(effect->channel, effect->dsp) && core.graphSettled()))
        continue;
      // Its channel is gone, or a stalled render may still be inside it.
      core.graphRetire(&retire, effect.release());
    }
    m_effects.clear();
  }

 private:
  static void retire(void* effect) { delete static_cast<Effect*>(effect); }

 public:
  // Hands an effect to core's retire list: freed after any render that may
  // still be running it.
  static void retireLater(const snd_core_api& core, std::unique_ptr<Effect> effect) {
    if (effect) core.graphRetire(&retire, effect.release());
  }

 private:
  Keeper m_keeper;

  std::map<uint32_t, std::unique_ptr<Effect>> m_effects;
  uint32_t m_nextHandle = 1;
};

}  // namespace dj::snd
