/*
 * Hooks stream creation and mixer input in copies of the linked core and mix tables, so that
 * either can be made to fail on demand. bind() installs both copies through the module loader, and
 * refuse() stores one atomic choice that the hooks read on each call, so a change applies from the
 * next call on. A refused call returns 0 and sets the memory error without reaching the real
 * function.
 */
#include "tests/audio/deck/refusingsoundlayer.h"

#include <atomic>

#include "platform/sound/soundlinked.h"

namespace dj::test {

namespace {

std::atomic<RefusingSoundLayer::Refuse> g_refuse{RefusingSoundLayer::Refuse::Nothing};
const snd_core_api* g_realCore = nullptr;
const snd_mix_api* g_realMix = nullptr;
snd_core_api g_core;
snd_mix_api g_mix;

bool refusing(RefusingSoundLayer::Refuse what) { return g_refuse.load() == what; }

uint32_t refusingStreamCreate(uint32_t freq, uint32_t chans, uint32_t flags, snd_stream_proc proc,
                              void* user) {
  // Push streams go through even while streams are refused; any other proc value is turned down.
  if (proc != SND_STREAMPROC_PUSH && refusing(RefusingSoundLayer::Refuse::Stream)) {
    g_realCore->errorSetCode(SND_ERROR_MEM);
    return 0;
  }
  return g_realCore->streamCreate(freq, chans, flags, proc, user);
}

int refusingAddChannel(uint32_t mixer, uint32_t channel, uint32_t flags) {
  if (refusing(RefusingSoundLayer::Refuse::MixerInput)) {
    // The error code is set through the core table, so coreEntry() must have run before a refusal
    // here.
    g_realCore->errorSetCode(SND_ERROR_MEM);
    return 0;
  }
  return g_realMix->mixerStreamAddChannel(mixer, channel, flags);
}

const snd_core_api* coreEntry(uint32_t version) {
  g_realCore = dj::snd::linkedModuleEntries().core(version);
  if (!g_realCore) return nullptr;
  g_core = *g_realCore;
  g_core.streamCreate = refusingStreamCreate;
  return &g_core;
}

const snd_mix_api* mixEntry(uint32_t version) {
  g_realMix = dj::snd::linkedModuleEntries().mix(version);
  if (!g_realMix) return nullptr;
  g_mix = *g_realMix;
  g_mix.mixerStreamAddChannel = refusingAddChannel;
  return &g_mix;
}

}  // namespace

bool RefusingSoundLayer::bind() {
  refuse(Refuse::Nothing);
  dj::snd::ModuleEntries entries = dj::snd::linkedModuleEntries();
  entries.core = coreEntry;
  entries.mix = mixEntry;
  return dj::snd::bindModules(entries, nullptr, nullptr);
}

void RefusingSoundLayer::refuse(Refuse what) { g_refuse.store(what); }

}  // namespace dj::test
