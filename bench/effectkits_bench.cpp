// CPU cost of the effect kits: each iteration runs one second of stereo
// audio at 48 kHz in 512-frame blocks through one kit, so the time per
// iteration is the cost per second of audio (divide by 10 for the
// percentage of a core). A row per kit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/dsp/parametriceq.h"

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

}  // namespace

BENCHMARK_MAIN();
