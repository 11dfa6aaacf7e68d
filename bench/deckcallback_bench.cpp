// The cost of one device callback of 128 frames at 48000 Hz (a 2667 us
// period) for a deck playing with key lock at +8 %: the scratcher with its
// time-stretcher as the stream procedure of a stream at the track's rate,
// into a deck mixer at the output rate, split into an output mixer on the
// null device, as a deck is wired. What matters is the worst callback, not
// the mean: the counters give the thread CPU time of the worst call, the
// 99.9th and 99th percentiles and the mean, in microseconds, over ten
// seconds of audio, and the most track frames the deck rendered in one
// call (the machine's load does not change that one). A track at 44100 Hz is resampled by the deck
// mixer; one at 48000 Hz is not.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/deck/scratcher.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/bufferframesource.h"

namespace {

using dj::audio::Scratcher;
using dj::audio::test::BufferFrameSource;

constexpr uint32_t kOutputRate = 48000;
constexpr uint32_t kCallFrames = 128;
constexpr int kSeconds = 10;
constexpr uint32_t kDecodeFloat = SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;

double threadMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

struct Deck {
  Scratcher* scratcher;
  BufferFrameSource* source;
  uint32_t largestCall = 0;  // bytes
  static uint32_t proc(uint32_t, void* buffer, uint32_t length, void* user) {
    auto& deck = *static_cast<Deck*>(user);
    deck.largestCall = std::max(deck.largestCall, length);
    const int written =
        deck.scratcher->process(deck.source, static_cast<float*>(buffer), int(length));
    return written > 0 ? uint32_t(written) : 0u;
  }
};

void deckCallbackKeyLockPlus8(benchmark::State& state) {
  const auto trackRate = int(state.range(0));
  // A chord with some noise, so the stretcher has work; long enough for
  // every iteration.
  BufferFrameSource source = BufferFrameSource::generate(
      int64_t(kSeconds + 2) * trackRate * 2,
      [trackRate](int64_t i) {
        const double t = double(i) / trackRate;
        return float(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                     0.2 * std::sin(2 * std::numbers::pi * 277.2 * t) +
                     0.05 * double((i * 1103515245 + 12345) % 1000) / 1000.0);
      },
      trackRate);
  Scratcher scratcher;
  scratcher.setSampleRate(trackRate);
  if (!scratcher.createStretcher(2, trackRate)) {
    state.SkipWithError("no time-stretcher");
    return;
  }
  scratcher.setRate(1.0);
  scratcher.setTempoRatio(1.08);
  Deck deck{&scratcher, &source};

  dj::snd::bindLinkedModules();
  const snd_core_api& core = dj::snd::core();
  const snd_mix_api& mix = dj::snd::mix();
  core.init(SND_DEVICE_NULL, kOutputRate, 0);
  const uint32_t stream =
      core.streamCreate(uint32_t(trackRate), 2, kDecodeFloat, Deck::proc, &deck);
  const uint32_t deckMixer = mix.mixerStreamCreate(kOutputRate, 2, kDecodeFloat);
  mix.mixerStreamAddChannel(deckMixer, stream, 16);
  const uint32_t output =
      mix.mixerStreamCreate(kOutputRate, 2, SND_MIXER_NONSTOP | SND_SAMPLE_FLOAT);
  const uint32_t splitter = mix.splitStreamCreate(deckMixer, SND_STREAM_DECODE, nullptr);
  mix.mixerStreamAddChannel(output, splitter, 0x32010);
  const float matrix[] = {1, 0, 0, 1};
  mix.mixerChannelSetMatrix(splitter, matrix);
  mix.mixerChannelFlags(splitter, 0, SND_MIXER_CHAN_PAUSE);
  core.channelPlay(output, 0);

  std::vector<float> buffer(kCallFrames * 2);
  // Start-up (the stretcher's first fill) is not part of the steady play.
  for (int i = 0; i < 100; ++i) core.nullDeviceRender(buffer.data(), kCallFrames);
  deck.largestCall = 0;

  const uint32_t callsPerIteration = kOutputRate / kCallFrames;
  std::vector<double> calls;
  calls.reserve(size_t(callsPerIteration) * kSeconds);
  for (auto _ : state) {
    for (uint32_t i = 0; i < callsPerIteration; ++i) {
      const double start = threadMicros();
      core.nullDeviceRender(buffer.data(), kCallFrames);
      calls.push_back(threadMicros() - start);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  std::sort(calls.begin(), calls.end());
  double sum = 0.0;
  for (double c : calls) sum += c;
  state.counters["worst_us"] = calls.back();
  state.counters["p99.9_us"] = calls[calls.size() * 999 / 1000];
  state.counters["p99_us"] = calls[calls.size() * 99 / 100];
  state.counters["mean_us"] = sum / double(calls.size());
  state.counters["period_us"] = 1e6 * kCallFrames / kOutputRate;
  // The most track frames the scratcher was asked for in one call.
  state.counters["deck_frames_max"] = double(deck.largestCall / 8);
  dj::snd::unbindModules();
}
BENCHMARK(deckCallbackKeyLockPlus8)
    ->Arg(44100)
    ->Arg(48000)
    ->Iterations(kSeconds)
    ->Unit(benchmark::kMillisecond);

// A restart of the time-stretcher: a far seek every 50 calls of 118 track
// frames (a 44100 Hz track under a 48000 Hz, 128-frame output), key lock at
// +8 %, at the track's key (0) or a semitone up (1: the stretcher resamples).
// The call that takes the seek refills the stretcher from its start; the
// counters give its thread CPU time (median and worst, us), the worst of the
// four calls after it, and the mean of the other calls. The machine's load
// and its host add to the worst figures; the median shows the work.
void deckRestartAfterSeek(benchmark::State& state) {
  constexpr int kRate = 44100;
  constexpr int kFrames = 118;
  constexpr int kEvery = 50;
  BufferFrameSource source = BufferFrameSource::generate(
      int64_t(60) * kRate,
      [](int64_t i) {
        const double t = double(i) / kRate;
        return float(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                     0.05 * double((i * 1103515245 + 12345) % 1000) / 1000.0);
      },
      kRate);
  Scratcher scratcher;
  scratcher.setSampleRate(kRate);
  if (!scratcher.createStretcher(2, kRate)) {
    state.SkipWithError("no time-stretcher");
    return;
  }
  scratcher.setRate(1.0);
  scratcher.setTempoRatio(1.08);
  const double key = std::pow(2.0, double(state.range(0)) / 12.0);
  scratcher.setKeyRatio(key);
  scratcher.setSampleRateRatio(1.0 / key);
  std::vector<float> buffer(kFrames * 2);
  for (int i = 0; i < 100; ++i) scratcher.process(&source, buffer.data(), kFrames * 8);

  std::vector<double> restarts, after, steady;
  int64_t target = 0;
  for (auto _ : state) {
    for (int call = 0; call < kEvery; ++call) {
      if (call == 0) {
        target = (target + 977 * kRate / 100) % (50 * int64_t(kRate));
        scratcher.seek(target);
      }
      const double start = threadMicros();
      scratcher.process(&source, buffer.data(), kFrames * 8);
      const double took = threadMicros() - start;
      benchmark::DoNotOptimize(buffer.data());
      if (call == 0) {
        restarts.push_back(took);
      } else if (call <= 4) {
        after.push_back(took);
      } else {
        steady.push_back(took);
      }
    }
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["restart_median_us"] = median(restarts);
  state.counters["restart_worst_us"] = *std::max_element(restarts.begin(), restarts.end());
  state.counters["next4_worst_us"] = *std::max_element(after.begin(), after.end());
  double sum = 0.0;
  for (double c : steady) sum += c;
  state.counters["other_mean_us"] = steady.empty() ? 0.0 : sum / double(steady.size());
}
BENCHMARK(deckRestartAfterSeek)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
