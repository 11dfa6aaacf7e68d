// The fx module: built-in effects run as DSP hooks through core.

#include <map>
#include <memory>
#include <mutex>

#include "platform/sound/fx/peakeq.h"
#include "platform/sound/moduleexport.h"
#include "platform/sound/soundapi.h"

namespace dj::snd::fxmodule {
namespace {

struct Effect {
  uint32_t channel = 0;
  uint32_t dsp = 0;  // core's hook on the channel (numbered per channel)
  std::unique_ptr<PeakEq> eq;
};

const snd_core_api* g_core = nullptr;
std::mutex g_mutex;  // control threads only
// By the module's own handle: hook numbers repeat across channels.
std::map<uint32_t, std::unique_ptr<Effect>> g_effects;
uint32_t g_nextHandle = 1;

void fail(int code) {
  if (g_core) g_core->errorSetCode(code);
}

void dspProc(uint32_t, uint32_t, float* buffer, uint32_t length,
             void* user) noexcept DJ_NONBLOCKING {
  static_cast<PeakEq*>(user)->process(buffer, length / sizeof(float));
}

void retire(void* effect) { delete static_cast<Effect*>(effect); }

// Effects whose channel was freed lost their hook with it; they are
// released after any render that may still be running them.
void releaseOrphans() {
  snd_channel_info info{};
  for (auto it = g_effects.begin(); it != g_effects.end();) {
    if (g_core->channelGetInfo(it->second->channel, &info)) {
      ++it;
      continue;
    }
    g_core->graphRetire(&retire, it->second.release());
    it = g_effects.erase(it);
  }
}

int init(const snd_init* init) {
  if (!init || init->abi_version != SND_ABI_VERSION || !init->core ||
      init->core->header.size < sizeof(snd_core_api))
    return 0;
  g_core = init->core;
  return 1;
}

void shutdown() {
  std::lock_guard lock(g_mutex);
  for (auto& [fx, effect] : g_effects) g_core->channelRemoveDSP(effect->channel, effect->dsp);
  g_effects.clear();
  g_core = nullptr;
}

uint32_t channelSetFX(uint32_t handle, uint32_t type, int priority) {
  if (!g_core) return 0;
  std::lock_guard lock(g_mutex);
  releaseOrphans();
  snd_channel_info info{};
  if (!g_core->channelGetInfo(handle, &info)) return 0;
  if (type != SND_FX_PEAKEQ) {
    fail(SND_ERROR_ILLTYPE);
    return 0;
  }
  auto effect = std::make_unique<Effect>();
  effect->channel = handle;
  effect->eq = std::make_unique<PeakEq>(info.freq, info.chans);
  effect->dsp = g_core->channelSetDSP(handle, &dspProc, effect->eq.get(), priority);
  if (!effect->dsp) return 0;
  const uint32_t fx = g_nextHandle++;
  if (g_nextHandle == 0) g_nextHandle = 1;
  g_effects[fx] = std::move(effect);
  fail(SND_OK);
  return fx;
}

int channelRemoveFX(uint32_t handle, uint32_t fx) {
  if (!g_core) return 0;
  std::lock_guard lock(g_mutex);
  auto it = g_effects.find(fx);
  if (it == g_effects.end() || it->second->channel != handle) {
    fail(SND_ERROR_HANDLE);
    return 0;
  }
  // Once the hook is off, no render calls it again.
  const bool removed = g_core->channelRemoveDSP(handle, it->second->dsp) != 0;
  if (removed) {
    g_effects.erase(it);
  } else {
    g_core->graphRetire(&retire, it->second.release());
    g_effects.erase(it);
  }
  fail(removed ? SND_OK : SND_ERROR_HANDLE);
  return removed ? 1 : 0;
}

PeakEq* find(uint32_t fx) {
  auto it = g_effects.find(fx);
  return it == g_effects.end() ? nullptr : it->second->eq.get();
}

int fxSetParameters(uint32_t fx, const void* params) {
  if (!g_core) return 0;
  std::lock_guard lock(g_mutex);
  PeakEq* eq = find(fx);
  if (!eq) {
    fail(SND_ERROR_HANDLE);
    return 0;
  }
  const int code =
      params ? eq->set(*static_cast<const snd_fx_peakeq*>(params)) : int(SND_ERROR_ILLPARAM);
  fail(code);
  return code == SND_OK ? 1 : 0;
}

int fxGetParameters(uint32_t fx, void* params) {
  if (!g_core) return 0;
  std::lock_guard lock(g_mutex);
  PeakEq* eq = find(fx);
  if (!eq) {
    fail(SND_ERROR_HANDLE);
    return 0;
  }
  const int code = params ? eq->get(*static_cast<snd_fx_peakeq*>(params)) : int(SND_ERROR_ILLPARAM);
  fail(code);
  return code == SND_OK ? 1 : 0;
}

const snd_fx_api kTable = {{SND_ABI_VERSION, sizeof(snd_fx_api), "fx", init, shutdown},
                           channelSetFX,
                           channelRemoveFX,
                           fxSetParameters,
                           fxGetParameters};

}  // namespace
}  // namespace dj::snd::fxmodule

SND_MODULE_EXPORT const snd_fx_api* orvato_sound_fx_entry(uint32_t abi_version) {
  return abi_version == SND_ABI_VERSION ? &dj::snd::fxmodule::kTable : nullptr;
}
