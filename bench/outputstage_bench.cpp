// Render cost of the real output stage on the null device: two decks, each
// a tone split by its splitter manager onto the master (volume stage, +3 dB)
// and the headphones of one four-channel device, with the level meter on
// each deck. One iteration renders one second of audio in 512-frame device
// buffers: the time per iteration is the cost per second of audio.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>

#include "audio/engine/audiomixer.h"
#include "audio/engine/splittermanager.h"
#include "bench/benchtone.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kDecodeFloat = SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;

using dj::bench::Tone;
using dj::bench::toneProc;

void twoDeckOutputStage(benchmark::State& state) {
  using dj::audio::AudioMixer;
  dj::snd::bindLinkedModules();
  const snd_core_api& core = dj::snd::core();
  core.setConfig(SND_CONFIG_NULL_CHANNELS, 4);
  core.init(SND_DEVICE_NULL, kRate, 0);
  std::atomic<float> masterGain{0.8f};
  {
    AudioMixer master({0, false, 0, 0, 4, 0});
    AudioMixer headphones({1, false, 0, 2, 4, 0});
    master.openStream(kRate, false, &masterGain);
    headphones.openStream(kRate, false, &masterGain);
    const std::vector<AudioMixer*> outputs{&master, &headphones};
    Tone tones[2];
    dj::audio::SplitterManager decks[2];
    uint32_t streams[2] = {};
    for (int d = 0; d < 2; ++d) {
      tones[d].step = 2.0 * std::numbers::pi * (440.0 + 110.0 * d) / kRate;
      streams[d] = core.streamCreate(kRate, 2, kDecodeFloat, toneProc, &tones[d]);
      decks[d].CreateSplitters(streams[d], outputs, d + 2);
      decks[d].PlaySplitters();
    }
    float buffer[512 * 4];
    float left = 0.0f;
    float right = 0.0f;
    for (auto _ : state) {
      for (uint32_t done = 0; done < kRate; done += 512) {
        core.nullDeviceRender(buffer, 512);
        benchmark::DoNotOptimize(buffer);
      }
      decks[0].readLevel(left, right);
      benchmark::DoNotOptimize(left);
    }
    for (int d = 0; d < 2; ++d) {
      decks[d].removeSplitters();
      core.streamFree(streams[d]);
    }
  }
  dj::snd::unbindModules();
}
BENCHMARK(twoDeckOutputStage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The meter scale is read from the settings: keep them away from the
  // user's own.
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
