/*
 * Collects the entry functions of the sound modules linked into the program in one table and hands
 * it to bindModules.
 */
#include "platform/sound/soundlinked.h"

extern "C" {
const snd_core_api* orvato_sound_core_entry(uint32_t);
const snd_mix_api* orvato_sound_mix_entry(uint32_t);
const snd_fx_api* orvato_sound_fx_entry(uint32_t);
const snd_plugin_api* orvato_sound_plugin_entry(uint32_t);
const snd_lowlatency_api* orvato_sound_lowlatency_entry(uint32_t);
const snd_encoder_api* orvato_sound_encoder_entry(uint32_t);
}

namespace dj::snd {

ModuleEntries linkedModuleEntries() {
  ModuleEntries entries;
  entries.core = orvato_sound_core_entry;
  entries.mix = orvato_sound_mix_entry;
  entries.fx = orvato_sound_fx_entry;
  entries.plugin = orvato_sound_plugin_entry;
  entries.lowlatency = orvato_sound_lowlatency_entry;
  entries.encoder = orvato_sound_encoder_entry;
  return entries;
}

bool bindLinkedModules(snd_log_fn log, void* logUser) {
  // The table is built anew here, so entries a caller replaced in its own copy take effect only
  // through a direct bindModules call.
  return bindModules(linkedModuleEntries(), log, logUser);
}

}  // namespace dj::snd
