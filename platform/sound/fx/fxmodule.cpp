// The fx module: built-in effects run as DSP hooks through core.

#include <memory>
#include <mutex>

#include "platform/sound/common/handletable.h"
#include "platform/sound/fx/peakeq.h"
#include "platform/sound/moduleexport.h"
#include "platform/sound/soundapi.h"

namespace dj::snd::fxmodule {
namespace {

// Owns the equaliser while core's hook holds only a raw pointer to it, so the hook must come off
// before an Effect is destroyed.
struct Effect {
  uint32_t channel = 0;
  uint32_t dsp = 0;  // core's hook on the channel (numbered per channel)
  std::unique_ptr<PeakEq> eq;
};

const snd_core_api* g_core = nullptr;
std::mutex g_mutex;  // control threads only
HandleTable<Effect> g_effects;

void fail(int code) {
  if (g_core) g_core->errorSetCode(code);
}

// The length comes in bytes, so 4096 become 1024 floats. This runs without g_mutex; new settings
// reach it through the equaliser's atomics.
void dspProc(uint32_t, uint32_t, float* buffer, uint32_t length,
             void* user) noexcept DJ_NONBLOCKING {
  static_cast<PeakEq*>(user)->process(buffer, length / sizeof(float));
}

// A core table smaller than the one built against is refused, since its last function pointers
// might not exist.
int init(const snd_init* init) {
  if (!init || init->abi_version != SND_ABI_VERSION || !init->core ||
      init->core->header.size < sizeof(snd_core_api))
    return 0;
  g_core = init->core;
  return 1;
}

void shutdown() {
  std::lock_guard lock(g_mutex);
  // Clearing needs the core table, so the pointer is dropped only afterwards.
  g_effects.clear(*g_core);
  g_core = nullptr;
}

uint32_t channelSetFX(uint32_t handle, uint32_t type, int priority) {
  if (!g_core) return 0;
  std::lock_guard lock(g_mutex);
  g_effects.releaseOrphans(*g_core);
  snd_channel_info info{};
  if (!g_core->channelGetInfo(handle, &info)) return 0;
  if (type != SND_FX_PEAKEQ) {
    fail(SND_ERROR_ILLTYPE);
    return 0;
  }
  auto effect = std::make_unique<Effect>();
  effect->channel = handle;
  effect->eq = std::make_unique<PeakEq>(info.freq, info.chans);
  // The equaliser must be complete before it is hooked, as a render may then call it. Its bands
  // all start at 0 dB, which leaves the audio unchanged until parameters are set.
  effect->dsp = g_core->channelSetDSP(handle, &dspProc, effect->eq.get(), priority);
  if (!effect->dsp) return 0;
  const uint32_t fx = g_effects.add(std::move(effect));
  fail(SND_OK);
  return fx;
}

int channelRemoveFX(uint32_t handle, uint32_t fx) {
  if (!g_core) return 0;
  std::lock_guard lock(g_mutex);
  // Once the hook is off, no render calls it again.
  const int code = g_effects.remove(*g_core, handle, fx);
  fail(code);
  return code == SND_OK ? 1 : 0;
}

// The table keeps ownership: callers hold g_mutex until they are done with the pointer, or a
// removal could free it under them.
PeakEq* find(uint32_t fx) {
  Effect* effect = g_effects.find(fx);
  return effect ? effect->eq.get() : nullptr;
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

// The caller fills in the band beforehand: it selects the settings to copy out, and one outside 0
// to 15 gives SND_ERROR_ILLPARAM.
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

// The four effect calls check g_core first, so before init they return 0.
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
