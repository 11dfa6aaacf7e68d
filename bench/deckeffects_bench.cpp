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

// The deck of both benchmarks on the null device, playing the tone: the
// "normal" EQ away from its centre, the pass filter moved while off and
// bank 1 at half level; `list`, when given, fills both banks.
class ToneDeck {
 public:
  explicit ToneDeck(dj::audio::EffectConfig* list = nullptr) {
    m_deck.openDeckMixer(int(kRate));
    if (list) m_deck.connectEffectList(list);
    m_tone.step = 2.0 * std::numbers::pi * 440.0 / kRate;
    m_stream = dj::snd::core().streamCreate(kRate, 2, kDecodeFloat, toneProc, &m_tone);
    dj::snd::mix().mixerStreamAddChannel(m_deck.deckMixer(), m_stream, 0);
    m_deck.setBass(300);
    m_deck.setMid(600);
    m_deck.setTreble(700);
    m_deck.setPassFilterAmount(-0.5f);  // moved while the filter is off
    m_deck.setEffectBankLevel(0, 0.5f);
  }
  ~ToneDeck() { dj::snd::core().streamFree(m_stream); }
  ToneDeck(const ToneDeck&) = delete;
  ToneDeck& operator=(const ToneDeck&) = delete;

  dj::audio::BassStream& deck() { return m_deck; }

 private:
  dj::audio::BassStream m_deck{1, nullptr};
  Tone m_tone;
  uint32_t m_stream = 0;
};

void deckEffects(benchmark::State& state) {
  dj::snd::bindLinkedModules();
  const snd_core_api& core = dj::snd::core();
  core.init(SND_DEVICE_NULL, kRate, 0);
  {
    ToneDeck tone;
    renderSeconds(state, tone.deck().deckMixer());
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
    ToneDeck tone(&list);
    dj::audio::BassStream& deck = tone.deck();
    // The plug-ins of the data folder come first in the banks, then the
    // list's effects in list order.
    for (const char* name : {"Reverb", "Flanger"}) {
      deck.setSelectedEffect(deck.pluginCount() + list.indexOfName(QString::fromLatin1(name)));
      deck.setEffectActive(0, true, 0);
    }
    state.counters["mirrors"] = deck.effectCount(0) + deck.effectCount(1) - 2 * deck.pluginCount();
    renderSeconds(state, deck.deckMixer());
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
