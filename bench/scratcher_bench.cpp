// CPU cost of one deck's scratcher: each iteration renders one second of
// audio at 44100 Hz in 512-frame calls, so the time per iteration is the
// cost per second of audio (divide by 10 for the percentage of a core).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>
#include <vector>

#include "audio/deck/scratcher.h"
#include "tests/audio/deck/bufferframesource.h"

namespace {

using dj::audio::Scratcher;
using dj::audio::test::BufferFrameSource;

constexpr int kRate = 44100;
constexpr int kCall = 512;

BufferFrameSource& track() {
  // Two minutes of a chord with some noise, so the stretcher has work.
  static BufferFrameSource source = BufferFrameSource::generate(120 * kRate, [](int64_t i) {
    const double t = double(i) / kRate;
    return float(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                 0.2 * std::sin(2 * std::numbers::pi * 277.2 * t) +
                 0.1 * std::sin(2 * std::numbers::pi * 329.6 * t) +
                 0.05 * ((i * 1103515245 + 12345) % 1000) / 1000.0);
  });
  return source;
}

void renderSeconds(benchmark::State& state, Scratcher& scratcher,
                   void (*perCall)(Scratcher&, int call)) {
  BufferFrameSource& source = track();
  source.seek(0);
  std::vector<float> buffer(2 * kCall);
  int call = 0;
  for (auto _ : state) {
    for (int frames = 0; frames < kRate; frames += kCall, ++call) {
      if (perCall) perCall(scratcher, call);
      if (scratcher.getPositionFrames() > 100 * kRate) scratcher.seek(0);
      benchmark::DoNotOptimize(scratcher.process(&source, buffer.data(), kCall * 8));
    }
  }
}

Scratcher* makeScratcher() {
  auto* scratcher = new Scratcher;
  scratcher->setSampleRate(kRate);
  scratcher->createStretcher(2, kRate);
  scratcher->setRate(1.0);
  return scratcher;
}

void BM_ScratcherKeyLockPlus8(benchmark::State& state) {
  std::unique_ptr<Scratcher> scratcher(makeScratcher());
  scratcher->setTempoRatio(1.08);
  renderSeconds(state, *scratcher, nullptr);
}
BENCHMARK(BM_ScratcherKeyLockPlus8)->Unit(benchmark::kMillisecond);

void BM_ScratcherRatioOne(benchmark::State& state) {
  std::unique_ptr<Scratcher> scratcher(makeScratcher());
  renderSeconds(state, *scratcher, nullptr);
}
BENCHMARK(BM_ScratcherRatioOne)->Unit(benchmark::kMillisecond);

void BM_ScratcherScratching(benchmark::State& state) {
  std::unique_ptr<Scratcher> scratcher(makeScratcher());
  scratcher->seek(10 * kRate);
  scratcher->startScratch();
  // A hand rocking the record half a second either way, once a second.
  renderSeconds(state, *scratcher, [](Scratcher& s, int call) {
    const double t = double(call) * kCall / kRate;
    s.setScratchTarget(10.0 + 0.5 * std::sin(2 * std::numbers::pi * t));
    s.measureScratchSpeed();
  });
}
BENCHMARK(BM_ScratcherScratching)->Unit(benchmark::kMillisecond);

// A hot-cue jump with key lock on (+8 %), in JACK periods of 128 frames:
// each iteration jumps, then plays 40 periods. Each period's processor time
// is averaged over the jumps; the counters give, in microseconds, the
// costliest of the first 30 periods after the jump and of the last ten (by
// then the deck plays as it would without a jump). The jump's restart of
// the stretcher is spread over the periods that follow it.
void BM_ScratcherCueJumpKeyLock(benchmark::State& state) {
  constexpr int kPeriod = 128;
  constexpr int kPeriods = 40;
  std::unique_ptr<Scratcher> scratcher(makeScratcher());
  scratcher->setTempoRatio(1.08);
  BufferFrameSource& source = track();
  source.seek(0);
  std::vector<float> buffer(2 * kPeriod);
  const auto cpuMicros = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
  };
  for (int i = 0; i < 400; ++i) scratcher->process(&source, buffer.data(), kPeriod * 8);
  std::vector<double> spent(kPeriods, 0.0);
  int jumps = 0;
  for (auto _ : state) {
    scratcher->seek((jumps % 2 ? 20 : 60) * kRate + jumps % 1000);
    for (int k = 0; k < kPeriods; ++k) {
      const double start = cpuMicros();
      benchmark::DoNotOptimize(scratcher->process(&source, buffer.data(), kPeriod * 8));
      spent[size_t(k)] += cpuMicros() - start;
    }
    ++jumps;
  }
  for (double& s : spent) s /= std::max(jumps, 1);
  state.counters["jump_period_us"] = *std::max_element(spent.begin(), spent.begin() + 30);
  state.counters["late_period_us"] = *std::max_element(spent.begin() + 30, spent.end());
}
BENCHMARK(BM_ScratcherCueJumpKeyLock)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
