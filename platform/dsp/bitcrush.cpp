#include "platform/dsp/bitcrush.h"

#include <array>
#include <cmath>

namespace dj::dsp {

namespace {

constexpr std::array<EffectKit::ParamRange, 4> kBitCrushRanges = {{
    {1.0f, 16.0f, 8.0f},    // bit depth
    {1.0f, 10.0f, 1.0f},    // downsample factor
    {-96.0f, 48.0f, 0.0f},  // clipping threshold, dB
    {0.0f, 1.0f, 0.0f},     // overflow
}};

}  // namespace

BitCrush::BitCrush(float sampleRate, int channels)
    : EffectKit(sampleRate, channels, kBitCrushRanges), m_held(new float[size_t(channels)]()) {}

BitCrush::~BitCrush() = default;

std::unique_ptr<EffectKit> BitCrush::make(float sampleRate, int channels, int* result) {
  return EffectKitFactory::create<BitCrush>(result, sampleRate, channels);
}

void BitCrush::update() noexcept {
  const float levels = std::exp2(param(Depth));
  m_step = 2.0f / levels;
  // Mid-rise: the levels sit half a step off the step boundaries; the top
  // one is the last below 1.
  m_top = (std::ceil(levels / 2.0f) - 0.5f) * m_step;
  m_factor = param(Downsample);
  m_threshold = std::pow(10.0f, param(Threshold) / 20.0f);
  m_overflow = param(Overflow) != 0.0f;
}

void BitCrush::clear() noexcept {
  m_countdown = 0.0;
  for (int c = 0; c < channels(); ++c) m_held[size_t(c)] = 0.0f;
}

float BitCrush::shape(float x) const noexcept {
  const float t = m_threshold;
  if (m_overflow) {
    // Wrap into [-t, t), as an integer overflows past its largest value.
    if (x >= t || x < -t) {
      const float span = 2.0f * t;
      float r = std::fmod(x + t, span);
      if (r < 0.0f) r += span;
      x = r - t;
    }
  } else {
    x = std::fmin(std::fmax(x, -t), t);
  }
  const float q = (std::floor(x / m_step) + 0.5f) * m_step;
  return std::fmin(std::fmax(q, -m_top), m_top);
}

int BitCrush::render(const float* const* in, float* const* out, int frames) noexcept {
  const int chans = channels();
  for (int f = 0; f < frames; ++f) {
    if (m_countdown <= 0.0) {
      m_countdown += double(m_factor);
      for (int c = 0; c < chans; ++c) m_held[size_t(c)] = shape(in[c][f]);
    }
    m_countdown -= 1.0;
    for (int c = 0; c < chans; ++c) out[c][f] = m_held[size_t(c)];
  }
  return kKitOk;
}

}  // namespace dj::dsp
