// The plugin module: only its table for now.

#include "platform/sound/moduleexport.h"
#include "platform/sound/soundapi.h"

namespace {

int init(const snd_init* init) { return init && init->abi_version == SND_ABI_VERSION ? 1 : 0; }
void shutdown() {}

const snd_plugin_api kTable = {{SND_ABI_VERSION, sizeof(snd_plugin_api), "plugin", init, shutdown}};

}  // namespace

SND_MODULE_EXPORT const snd_plugin_api* orvato_sound_plugin_entry(uint32_t abi_version) {
  return abi_version == SND_ABI_VERSION ? &kTable : nullptr;
}
