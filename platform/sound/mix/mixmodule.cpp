// The mix module: mixers, splitters and the start-together lock, built on
// core's graph channels.

#include "platform/sound/mix/mixgraph.h"
#include "platform/sound/moduleexport.h"
#include "platform/sound/soundapi.h"

namespace dj::snd::mixmodule {
namespace {

// The functions in the table take no context argument, so they share this one graph, which lives
// as long as the module is loaded.
MixGraph g_graph;

// Returns 0 with the graph still unbound when the version differs or core's table is smaller than
// the one compiled in here: a call through an entry past its end would read foreign memory. A
// larger table passes.
int init(const snd_init* init) {
  if (!init || init->abi_version != SND_ABI_VERSION || !init->core ||
      init->core->header.size < sizeof(snd_core_api))
    return 0;
  g_graph.bind(init->core);
  return 1;
}

void shutdown() { g_graph.shutdown(); }

uint32_t mixerStreamCreate(uint32_t freq, uint32_t chans, uint32_t flags) {
  return g_graph.createMixer(freq, chans, flags);
}
int mixerStreamAddChannel(uint32_t mixer, uint32_t channel, uint32_t flags) {
  return g_graph.addChannel(mixer, channel, flags) ? 1 : 0;
}
int mixerChannelRemove(uint32_t channel) { return g_graph.removeChannel(channel) ? 1 : 0; }
uint32_t mixerChannelFlags(uint32_t channel, uint32_t flags, uint32_t mask) {
  return g_graph.channelFlags(channel, flags, mask);
}
int mixerChannelSetMatrix(uint32_t channel, const float* matrix) {
  return g_graph.setMatrix(channel, matrix) ? 1 : 0;
}
uint32_t mixerChannelGetMixer(uint32_t channel) { return g_graph.mixerOf(channel); }
uint32_t splitStreamCreate(uint32_t channel, uint32_t flags, const int* chanmap) {
  return g_graph.createSplitter(channel, flags, chanmap);
}
int channelLock(uint32_t handle, int lock) { return g_graph.lock(handle, lock != 0) ? 1 : 0; }
void channelFreeing(uint32_t handle) { g_graph.freeing(handle); }
uint64_t splitStreamRealigns(uint32_t splitter) { return g_graph.realigns(splitter); }

// Filled by position, so the entries must keep the order of the fields in snd_mix_api. The header
// carries the table's size, as core's own header does for the check in init.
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
    splitStreamRealigns,
};

}  // namespace
}  // namespace dj::snd::mixmodule

// A host built for another version gets null instead of a table whose layout it may misread. The
// table is static, so the caller must not free it.
SND_MODULE_EXPORT const snd_mix_api* orvato_sound_mix_entry(uint32_t abi_version) {
  return abi_version == SND_ABI_VERSION ? &dj::snd::mixmodule::kTable : nullptr;
}
