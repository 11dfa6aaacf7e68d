// CPU cost of the effect kits: each iteration runs one second of stereo
// audio at 48 kHz in 512-frame blocks through one kit, so the time per
// iteration is the cost per second of audio (divide by 10 for the
// percentage of a core). A row per kit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/effects/agckit.h"
#include "platform/dsp/bitcrush.h"
#include "platform/dsp/chorusflanger.h"
#include "platform/dsp/dynamics.h"

#include "platform/dsp/delay.h"
#include "platform/dsp/parametriceq.h"
#include "platform/dsp/phaser.h"
#include "platform/dsp/resonancelp.h"
#include "platform/dsp/reverb.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;

void runSecond(benchmark::State& state, dj::dsp::EffectKit& kit) {
  std::vector<float> left(kBlock), right(kBlock);
  for (int i = 0; i < kBlock; ++i)
    left[size_t(i)] = right[size_t(i)] = float(0.5 * std::sin(i * 0.05));
  float* planes[2] = {left.data(), right.data()};
  for (auto _ : state)
    for (int frames = 0; frames < kRate; frames += kBlock) kit.process(planes, planes, kBlock);
}

void BM_ParamEq(benchmark::State& state) {
  int result = 0;
  auto kit = dj::dsp::ParametricEq::make(float(kRate), 2, &result);
  auto& eq = static_cast<dj::dsp::ParametricEq&>(*kit);
  eq.setType(9);
  eq.setParam(dj::dsp::ParametricEq::FC, 1000.0f);
  eq.setParam(dj::dsp::ParametricEq::Gain, 6.0f);
  runSecond(state, eq);
}
BENCHMARK(BM_ParamEq)->Unit(benchmark::kMillisecond);

// The modulation kits at fx.xml's preset settings, the oscillator at the
// rate the preset's tempo row gives at 120 BPM.
void BM_ResonanceLp(benchmark::State& state) {
  int result = 0;
  auto kit = dj::dsp::ResonanceLp::make(float(kRate), 2, &result);
  auto& lp = static_cast<dj::dsp::ResonanceLp&>(*kit);
  lp.setLfoType(dj::dsp::Lfo::Triangle);
  lp.setPhaseCode(0);
  const float values[] = {17037.9f, 0.03125f, 1000.0f, 3.0f};
  for (int i = 0; i < 4; ++i) lp.setParam(i, values[i]);
  runSecond(state, lp);
}
BENCHMARK(BM_ResonanceLp)->Unit(benchmark::kMillisecond);

void BM_Phaser(benchmark::State& state) {
  int result = 0;
  auto kit = dj::dsp::Phaser::make(float(kRate), 2, &result);
  auto& phaser = static_cast<dj::dsp::Phaser&>(*kit);
  phaser.setStageCount(10);
  const float values[] = {0.16f, 0.25f, 0.3f, 0.4f, 0.4f, 0.4f, 0.5f, 1.0f};
  for (int i = 0; i < 8; ++i) phaser.setParam(i, values[i]);
  runSecond(state, phaser);
}
BENCHMARK(BM_Phaser)->Unit(benchmark::kMillisecond);

void BM_ChorusFlanger(benchmark::State& state) {
  int result = 0;
  auto kit = dj::dsp::ChorusFlanger::make(float(kRate), 2, &result);
  auto& chorus = static_cast<dj::dsp::ChorusFlanger&>(*kit);
  // "Chorus", first filter: row "8 bars" at 120 BPM.
  const float values[] = {0.02f, 0.0625f, 0.002f, 0.0f, 0.6f, 0.8f, 0.0f, 0.0f, 1.0f};
  for (int i = 0; i < 9; ++i) chorus.setParam(i, values[i]);
  runSecond(state, chorus);
}
BENCHMARK(BM_ChorusFlanger)->Unit(benchmark::kMillisecond);

// The master limiter's settings (-0.1 dB ceiling, 1.5 s release); the
// argument is the look-ahead in milliseconds.
void BM_DynamicsLimiter(benchmark::State& state) {
  int result = 0;
  auto kit = dj::dsp::Dynamics::make(float(kRate), 2, &result);
  auto& d = static_cast<dj::dsp::Dynamics&>(*kit);
  d.setMode(dj::dsp::Dynamics::Limiter);
  d.setParam(dj::dsp::Dynamics::Threshold, -0.1f);
  d.setParam(dj::dsp::Dynamics::Release, 1.5f);
  d.setParam(dj::dsp::Dynamics::LookAhead, float(state.range(0)) / 1000.0f);
  runSecond(state, d);
}
BENCHMARK(BM_DynamicsLimiter)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);

// A compressor working on every sample (threshold -40 dB, ratio 4).
void BM_DynamicsCompressor(benchmark::State& state) {
  int result = 0;
  auto kit = dj::dsp::Dynamics::make(float(kRate), 2, &result);
  auto& d = static_cast<dj::dsp::Dynamics&>(*kit);
  d.setMode(dj::dsp::Dynamics::Compressor);
  d.setParam(dj::dsp::Dynamics::Threshold, -40.0f);
  d.setParam(dj::dsp::Dynamics::Ratio, 4.0f);
  runSecond(state, d);
}
BENCHMARK(BM_DynamicsCompressor)->Unit(benchmark::kMillisecond);

void BM_Agc(benchmark::State& state) {
  int result = 0;
  auto kit = dj::audio::AgcKit::make(float(kRate), 2, &result);
  runSecond(state, *kit);
}
BENCHMARK(BM_Agc)->Unit(benchmark::kMillisecond);

void BM_BitCrush(benchmark::State& state) {
  int result = 0;
  auto kit = dj::dsp::BitCrush::make(float(kRate), 2, &result);
  kit->setParam(dj::dsp::BitCrush::Depth, 3.5f);
  kit->setParam(dj::dsp::BitCrush::Downsample, 1.36f);
  kit->setParam(dj::dsp::BitCrush::Threshold, -1.5f);
  runSecond(state, *kit);
}
BENCHMARK(BM_BitCrush)->Unit(benchmark::kMillisecond);

// fx.xml's "Delay" at 120 BPM ("1/32", 0.0625 s) and "Reverb".
void BM_Delay(benchmark::State& state) {
  int result = 0;
  auto kit = dj::dsp::Delay::make(float(kRate), 2, &result);
  const float values[] = {0.0f, 0.1f, 0.0625f, 0.0f, 0.707107f, 0.707107f, 0.2f, 0.3f, 1.0f};
  for (int i = 0; i < 9; ++i) kit->setParam(i, values[i]);
  runSecond(state, *kit);
}
BENCHMARK(BM_Delay)->Unit(benchmark::kMillisecond);

void BM_Reverb(benchmark::State& state) {
  int result = 0;
  auto kit = dj::dsp::Reverb::make(float(kRate), 2, &result);
  const float values[] = {0.55f,   0.035f, -0.5796f,   6215.27f,  0.7173f, 2.5f,
                          0.0f,    -3.74173f, -0.0999999f, 0.696246f, 0.95f,   0.0f};
  for (int i = 0; i < 12; ++i) kit->setParam(i, values[i]);
  runSecond(state, *kit);
}
BENCHMARK(BM_Reverb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
