/*
 * Binds six sound modules into one set of tables that api() hands out. bindModules fetches each
 * table, checks it, initialises the modules in order and publishes the set once all have
 * succeeded; unbindModules undoes this in reverse. The shared state has no lock, so neither call
 * may overlap with another or with use of api().
 */
#include "platform/sound/soundapi.h"

namespace dj::snd {

namespace {

Api g_api;
// Not reset by unbinding, so each successful bind gets a new number, starting at 1.
uint64_t g_bindings = 0;

template <typename Table>
bool versionFits(const Table* table) {
  return table && table->header.abi_version == SND_ABI_VERSION &&
         table->header.size >= sizeof(snd_module_header) && table->header.init &&
         table->header.shutdown;
}

// The index is the start order, with core at 0 and encoder at 5.
const snd_module_header* headerOf(const Api& a, int i) {
  switch (i) {
    case 0:
      return &a.core->header;
    case 1:
      return &a.mix->header;
    case 2:
      return &a.fx->header;
    case 3:
      return &a.plugin->header;
    case 4:
      return &a.lowlatency->header;
    default:
      return &a.encoder->header;
  }
}

}  // namespace

const Api& api() { return g_api; }

bool bindModules(const ModuleEntries& entries, snd_log_fn log, void* logUser,
                 void (*threadStart)(void), const char* decodeModule) {
  if (g_api.core) return false;
  if (!entries.core || !entries.mix || !entries.fx || !entries.plugin || !entries.lowlatency ||
      !entries.encoder)
    return false;
  // Filled in locally, so a failure leaves g_api unbound.
  Api candidate;
  candidate.core = entries.core(SND_ABI_VERSION);
  candidate.mix = entries.mix(SND_ABI_VERSION);
  candidate.fx = entries.fx(SND_ABI_VERSION);
  candidate.plugin = entries.plugin(SND_ABI_VERSION);
  candidate.lowlatency = entries.lowlatency(SND_ABI_VERSION);
  candidate.encoder = entries.encoder(SND_ABI_VERSION);
  if (!versionFits(candidate.core) || !versionFits(candidate.mix) || !versionFits(candidate.fx) ||
      !versionFits(candidate.plugin) || !versionFits(candidate.lowlatency) ||
      !versionFits(candidate.encoder))
    return false;
  // A larger table is accepted; a smaller one would lack functions at its end.
  if (candidate.core->header.size < sizeof(snd_core_api) ||
      candidate.mix->header.size < sizeof(snd_mix_api) ||
      candidate.plugin->header.size < sizeof(snd_plugin_api) ||
      candidate.lowlatency->header.size < sizeof(snd_lowlatency_api) ||
      candidate.encoder->header.size < sizeof(snd_encoder_api))
    return false;

  // A local object: modules must copy whatever they need after init returns. It carries tables of
  // modules that are not initialised yet.
  snd_init init{};
  init.abi_version = SND_ABI_VERSION;
  init.size = sizeof(snd_init);
  init.log = log;
  init.log_user = logUser;
  init.core = candidate.core;
  init.mix = candidate.mix;
  init.fx = candidate.fx;
  init.plugin = candidate.plugin;
  init.lowlatency = candidate.lowlatency;
  init.encoder = candidate.encoder;
  init.thread_start = threadStart;
  init.decode_module = decodeModule;
  // Core first: the others use its last-error code and channels.
  for (int i = 0; i < 6; ++i) {
    if (!headerOf(candidate, i)->init(&init)) {
      // If module 3 fails, 2, 1 and 0 are shut down; the failed one is not.
      for (int j = i - 1; j >= 0; --j) headerOf(candidate, j)->shutdown();
      return false;
    }
  }
  candidate.binding = ++g_bindings;
  g_api = candidate;
  return true;
}

void unbindModules() {
  if (!g_api.core) return;
  Api bound = g_api;
  // Cleared first, so api() already shows nothing bound while the modules shut down, core last.
  g_api = Api{};
  for (int i = 5; i >= 0; --i) headerOf(bound, i)->shutdown();
}

}  // namespace dj::snd
