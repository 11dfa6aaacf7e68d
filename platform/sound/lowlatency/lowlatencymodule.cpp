// The lowlatency module: only its table for now.

#include "platform/sound/moduleexport.h"
#include "platform/sound/soundapi.h"

namespace {

int init(const snd_init* init) { return init && init->abi_version == SND_ABI_VERSION ? 1 : 0; }
void shutdown() {}

const snd_lowlatency_api kTable = {
    {SND_ABI_VERSION, sizeof(snd_lowlatency_api), "lowlatency", init, shutdown}};

}  // namespace

SND_MODULE_EXPORT const snd_lowlatency_api* orvato_sound_lowlatency_entry(uint32_t abi_version) {
  return abi_version == SND_ABI_VERSION ? &kTable : nullptr;
}
