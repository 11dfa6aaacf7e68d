// CPU cost of an effect chain's hook: each iteration runs one second of
// stereo audio at 48 kHz in 512-frame blocks, so the time per iteration is
// the cost per second of audio (divide by 10 for the percentage of a core).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/appsettings.h"
#include "audio/effects/caudioeffectzpeffect.h"
#include "audio/effects/zpfilterprameq.h"
#include "tests/audio/effects/recordingfilter.h"

namespace {

using dj::audio::CAudioEffectZPEffect;

constexpr int kRate = 48000;
constexpr int kBlock = 512;

std::unique_ptr<CAudioEffectZPEffect> makeEffect(int filters) {
  dj::app_settings::update([](dj::published_settings& s) { s.output_samplerate = kRate; });
  auto effect = std::make_unique<CAudioEffectZPEffect>(0);
  effect->setOnTransitionTime(0);
  for (int i = 0; i < filters; ++i) {
    auto* f = new dj::test::RecordingFilter(float(kRate), 2);
    f->setParam(0, 1.0f);  // passes the signal through
    f->setMapping(1, 3);
    effect->addFilter(f);
  }
  return effect;
}

// Four peaking sections whose gains follow knob 1, as the deck EQ's are;
// smoothing on, a step of 0.01 per frame.
std::unique_ptr<CAudioEffectZPEffect> makeEq() {
  dj::app_settings::update([](dj::published_settings& s) { s.output_samplerate = kRate; });
  auto effect = std::make_unique<CAudioEffectZPEffect>(0);
  effect->setOnTransitionTime(0);
  effect->setSmoothingEnabled(true);
  effect->setSmoothFactor(0.01f);
  for (int i = 0; i < 4; ++i) {
    auto* f = new dj::audio::ZPFilterPramEQ(float(kRate), 2);
    f->setEqType(9);
    f->setParam(0, 250.0f * float(1 << i));
    f->setMapping(1, 3);
    effect->addFilter(f);
  }
  return effect;
}

void runSecond(CAudioEffectZPEffect& effect, std::vector<float>& buffer, int* knob) {
  for (int frames = 0; frames < kRate; frames += kBlock) {
    if (knob) {
      // A knob swept back and forth, as a hand on a controller does.
      *knob = (*knob + 3) % 2000;
      effect.setParam(0, float(std::abs(*knob - 1000)));
    }
    CAudioEffectZPEffect::effectDspProc(1, 1, buffer.data(),
                                        uint32_t(buffer.size() * sizeof(float)), &effect);
  }
}

std::vector<float> tone() {
  std::vector<float> buffer(2 * kBlock);
  for (int i = 0; i < kBlock; ++i) buffer[2 * i] = buffer[2 * i + 1] = float(std::sin(i * 0.05));
  return buffer;
}

void BM_EffectOff(benchmark::State& state) {
  auto effect = makeEffect(4);
  effect->setAllwayEnabled(false);
  std::vector<float> buffer = tone();
  for (auto _ : state) runSecond(*effect, buffer, nullptr);
}
BENCHMARK(BM_EffectOff)->Unit(benchmark::kMillisecond);

void BM_FourPassThroughFiltersAtRest(benchmark::State& state) {
  auto effect = makeEffect(4);
  std::vector<float> buffer = tone();
  for (auto _ : state) runSecond(*effect, buffer, nullptr);
}
BENCHMARK(BM_FourPassThroughFiltersAtRest)->Unit(benchmark::kMillisecond);

void BM_FourFiltersKnobMoving(benchmark::State& state) {
  auto effect = makeEffect(4);
  std::vector<float> buffer = tone();
  int knob = 0;
  for (auto _ : state) runSecond(*effect, buffer, &knob);
}
BENCHMARK(BM_FourFiltersKnobMoving)->Unit(benchmark::kMillisecond);

void BM_FourEqSectionsAtRest(benchmark::State& state) {
  auto effect = makeEq();
  std::vector<float> buffer = tone();
  for (auto _ : state) runSecond(*effect, buffer, nullptr);
}
BENCHMARK(BM_FourEqSectionsAtRest)->Unit(benchmark::kMillisecond);

// The knob moves every block and glides toward it.
void BM_FourEqSectionsKnobGliding(benchmark::State& state) {
  auto effect = makeEq();
  std::vector<float> buffer = tone();
  int knob = 0;
  for (auto _ : state) runSecond(*effect, buffer, &knob);
}
BENCHMARK(BM_FourEqSectionsKnobGliding)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
