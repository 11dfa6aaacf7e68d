/*
 * Implements a kit whose output is the input times a cached gain: update() refreshes the cache,
 * render() applies it and logs the call.
 */
#include "tests/audio/effects/gaintestkit.h"

namespace dj::test {

namespace {
const dj::dsp::EffectKit::ParamRange kRanges[] = {
    {-100.0f, 100.0f, 1.0f},
    {0.0f, 1e7f, 0.0f},
    {-1000.0f, 1000.0f, 0.0f},
};
}  // namespace

std::atomic<int> GainTestKit::made{0};

GainTestKit::GainTestKit(float sampleRate, int channels)
    : EffectKit(sampleRate, channels, kRanges) {
  made.fetch_add(1);
}

GainTestKit::~GainTestKit() = default;

std::unique_ptr<dj::dsp::EffectKit> GainTestKit::make(float sampleRate, int channels, int* result) {
  return dj::dsp::EffectKitFactory::create<GainTestKit>(result, sampleRate, channels);
}

void GainTestKit::update() noexcept { m_gain = param(Gain); }

int GainTestKit::render(const float* const* in, float* const* out, int frames) noexcept {
  const int call = calls.fetch_add(1, std::memory_order_relaxed);
  // Calls are numbered from 0, so 0 to 4095 are logged; later ones are counted but not stored.
  if (call < kLogSize) {
    auxLog[size_t(call)] = param(Aux);
    framesLog[size_t(call)] = frames;
  }
  for (int c = 0; c < channels(); ++c)
    for (int f = 0; f < frames; ++f) out[c][f] = in[c][f] * m_gain;
  // The samples above are already written when a failure is reported, and the cast drops the
  // fraction: 0.9 still returns 0.
  return static_cast<int>(param(Fail));
}

void GainTestKit::clear() noexcept { clears.fetch_add(1, std::memory_order_relaxed); }

}  // namespace dj::test
