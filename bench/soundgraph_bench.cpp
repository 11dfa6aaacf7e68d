// Render cost of a two-deck graph on the null device: per deck a callback
// stream (at the track's rate) into a deck mixer at the output rate with two
// DSP hooks, split into an output mixer. One iteration renders one second
// of audio in 512-frame device buffers, so the time per iteration is the
// cost per second of audio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bench/benchtone.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"

namespace {

constexpr uint32_t kOutputRate = 48000;
constexpr uint32_t kDecodeFloat = SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;

using dj::bench::Tone;
using dj::bench::toneProc;

// Stand-ins for a gain ramp and a level follower.
void gainHook(uint32_t, uint32_t, float* buffer, uint32_t length, void*) {
  for (uint32_t i = 0; i < length / 4; ++i) buffer[i] *= 0.8f;
}
void peakHook(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) {
  float peak = 0.0f;
  for (uint32_t i = 0; i < length / 4; ++i) peak = std::max(peak, std::fabs(buffer[i]));
  *static_cast<float*>(user) = peak;
}

// One second of the null device at the output's rate, in buffers of
// `frames` frames.
void renderSecond(const snd_core_api& core, uint32_t frames) {
  float buffer[512 * 2];
  for (uint32_t done = 0; done < kOutputRate; done += frames) {
    core.nullDeviceRender(buffer, frames);
    benchmark::DoNotOptimize(buffer);
  }
}

void twoDeckGraph(benchmark::State& state) {
  const auto trackRate = uint32_t(state.range(0));
  dj::snd::bindLinkedModules();
  const snd_core_api& core = dj::snd::core();
  const snd_mix_api& mix = dj::snd::mix();
  core.init(SND_DEVICE_NULL, kOutputRate, 0);
  Tone tones[2];
  float peaks[2] = {};
  for (int deck = 0; deck < 2; ++deck) {
    tones[deck].step = 2.0 * std::numbers::pi * (440.0 + 110.0 * deck) / trackRate;
    const uint32_t stream = core.streamCreate(trackRate, 2, kDecodeFloat, toneProc, &tones[deck]);
    const uint32_t deckMixer = mix.mixerStreamCreate(kOutputRate, 2, kDecodeFloat);
    mix.mixerStreamAddChannel(deckMixer, stream, 16);
    core.channelSetDSP(deckMixer, gainHook, nullptr, 10);
    core.channelSetDSP(deckMixer, peakHook, &peaks[deck], -50000);
    const uint32_t output =
        mix.mixerStreamCreate(kOutputRate, 2, SND_MIXER_NONSTOP | SND_SAMPLE_FLOAT);
    const uint32_t splitter = mix.splitStreamCreate(deckMixer, SND_STREAM_DECODE, nullptr);
    mix.mixerStreamAddChannel(output, splitter, 0x32010);
    const float matrix[] = {1, 0, 0, 1};
    mix.mixerChannelSetMatrix(splitter, matrix);
    mix.mixerChannelFlags(splitter, 0, SND_MIXER_CHAN_PAUSE);
    core.channelPlay(output, 0);
  }
  for (auto _ : state) renderSecond(core, 512);
  benchmark::DoNotOptimize(peaks);
  dj::snd::unbindModules();
}
BENCHMARK(twoDeckGraph)->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);

// A sequencer's voices between their hits: 64 streams at 44.1 kHz (two
// decks, four rows of eight voices) into a mixer at the output's rate, in
// 128-frame device buffers. Arg 0: each voice hands out a block of silence;
// arg 1: each says it has nothing, as the sequencer's voices do.
uint32_t silenceProc(uint32_t, void* buffer, uint32_t length, void*) {
  std::fill_n(static_cast<float*>(buffer), length / 4, 0.0f);
  return length;
}
uint32_t nothingProc(uint32_t, void*, uint32_t, void*) { return 0; }

void idleVoices(benchmark::State& state) {
  dj::snd::bindLinkedModules();
  const snd_core_api& core = dj::snd::core();
  const snd_mix_api& mix = dj::snd::mix();
  core.init(SND_DEVICE_NULL, kOutputRate, 0);
  const uint32_t output = mix.mixerStreamCreate(kOutputRate, 2, SND_MIXER_NONSTOP | SND_SAMPLE_FLOAT);
  for (int voice = 0; voice < 64; ++voice) {
    const uint32_t stream = core.streamCreate(44100, 2, kDecodeFloat,
                                              state.range(0) ? nothingProc : silenceProc, nullptr);
    mix.mixerStreamAddChannel(output, stream, SND_MIXER_CHAN_BUFFER);
  }
  core.channelPlay(output, 0);
  for (auto _ : state) renderSecond(core, 128);
  dj::snd::unbindModules();
}
BENCHMARK(idleVoices)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
