// Render cost of a deck's own sound path at 48 kHz: a tone through the deck
// mixer with the "normal" EQ, the nine kill filters, the post filter, the
// idle pass filters, both banks' blend and the gain ramp, beside the same
// tone through a bare mixer. One iteration renders one second of audio in
// 512-frame blocks: the time per iteration is the cost per second of audio
// (divide by 10 for the percentage of a core). deckEffectBanks is the same
// deck with the effect list in both banks (26 idle mirrors) and "Reverb"
// and "Flanger" on in bank 1.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "audio/deck/bassstream.h"
#include "audio/effects/effectconfig.h"
#include "bench/benchtone.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kDecodeFloat = SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;

using dj::bench::Tone;
using dj::bench::toneProc;

void renderSeconds(benchmark::State& state, uint32_t mixer) {
  float buffer[kBlock * 2];
  for (auto _ : state) {
    for (uint32_t done = 0; done < kRate; done += kBlock) {
      dj::snd::core().channelGetData(mixer, buffer, uint32_t(sizeof(buffer)) | SND_DATA_FLOAT);
      benchmark::DoNotOptimize(buffer);
    }
  }
}

void deckEffects(benchmark::State& state) {
  dj::snd::bindLinkedModules();
  const snd_core_api& core = dj::snd::core();
  core.init(SND_DEVICE_NULL, kRate, 0);
  {
    dj::audio::BassStream deck(1, nullptr);
    deck.openDeckMixer(int(kRate));
    Tone tone;
    tone.step = 2.0 * std::numbers::pi * 440.0 / kRate;
    const uint32_t stream = core.streamCreate(kRate, 2, kDecodeFloat, toneProc, &tone);
    dj::snd::mix().mixerStreamAddChannel(deck.deckMixer(), stream, 0);
    deck.setBass(300);
    deck.setMid(600);
    deck.setTreble(700);
    deck.setPassFilterAmount(-0.5f);  // moved while the filter is off
    deck.setEffectBankLevel(0, 0.5f);
    renderSeconds(state, deck.deckMixer());
    core.streamFree(stream);
  }
  core.free();
  dj::snd::unbindModules();
}
BENCHMARK(deckEffects)->Unit(benchmark::kMillisecond);

void deckEffectBanks(benchmark::State& state) {
  dj::snd::bindLinkedModules();
  const snd_core_api& core = dj::snd::core();
  core.init(SND_DEVICE_NULL, kRate, 0);
  {
    dj::audio::EffectConfig list;
    dj::audio::BassStream deck(1, nullptr);
    deck.openDeckMixer(int(kRate));
    deck.connectEffectList(&list);
    Tone tone;
    tone.step = 2.0 * std::numbers::pi * 440.0 / kRate;
    const uint32_t stream = core.streamCreate(kRate, 2, kDecodeFloat, toneProc, &tone);
    dj::snd::mix().mixerStreamAddChannel(deck.deckMixer(), stream, 0);
    deck.setBass(300);
    deck.setMid(600);
    deck.setTreble(700);
    deck.setPassFilterAmount(-0.5f);
    deck.setEffectBankLevel(0, 0.5f);
    for (const char* name : {"Reverb", "Flanger"}) {
      deck.setSelectedEffect(list.indexOfName(QString::fromLatin1(name)));
      deck.setEffectActive(0, true, 0);
    }
    state.counters["mirrors"] = deck.effectCount(0) + deck.effectCount(1);
    renderSeconds(state, deck.deckMixer());
    core.streamFree(stream);
  }
  core.free();
  dj::snd::unbindModules();
}
BENCHMARK(deckEffectBanks)->Unit(benchmark::kMillisecond);

void bareMixer(benchmark::State& state) {
  dj::snd::bindLinkedModules();
  const snd_core_api& core = dj::snd::core();
  core.init(SND_DEVICE_NULL, kRate, 0);
  Tone tone;
  tone.step = 2.0 * std::numbers::pi * 440.0 / kRate;
  const uint32_t mixer = dj::snd::mix().mixerStreamCreate(kRate, 2, kDecodeFloat);
  const uint32_t stream = core.streamCreate(kRate, 2, kDecodeFloat, toneProc, &tone);
  dj::snd::mix().mixerStreamAddChannel(mixer, stream, 0);
  renderSeconds(state, mixer);
  core.streamFree(stream);
  core.streamFree(mixer);
  core.free();
  dj::snd::unbindModules();
}
BENCHMARK(bareMixer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
