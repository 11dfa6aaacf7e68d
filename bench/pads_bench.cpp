// CPU cost of a deck's pads and step sequencer on a decoding deck mixer:
// each iteration renders one second of audio at 44100 Hz in 512-frame
// blocks, so the time per iteration is the cost per second of audio
// (divide by 10 ms for the percentage of one core).
//
//   PadsAndSequencer/P/S: P looping pads at ratio 1, and with S the
//                     sequencer with four rows hit on every step at 128 BPM;
//   StretchedPads:    four looping pads stretched to the deck's 128 BPM
//                     (the "per_pad_percent" counter is the share of a core
//                     each pad takes).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/deck/arrangerdeck.h"
#include "audio/deck/basssample3.h"
#include "audio/records/deckrecords.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/wavfixture.h"

namespace {

using dj::audio::ArrangerDeck;
using dj::audio::BassSample3;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr double kQuarter = 60.0 / 128.0 / 4.0;

QString g_folder;
double g_now = 0.0;
double benchClock() { return g_now; }

QString sound(const QString& name, double seconds) {
  const QString path = g_folder + "/" + name;
  dj::test::writeFloatWav(path, dj::test::makeSound(kRate, 2, std::llround(seconds * kRate),
                                                    [](int64_t f, int c) {
                                                      return float(0.3 * std::sin(0.05 * f + c));
                                                    }));
  return path;
}

struct Bench {
  uint32_t mixer = 0;
  std::vector<std::unique_ptr<BassSample3>> pads;
  std::unique_ptr<ArrangerDeck> sequencer;
  long long quarter = 0;
  double nextQuarter = 0.0;

  Bench(bool stretched, bool withSequencer, int padCount = 4) {
    const snd_core_api& core = dj::snd::core();
    core.init(SND_DEVICE_NULL, kRate, 0);
    mixer = dj::snd::mix().mixerStreamCreate(
        kRate, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
    BassSample3::setClock(&benchClock);
    g_now = 0.0;
    for (int p = 1; p <= padCount; ++p) {
      auto pad = std::make_unique<BassSample3>(p, 1);
      pad->plugToMixer(mixer);
      pad->open(sound(QString("loop%1.wav").arg(p), 1.0));
      // One second is two whole beats at 120 BPM (ratio 1, the stretcher
      // bypassed); at 128 BPM it is stretched to two beats.
      dj::AUDIOBPMResults beat;
      beat.bpm = stretched ? 128.0 : 120.0;
      pad->setBeatInfo(beat);
      pad->setLoop(true);
      pad->play();
      pads.push_back(std::move(pad));
    }
    if (withSequencer) {
      sequencer = std::make_unique<ArrangerDeck>();
      sequencer->init(10000, mixer, kRate);
      for (int r = 0; r < 4; ++r) {
        sequencer->loadSample(sound(QString("row%1.wav").arg(r), 0.25), r);
        for (int s = 0; s < 16; ++s) sequencer->toggleStep(r, s);
      }
      sequencer->start();
    }
  }
  ~Bench() {
    sequencer.reset();
    pads.clear();
    dj::snd::core().streamFree(mixer);
    dj::snd::core().free();
  }

  void second(std::vector<float>& buffer) {
    for (int done = 0; done < kRate; done += kBlock) {
      if (sequencer && g_now >= nextQuarter) {
        sequencer->receiveBeatFromTrack(quarter++, nextQuarter);
        nextQuarter += kQuarter;
      }
      dj::snd::core().channelGetData(mixer, buffer.data(), kBlock * 8);
      g_now += double(kBlock) / kRate;
    }
  }
};

void PadsAndSequencer(benchmark::State& state) {
  Bench bench(false, state.range(1) != 0, int(state.range(0)));
  std::vector<float> buffer(2 * kBlock);
  for (auto _ : state) {
    bench.second(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(PadsAndSequencer)->Args({4, 1})->Args({4, 0})->Args({0, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

void StretchedPads(benchmark::State& state) {
  Bench bench(true, false);
  std::vector<float> buffer(2 * kBlock);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bench.second(buffer);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["per_pad_percent"] = 100.0 * seconds / double(state.iterations()) / 4.0;
}
BENCHMARK(StretchedPads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The pads and rows read files of their own; the user's folders stay
  // untouched.
  QTemporaryDir home(QDir::tempPath() + "/orvato-bench-XXXXXX");
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  QCoreApplication app(argc, argv);
  g_folder = home.path();
  if (!dj::snd::bindLinkedModules()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  dj::snd::unbindModules();
  return 0;
}
