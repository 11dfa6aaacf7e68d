// The DSP kits' cost: one stereo time-stretcher per second of audio, and the
// beat, key and loudness analysis of one minute of audio (without decoding).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "platform/dsp/beattracker.h"
#include "platform/dsp/keydetector.h"
#include "platform/dsp/loudnessmeter.h"
#include "platform/dsp/timestretcher.h"

namespace {

constexpr double kRate = 44100.0;

// Music-like stereo test signal: a chord, a kick and noise hats at 128 BPM.
std::vector<float> music(double seconds, int channel) {
  std::vector<float> s(static_cast<std::size_t>(seconds * kRate));
  std::mt19937 rng(7 + channel);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  const double beat = 60.0 / 128.0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = i / kRate;
    const double inBeat = std::fmod(t, beat);
    const double inHalf = std::fmod(t, beat / 2);
    double v = 0.0;
    for (double hz : {220.0, 261.63, 329.63}) v += 0.08 * std::sin(2 * std::numbers::pi * hz * t);
    v += 0.6 * std::exp(-inBeat / 0.05) * std::sin(2 * std::numbers::pi * 55.0 * inBeat);
    v += 0.15 * std::exp(-inHalf / 0.01) * noise(rng);
    s[i] = static_cast<float>(v);
  }
  return s;
}

// CPU time per second of output audio of one stereo stretcher; the time per
// iteration is the share of one core it needs.
void BM_StretcherStereo(benchmark::State& state) {
  const double stretch = 1.0 / (state.range(0) / 1000.0);
  const double pitch = state.range(1) / 1000.0;
  auto ts = dj::dsp::TimeStretcher::create(2, kRate);
  ts->setStretchPitch(stretch, pitch);
  const auto left = music(20.0, 0), right = music(20.0, 1);
  std::vector<float> inL(ts->maxFramesNeeded()), inR(ts->maxFramesNeeded());
  std::vector<float> outL(ts->blockFrames()), outR(ts->blockFrames());
  const float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
  const int blocksPerSecond = static_cast<int>(kRate / ts->blockFrames());
  std::size_t pos = 0;
  for (auto _ : state) {
    for (int b = 0; b < blocksPerSecond; ++b) {
      const int n = ts->framesNeeded();
      for (int i = 0; i < n; ++i, pos = (pos + 1) % left.size()) {
        inL[i] = left[pos];
        inR[i] = right[pos];
      }
      ts->process(in, n, out);
      benchmark::DoNotOptimize(outL.data());
    }
  }
  state.SetLabel("per second of audio");
}
// Tempo +8 % with key lock, +8 % without, the key shifted a semitone up and
// down, a tone up, and an octave up and down.
BENCHMARK(BM_StretcherStereo)
    ->Args({1080, 1000})
    ->Args({1080, 1080})
    ->Args({1000, 1059})
    ->Args({1000, 944})
    ->Args({1000, 1122})
    ->Args({1000, 2000})
    ->Args({1000, 500})
    ->Unit(benchmark::kMillisecond);

// Making a stereo stretcher, as a track load or a new key does (off the
// audio thread): at the track's own key, a semitone up, and an octave down.
// Processor time per stretcher made and destroyed.
void BM_StretcherMade(benchmark::State& state) {
  const double pitch = state.range(0) / 1000.0;
  for (auto _ : state) {
    auto ts = dj::dsp::TimeStretcher::create(2, kRate, 128, pitch);
    benchmark::DoNotOptimize(ts.get());
  }
  state.SetLabel("per stretcher");
}
BENCHMARK(BM_StretcherMade)
    ->Arg(1000)
    ->Arg(1059)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// Beat, key and loudness analysis of one minute of stereo audio, fed in
// blocks of 4096 frames as the analysis thread does.
void BM_AnalysisPerMinute(benchmark::State& state) {
  const auto left = music(60.0, 0), right = music(60.0, 1);
  for (auto _ : state) {
    dj::dsp::BeatTracker beats(kRate, 2);
    dj::dsp::KeyDetector key(kRate, 2);
    dj::dsp::LoudnessMeter loudness(kRate, 2);
    for (std::size_t done = 0; done < left.size(); done += 4096) {
      const int n = static_cast<int>(std::min<std::size_t>(4096, left.size() - done));
      const float* planes[2] = {left.data() + done, right.data() + done};
      beats.process(planes, n);
      key.process(planes, n);
      loudness.process(planes, n);
    }
    benchmark::DoNotOptimize(beats.analyse());
    benchmark::DoNotOptimize(key.result());
    benchmark::DoNotOptimize(loudness.integratedLoudness());
  }
  state.SetLabel("per minute of audio, one core");
}
BENCHMARK(BM_AnalysisPerMinute)->Unit(benchmark::kMillisecond);

}  // namespace
