// The fx module: only its table for now.

#include "platform/sound/moduleexport.h"
#include "platform/sound/soundapi.h"

namespace {

int init(const snd_init* init) { return init && init->abi_version == SND_ABI_VERSION ? 1 : 0; }
void shutdown() {}

const snd_fx_api kTable = {{SND_ABI_VERSION, sizeof(snd_fx_api), "fx", init, shutdown}};

}  // namespace

SND_MODULE_EXPORT const snd_fx_api* orvato_sound_fx_entry(uint32_t abi_version) {
  return abi_version == SND_ABI_VERSION ? &kTable : nullptr;
}
