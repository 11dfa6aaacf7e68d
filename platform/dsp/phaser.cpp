/*
 * Sends each channel, with feedback, through a chain of first-order all-pass stages that share a
 * coefficient swept by the oscillator, then mixes the result with the chain's input and the dry
 * signal. update() turns the parameters into targets, which render() approaches by one-pole
 * glides. The oscillator is read once per short step and the coefficient interpolated in between.
 * Each channel's chain output, mixed with its partner's, is kept as the feedback source for the
 * next frame.
 */
#include "platform/dsp/phaser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace dj::dsp {

namespace {

// Rows go by parameter number. The second has to be the rate, since syncOscillator() reads
// parameter 1.
constexpr std::array<EffectKit::ParamRange, Phaser::kParams> kRanges = {{
    {0.0f, 1.0f, 0.5f},
    {0.0f, 20.0f, 1.0f},
    {0.0f, 0.9999f, 0.5f},
    {0.0f, 1.0f, 0.5f},
    {0.0f, 1.0f, 0.5f},
    {0.0f, 0.9999f, 0.2f},
    {0.0f, 1.0f, 0.5f},
    {0.0f, 1.0f, 1.0f},
}};

// The oscillator advances in steps of this many frames; the all-pass
// coefficient is interpolated linearly within a step.
constexpr int kPhaserStep = 16;
constexpr float kPhaserSmoothSeconds = 0.005f;

}  // namespace

Phaser::Phaser(float sampleRate, int channels)
    : ModulatedKit(sampleRate, channels, kRanges), m_state(new Channel[size_t(channels)]) {}

Phaser::~Phaser() = default;

std::unique_ptr<EffectKit> Phaser::make(float sampleRate, int channels, int* result) {
  return EffectKitFactory::create<Phaser>(result, sampleRate, channels);
}

int Phaser::setStageCount(int count) noexcept {
  if (count < 0 || count > kMaxStages) return kKitOutOfRange;
  m_stages.store(count, std::memory_order_relaxed);
  markChanged();
  return kKitOk;
}

void Phaser::copySettingsFrom(const EffectKit& other) {
  ModulatedKit::copySettingsFrom(other);
  if (const auto* p = dynamic_cast<const Phaser*>(&other)) setStageCount(p->stageCount());
}

// Each stage turns the phase by 90 degrees at `hz`. At a quarter of the sample rate t is 1 and the
// coefficient 0; lower frequencies bring it toward -1. The cap at 0.45 of the rate keeps tan()
// away from its pole.
float Phaser::coefficientAt(float octaves) const noexcept {
  const float hz = std::min(kLowestHz * std::exp2(octaves), 0.45f * sampleRate());
  const float t = std::tan(std::numbers::pi_v<float> * hz / sampleRate());
  return (t - 1.0f) / (t + 1.0f);
}

void Phaser::update() noexcept {
  syncOscillator();
  m_target[kRange] = param(Range) * kOctaves;
  m_target[kFeedback] = param(Feedback);
  m_target[kFeedforward] = param(Feedforward);
  m_target[kBlend] = param(Blend);
  m_target[kLowPass] = param(FeedbackLowPass);
  m_target[kCross] = param(CrossChannel);
  m_target[kWet] = param(Wetness);
  const int stages = stageCount();
  // When the count falls the inner loop does nothing: the dropped stages keep stale memory, which
  // is zeroed if they join again.
  if (stages != m_stagesNow) {
    // Stages joining the chain start from silence.
    for (int c = 0; c < channels(); ++c)
      for (int s = m_stagesNow; s < stages; ++s) m_state[size_t(c)].ap[s] = 0.0f;
    m_stagesNow = stages;
  }
  // The first settings apply at once, and the coefficient starts where the oscillator stands, so
  // the first step does not sweep in from elsewhere.
  if (!m_started) {
    m_started = true;
    std::copy(std::begin(m_target), std::end(m_target), std::begin(m_now));
    for (int c = 0; c < channels(); ++c)
      m_state[size_t(c)].coefficient = coefficientAt(m_now[kRange] * oscillator().value(c));
  }
}

void Phaser::clear() noexcept {
  // The reset comes first because the coefficients below are worked out from the oscillator's
  // value.
  oscillator().reset();
  for (int c = 0; c < channels(); ++c) {
    Channel& s = m_state[size_t(c)];
    std::fill(std::begin(s.ap), std::end(s.ap), 0.0f);
    s.lowPass = s.processed = 0.0f;
    s.coefficient = coefficientAt(m_now[kRange] * oscillator().value(c));
  }
}

int Phaser::render(const float* const* in, float* const* out, int frames) noexcept {
  // The share of the remaining distance covered per frame: about 0.0042 at 48000 Hz, where 5 ms
  // are 240 frames.
  const float pole = 1.0f - std::exp(-1.0f / (kPhaserSmoothSeconds * sampleRate()));
  const int channelCount = channels();
  const int stages = m_stagesNow;
  for (int done = 0; done < frames; done += kPhaserStep) {
    // The last step may be short: 100 frames make six steps of 16 and one of 4. For the range,
    // pole * n stands in for n single glide steps, and its limit of 1 prevents overshoot.
    const int n = std::min(kPhaserStep, frames - done);
    // The sweep range glides per step; the mixes per frame below.
    glide(m_now[kRange], m_target[kRange], std::min(1.0f, pole * float(n)));
    oscillator().advance(n);
    float from[Lfo::kMaxChannels], delta[Lfo::kMaxChannels];
    for (int c = 0; c < channelCount; ++c) {
      Channel& s = m_state[size_t(c)];
      const float to = coefficientAt(m_now[kRange] * oscillator().value(c));
      from[c] = s.coefficient;
      delta[c] = (to - s.coefficient) / float(n);
      s.coefficient = to;
    }
    for (int i = 0; i < n; ++i) {
      for (int k = kFeedback; k < kSmoothed; ++k) glide(m_now[k], m_target[k], pole);
      const float fb = m_now[kFeedback], ff = m_now[kFeedforward], blend = m_now[kBlend];
      const float lp = m_now[kLowPass], cross = m_now[kCross], wet = m_now[kWet];
      float p[Lfo::kMaxChannels];
      float v[Lfo::kMaxChannels];
      for (int c = 0; c < channelCount; ++c) {
        Channel& s = m_state[size_t(c)];
        // Counting from i + 1 makes the step's last frame reach the new coefficient, from which
        // the next step goes on.
        const float a = from[c] + delta[c] * float(i + 1);
        // s.processed is still the previous frame's output, so the feedback loop has one frame of
        // delay. With lp at 0 it passes unfiltered.
        s.lowPass = s.processed + lp * (s.lowPass - s.processed);
        float x = in[c][done + i] + fb * s.lowPass;
        v[c] = x;
        for (int st = 0; st < stages; ++st) {
          // y = a x + z; z' = x - a y (first-order all pass, transposed)
          const float y = a * x + s.ap[st];
          s.ap[st] = x - a * y;
          x = y;
        }
        p[c] = x;
      }
      // A second loop, because the cross mix needs the chain outputs of both channels of a pair.
      for (int c = 0; c < channelCount; ++c) {
        // Pairs 0 with 1 and 2 with 3. The last of an odd number of channels is its own partner,
        // so the cross mix leaves it unchanged.
        const int partner = (c ^ 1) < channelCount ? (c ^ 1) : c;
        const float q = p[c] + cross * (p[partner] - p[c]);
        Channel& s = m_state[size_t(c)];
        s.processed = q;
        const float dry = in[c][done + i];
        out[c][done + i] = dry + wet * (blend * v[c] + ff * q - dry);
      }
    }
    for (int c = 0; c < channelCount; ++c) {
      Channel& s = m_state[size_t(c)];
      for (int st = 0; st < stages; ++st) s.ap[st] = flushTiny(s.ap[st]);
      s.lowPass = flushTiny(s.lowPass);
      s.processed = flushTiny(s.processed);
    }
  }
  return kKitOk;
}

}  // namespace dj::dsp
