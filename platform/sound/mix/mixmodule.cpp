// The mix module: mixers, splitters and the start-together lock, built on
// core's graph channels.

#include "platform/sound/mix/mixgraph.h"
#include "platform/sound/moduleexport.h"
#include "platform/sound/soundapi.h"

namespace dj::snd::mixmodule {
namespace {

MixGraph g_graph;
const snd_core_api* g_core = nullptr;

int init(const snd_init* init) {
  if (!init || init->abi_version != SND_ABI_VERSION || !init->core ||
      init->core->header.size < sizeof(snd_core_api))
    return 0;
  g_core = init->core;
  g_graph.bind(init->core);
  return 1;
}

void shutdown() { g_graph.shutdown(); }

bool ready() {
  if (g_core) return true;
  return false;
}

uint32_t mixerStreamCreate(uint32_t freq, uint32_t chans, uint32_t flags) {
  return ready() ? g_graph.createMixer(freq, chans, flags) : 0;
}
int mixerStreamAddChannel(uint32_t mixer, uint32_t channel, uint32_t flags) {
  return ready() && g_graph.addChannel(mixer, channel, flags) ? 1 : 0;
}
int mixerChannelRemove(uint32_t channel) {
  return ready() && g_graph.removeChannel(channel) ? 1 : 0;
}
uint32_t mixerChannelFlags(uint32_t channel, uint32_t flags, uint32_t mask) {
  return ready() ? g_graph.channelFlags(channel, flags, mask) : UINT32_MAX;
}
int mixerChannelSetMatrix(uint32_t channel, const float* matrix) {
  return ready() && g_graph.setMatrix(channel, matrix) ? 1 : 0;
}
uint32_t mixerChannelGetMixer(uint32_t channel) { return ready() ? g_graph.mixerOf(channel) : 0; }
uint32_t splitStreamCreate(uint32_t channel, uint32_t flags, const int* chanmap) {
  return ready() ? g_graph.createSplitter(channel, flags, chanmap) : 0;
}
int channelLock(uint32_t handle, int lock) {
  return ready() && g_graph.lock(handle, lock != 0) ? 1 : 0;
}
void channelFreeing(uint32_t handle) {
  if (ready()) g_graph.freeing(handle);
}

const snd_mix_api kTable = {
    {SND_ABI_VERSION, sizeof(snd_mix_api), "mix", init, shutdown},
    mixerStreamCreate,
    mixerStreamAddChannel,
    mixerChannelRemove,
    mixerChannelFlags,
    mixerChannelSetMatrix,
    mixerChannelGetMixer,
    splitStreamCreate,
    channelLock,
    channelFreeing,
};

}  // namespace
}  // namespace dj::snd::mixmodule

SND_MODULE_EXPORT const snd_mix_api* orvato_sound_mix_entry(uint32_t abi_version) {
  return abi_version == SND_ABI_VERSION ? &dj::snd::mixmodule::kTable : nullptr;
}
