// CPU cost of a deck's pads and step sequencer on a decoding deck mixer:
// each iteration renders one second of audio at 44100 Hz in 512-frame
// blocks, so the time per iteration is the cost per second of audio
// (divide by 10 ms for the percentage of one core).
//
//   PadsAndSequencer/P/S: P looping pads at ratio 1, and with S the
//                     sequencer with four rows hit on every step at 128 BPM;
//   StretchedPads:    four looping pads stretched to the deck's 128 BPM,
//                     timed once each plays its stretched turn (the
//                     "per_pad_percent" counter is the share of a core each
//                     pad takes);
//   LoopTurn/S:       the worker's stretching of one turn of an S-second
//                     loop to the deck's 128 BPM: how long a pad plays its
//                     own frames at a new speed before its turn is there;
//   PadsPerPeriod/D:  three looping pads of 1.9 s stretched to four beats at
//                     120 BPM, started together, in a 48 kHz mixer pulled
//                     128 frames at a time as a device's callback pulls it,
//                     and with D two key-locked decks' stretchers beside them
//                     in the same callbacks: the processor time of each
//                     callback (median, 99.9th percentile and worst, in us
//                     and in % of the 2667 us period) and the stretchers'
//                     pieces of work per callback (mean, share of callbacks
//                     with 3 or more and 4 or more, most), over 60 s of audio.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/deck/arrangerdeck.h"
#include "audio/deck/basssample3.h"
#include "audio/deck/stretchedcycle.h"
#include "audio/records/deckrecords.h"
#include "bench/machineload.h"
#include "platform/dsp/rubberbandtimestretcher.h"
#include "platform/dsp/timestretcher.h"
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
    // The worker stretches each pad's turn; until then a pad plays its
    // frames at the new speed.
    std::vector<float> block(2 * kBlock);
    const auto waiting = [this, stretched] {
      return stretched && std::any_of(pads.begin(), pads.end(),
                                      [](const auto& pad) { return pad->stretchedCycles() == 0; });
    };
    while (waiting()) {
      dj::snd::core().channelGetData(mixer, block.data(), kBlock * 8);
      g_now += double(kBlock) / kRate;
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

void LoopTurn(benchmark::State& state) {
  const auto frames = int64_t(state.range(0)) * kRate;
  std::vector<float> loop(size_t(2 * frames));
  for (int64_t f = 0; f < frames; ++f) {
    loop[size_t(2 * f)] = float(0.3 * std::sin(0.05 * double(f)));
    loop[size_t(2 * f + 1)] = float(0.3 * std::sin(0.05 * double(f) + 1.0));
  }
  for (auto _ : state) {
    auto turn = dj::audio::StretchedCycle::render(loop.data(), frames, kRate, 120.0 / 128.0, {});
    benchmark::DoNotOptimize(turn.get());
  }
  state.counters["load_1min"] = dj::bench::machineLoad().oneMinute;
}
BENCHMARK(LoopTurn)->Arg(2)->Arg(8)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A key-locked deck's stretcher fed a tone, driven once per callback as the
// deck's scratcher drives it.
struct DeckStretcher {
  std::unique_ptr<dj::dsp::TimeStretcher> ts;
  std::vector<float> in[2];
  std::vector<float> out[2];
  int64_t fed = 0;

  explicit DeckStretcher(double stretch)
      : ts(dj::dsp::TimeStretcher::create(2, kRate, dj::dsp::TimeStretcher::kDefaultBlockFrames)) {
    ts->setStretchPitch(stretch, 1.0);
    for (int c = 0; c < 2; ++c) {
      in[c].assign(size_t(ts->maxFramesNeeded()), 0.0f);
      out[c].assign(size_t(ts->blockFrames()), 0.0f);
    }
  }
  void period(double now, double seconds) {
    ts->beginPeriodAt(now, seconds);
    const int n = ts->framesNeeded();
    for (int i = 0; i < n; ++i, ++fed)
      for (int c = 0; c < 2; ++c) in[c][size_t(i)] = float(0.3 * std::sin(0.03 * double(fed) + c));
    const float* input[2] = {in[0].data(), in[1].data()};
    float* output[2] = {out[0].data(), out[1].data()};
    ts->process(input, n, output);
  }
};

void PadsPerPeriod(benchmark::State& state) {
  constexpr int kMixRate = 48000;
  constexpr int kPeriod = 128;
  constexpr int kPeriods = 60 * kMixRate / kPeriod;
  const snd_core_api& core = dj::snd::core();
  core.init(SND_DEVICE_NULL, kMixRate, 0);
  const uint32_t mixer = dj::snd::mix().mixerStreamCreate(
      kMixRate, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
  BassSample3::setClock(&benchClock);
  g_now = 0.0;
  std::vector<std::unique_ptr<BassSample3>> pads;
  const QString loop = sound("pad.wav", 1.9);
  for (int p = 1; p <= 3; ++p) {
    auto pad = std::make_unique<BassSample3>(p, 1);
    pad->plugToMixer(mixer);
    pad->open(loop);
    dj::AUDIOBPMResults beat;
    beat.bpm = 120.0;
    pad->setBeatInfo(beat);
    pad->setLoop(true);
    pad->play();
    pads.push_back(std::move(pad));
  }
  std::vector<std::unique_ptr<DeckStretcher>> decks;
  if (state.range(0) != 0) {
    decks.push_back(std::make_unique<DeckStretcher>(1.0 / 1.03));
    decks.push_back(std::make_unique<DeckStretcher>(1.0 / 0.97));
  }
  std::vector<float> buffer(2 * kPeriod);
  std::vector<double> times(kPeriods);
  std::vector<int> pieces(kPeriods);
  constexpr double kSeconds = double(kPeriod) / kMixRate;
  for (auto _ : state) {
    for (int i = 0; i < kPeriods; ++i) {
      const uint64_t before = dj::dsp::RubberBandTimeStretcher::work().pieces;
      const double start = threadSeconds();
      for (auto& deck : decks) deck->period(g_now, kSeconds);
      core.channelGetData(mixer, buffer.data(), kPeriod * 8);
      times[size_t(i)] = threadSeconds() - start;
      pieces[size_t(i)] = int(dj::dsp::RubberBandTimeStretcher::work().pieces - before);
      g_now += kSeconds;
    }
  }
  // The first second holds the stretchers' start.
  const size_t skip = kMixRate / kPeriod;
  std::vector<double> sorted(times.begin() + std::ptrdiff_t(skip), times.end());
  std::sort(sorted.begin(), sorted.end());
  const auto at = [&](double q) { return 1e6 * sorted[size_t(q * double(sorted.size() - 1))]; };
  const double period = 1e6 * kSeconds;
  state.counters["median_us"] = at(0.5);
  state.counters["p999_us"] = at(0.999);
  state.counters["worst_us"] = at(1.0);
  state.counters["p999_percent"] = 100.0 * at(0.999) / period;
  long long total = 0;
  int most = 0;
  size_t threeOrMore = 0;
  size_t fourOrMore = 0;
  for (size_t i = skip; i < pieces.size(); ++i) {
    total += pieces[i];
    most = std::max(most, pieces[i]);
    if (pieces[i] >= 3) ++threeOrMore;
    if (pieces[i] >= 4) ++fourOrMore;
  }
  const double counted = double(pieces.size() - skip);
  state.counters["pieces_mean"] = double(total) / counted;
  state.counters["pieces_3plus_percent"] = 100.0 * double(threeOrMore) / counted;
  state.counters["pieces_4plus_percent"] = 100.0 * double(fourOrMore) / counted;
  state.counters["pieces_most"] = most;
  state.counters["load_1min"] = dj::bench::machineLoad().oneMinute;
  decks.clear();
  pads.clear();
  core.streamFree(mixer);
  core.free();
}
BENCHMARK(PadsPerPeriod)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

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
