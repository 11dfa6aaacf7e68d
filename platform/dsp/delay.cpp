/*
 * Runs a feedback echo over one circular line per channel, with a write position and a fill count
 * shared by all lines. update() turns parameters into a delay in frames and target gains; render()
 * glides the gains towards those targets and, for each frame, reads every line before writing any.
 * makeStorage() has to succeed before render() runs, since the constructor leaves the lines
 * unallocated.
 */
#include "platform/dsp/delay.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <new>

namespace dj::dsp {

namespace {

constexpr float kDelayHalfRoot2 = 0.707107f;
constexpr float kDelaySmoothSeconds = 0.005f;

// The snap at 1e-7 ends the exponential approach, which would otherwise only creep towards the
// target.
inline void glide(float& now, float target, float pole) noexcept DJ_NONBLOCKING {
  now += (target - now) * pole;
  if (std::fabs(target - now) < 1e-7f) now = target;
}

// Entries are minimum, maximum and default, in the order of Delay::Param. The longest delay is one
// frame short of the line, and the 0.3 s default shrinks with it on short lines.
std::array<EffectKit::ParamRange, Delay::kParams> rangesFor(float sampleRate, int length,
                                                           float modulationLimit) {
  const float longest = std::min(60.0f, float(length - 1) / sampleRate);
  const float limit = std::max(0.0f, modulationLimit);
  return {{{0.0f, limit, 0.0f},
           {0.0f, 20.0f, 0.1f},
           {0.0f, longest, std::min(0.3f, longest)},
           {0.0f, 0.9999f, 0.0f},
           {0.0f, 1.0f, kDelayHalfRoot2},
           {0.0f, 1.0f, kDelayHalfRoot2},
           {0.0f, 0.9999f, 0.2f},
           {0.0f, 1.0f, 0.3f},
           {0.0f, 1.0f, 1.0f}}};
}

}  // namespace

// Rounding up to a power of two lets positions wrap with a mask: 48000 Hz x 8 s = 384000 frames
// gives 524288.
int Delay::lineFrames(float sampleRate, float maxDelaySeconds) {
  const auto frames = static_cast<unsigned>(std::max(1.0f, sampleRate * maxDelaySeconds));
  return static_cast<int>(std::bit_ceil(frames));
}

Delay::Delay(float sampleRate, int channels, float maxDelaySeconds, float modulationLimit)
    : Delay(sampleRate, channels, maxDelaySeconds, modulationLimit,
            lineFrames(sampleRate, maxDelaySeconds)) {}

// The length arrives as an argument because the base class needs it for the ranges before any
// member exists.
Delay::Delay(float sampleRate, int channels, float maxDelaySeconds, float modulationLimit,
             int length)
    : ModulatedKit(sampleRate, channels, rangesFor(sampleRate, length, modulationLimit)),
      m_maxDelay(maxDelaySeconds),
      m_modulationLimit(modulationLimit),
      m_length(length),
      m_mask(length - 1),
      m_lowPass(new float[size_t(channels)]()) {
  setLfoType(Lfo::None);
}

bool Delay::makeStorage() {
  m_lines.reset(new (std::nothrow) float[size_t(m_length) * size_t(channels())]());
  return m_lines != nullptr;
}

Delay::~Delay() = default;

std::unique_ptr<EffectKit> Delay::make(float sampleRate, int channels, int* result) {
  return EffectKitFactory::create<Delay>(result, sampleRate, channels, kMaxDelaySeconds, 0.0f);
}

void Delay::update() noexcept {
  syncOscillator();
  // Below one frame the tap would read the frame being written.
  m_delayFrames = std::clamp(param(MeanDelay) * (1.0f - param(Range)) * sampleRate(), 1.0f,
                             float(m_length - 1));
  m_target[kFeedback] = param(Feedback);
  m_target[kDry] = param(Dry);
  m_target[kWet] = param(Wet);
  m_target[kLowPass] = param(FeedbackLowPass);
  m_target[kCross] = param(CrossFeedback);
  m_target[kWetness] = param(Wetness);
  // The first update starts at the set values, so nothing fades in from zero.
  if (!m_started) {
    m_started = true;
    std::copy(std::begin(m_target), std::end(m_target), std::begin(m_now));
  }
}

void Delay::clear() noexcept {
  // The lines are not wiped here (megabytes in one callback): a frame
  // written before now reads as silence until it is written again.
  m_fresh = 0;
  std::fill(m_lowPass.get(), m_lowPass.get() + channels(), 0.0f);
  oscillator().reset();
}

int Delay::render(const float* const* in, float* const* out, int frames) noexcept {
  // Share of the remaining distance covered per frame: at 48000 Hz, 1 - exp(-1/240), about 0.0042.
  const float pole = 1.0f - std::exp(-1.0f / (kDelaySmoothSeconds * sampleRate()));
  const int channelCount = channels();
  const int whole = int(m_delayFrames);
  const float frac = m_delayFrames - float(whole);
  float taps[Lfo::kMaxChannels];
  for (int i = 0; i < frames; ++i) {
    for (int k = 0; k < kSmoothed; ++k) glide(m_now[k], m_target[k], pole);
    const float lp = m_now[kLowPass];
    // A frame `back` writes ago counts only if written since the last clear.
    const int fresh = m_fresh;
    for (int c = 0; c < channelCount; ++c) {
      const float* line = m_lines.get() + size_t(c) * size_t(m_length);
      // The mask also wraps negative positions: with 8 frames, write position 2 and delay 5, -3 &
      // 7 = 5.
      const float a = whole <= fresh ? line[(m_write - whole) & m_mask] : 0.0f;
      const float b = whole + 1 <= fresh ? line[(m_write - whole - 1) & m_mask] : 0.0f;
      const float tap = frac == 0.0f ? a : a + frac * (b - a);
      taps[c] = tap;
      m_lowPass[c] = flushTiny(tap + lp * (m_lowPass[c] - tap));
    }
    const float fb = m_now[kFeedback], cross = m_now[kCross];
    const float dry = m_now[kDry], wet = m_now[kWet], wetness = m_now[kWetness];
    // A second loop, because cross feedback needs the partner's low pass already advanced to this
    // frame.
    for (int c = 0; c < channelCount; ++c) {
      // An unpaired last channel is its own partner: of three channels, 2 ^ 1 = 3 is out of range,
      // so cross feedback leaves it unchanged.
      const int partner = (c ^ 1) < channelCount ? (c ^ 1) : c;
      const float feedback = m_lowPass[c] + cross * (m_lowPass[partner] - m_lowPass[c]);
      const float x = in[c][i];
      m_lines[size_t(c) * size_t(m_length) + size_t(m_write)] = flushTiny(x + fb * feedback);
      out[c][i] = x + wetness * (dry * x + wet * taps[c] - x);
    }
    m_write = (m_write + 1) & m_mask;
    // Stops at the line length, when every frame has been written since the clear.
    if (m_fresh < m_length) ++m_fresh;
  }
  return kKitOk;
}

}  // namespace dj::dsp
