/*
 * Wraps the gain control processor as an effect kit. The base class holds the parameters; update()
 * passes them to the processor as whole numbers, and render() interleaves the planar input piece
 * by piece, processes it and spreads it out again. With the output dropped, the same processing
 * runs but the input is what reaches the output.
 */
#include "audio/effects/agckit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dj::audio {

namespace {

// Any finite value is taken, as the records allow.
constexpr float kWide = 1e6f;
constexpr std::array<dsp::EffectKit::ParamRange, AgcKit::kParams> kRanges = {{
    {-kWide, kWide, 6.0f},      // input gain, dB
    {-kWide, kWide, -42.0f},    // threshold, dB
    {-kWide, kWide, -12.0f},    // target level, dB
    {-kWide, kWide, 5000.0f},   // attack, ms (the processor reads a negative time as 0)
    {-kWide, kWide, 35000.0f},  // release, ms
}};
// The processor's parameter id of each parameter.
constexpr std::array<int, AgcKit::kParams> kProcessorIds = {
    CEffectDynamics::InputGainDb, CEffectDynamics::ThresholdDb, CEffectDynamics::TargetDb,
    CEffectDynamics::AttackMs, CEffectDynamics::ReleaseMs};

}  // namespace

AgcKit::AgcKit(float sampleRate, int channels)
    : EffectKit(sampleRate, channels, kRanges),
      m_processor(0, sampleRate, channels),
      m_interleaved(new float[size_t(kChunkFrames) * size_t(channels)]()) {
  m_processor.enable();
}

AgcKit::~AgcKit() = default;

std::unique_ptr<dsp::EffectKit> AgcKit::make(float sampleRate, int channels, int* result) {
  return dsp::EffectKitFactory::create<AgcKit>(result, sampleRate, channels);
}

// The flag lives in this class, out of the base copy's reach. A kit of another kind leaves it as
// it was.
void AgcKit::copySettingsFrom(const dsp::EffectKit& other) {
  EffectKit::copySettingsFrom(other);
  if (const auto* agc = dynamic_cast<const AgcKit*>(&other))
    setOutputDropped(agc->isOutputDropped());
}

void AgcKit::update() noexcept {
  // Truncation goes toward zero: -42.9 reaches the processor as -42, not -43.
  for (int i = 0; i < kParams; ++i)
    m_processor.setParam(kProcessorIds[size_t(i)], int(std::trunc(param(i))));
}

void AgcKit::clear() noexcept { m_processor.init(); }

int AgcKit::render(const float* const* in, float* const* out, int frames) noexcept {
  const int channels = this->channels();
  // Read once, so a change from another thread cannot switch the output halfway through a block.
  const bool dropped = isOutputDropped();
  float* buffer = m_interleaved.get();
  // A block of 600 frames is done as 256, 256 and 88.
  for (int done = 0; done < frames; done += kChunkFrames) {
    const int n = std::min(kChunkFrames, frames - done);
    for (int f = 0; f < n; ++f)
      for (int c = 0; c < channels; ++c)
        buffer[size_t(f) * size_t(channels) + size_t(c)] = in[c][done + f];
    m_processor.process(buffer, n, 0);
    if (dropped) {
      // The processor worked on the interleaved copy, so a channel rendered in place still holds
      // its input and needs no copying.
      for (int c = 0; c < channels; ++c)
        if (in[c] != out[c]) std::copy(in[c] + done, in[c] + done + n, out[c] + done);
      continue;
    }
    for (int f = 0; f < n; ++f)
      for (int c = 0; c < channels; ++c)
        out[c][done + f] = buffer[size_t(f) * size_t(channels) + size_t(c)];
  }
  return dsp::kKitOk;
}

}  // namespace dj::audio
