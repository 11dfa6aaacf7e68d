/*
 * Mixes the input with a tap of its own delay line swept by an oscillator, while a second, unswept
 * tap is low-passed and fed back into the line. Parameters reach the sound in two stages: update()
 * copies them into m_target, and render() glides m_now towards those values in steps of up to 16
 * frames. modulatedDelay() turns m_now and the oscillator into a tap position, which is shared by
 * update(), clear() and render(). makeStorage() has to succeed before clear() or render() runs, as
 * both use the lines it allocates.
 */
#include "platform/dsp/chorusflanger.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <new>

#include "platform/dsp/cubic.h"

namespace dj::dsp {

namespace {

constexpr float kHalfRoot2 = 0.707107f;
// Column i is the value for parameter i, because loadPreset() passes the column number straight to
// setParam(); reordering the parameters means reordering these columns and kChorusRanges too.
constexpr float kPresetTable[ChorusFlanger::kPresets][ChorusFlanger::kParams] = {
    {0.002f, 1.5f, 0.002f, 0.0f, kHalfRoot2, 1.0f, 0.0f, 0.0f, 1.0f},
    {0.002f, 1.5f, 0.002f, -kHalfRoot2, 1.0f, kHalfRoot2, 0.5f, 0.0f, 1.0f},
    {0.002f, 0.2f, 0.0f, 0.0f, kHalfRoot2, kHalfRoot2, 0.0f, 0.0f, 1.0f},
    {0.005f, 0.1f, 0.0f, -kHalfRoot2, kHalfRoot2, kHalfRoot2, 0.3f, 0.0f, 1.0f},
    {0.003f, 3.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},
};

// The last value in each row comes from preset 0, so editing that preset also changes the
// defaults.
constexpr std::array<EffectKit::ParamRange, ChorusFlanger::kParams> kChorusRanges = {{
    {0.0f, 0.1f, kPresetTable[0][0]},
    {0.0f, 20.0f, kPresetTable[0][1]},
    {0.0f, 0.15f, kPresetTable[0][2]},
    {-0.9999f, 0.9999f, kPresetTable[0][3]},
    {0.0f, 1.0f, kPresetTable[0][4]},
    {0.0f, 1.0f, kPresetTable[0][5]},
    {0.0f, 0.9999f, kPresetTable[0][6]},
    {0.0f, 1.0f, kPresetTable[0][7]},
    {0.0f, 1.0f, kPresetTable[0][8]},
}};

constexpr int kChorusStep = 16;
constexpr float kChorusSmoothSeconds = 0.005f;

// The modulated tap stays this far from the write position, so the cubic
// reads no sample not yet written.
constexpr float kMinTap = 1.0f;

}  // namespace

// The length is a power of two so that `& m_mask` wraps any index, negative ones included: with
// length 8, -2 & 7 is 6. m_mask is computed from m_length, which must therefore be declared first.
ChorusFlanger::ChorusFlanger(float sampleRate, int channels)
    : ModulatedKit(sampleRate, channels, kChorusRanges),
      m_length(int(std::bit_ceil(unsigned(std::ceil(kMaxSeconds * sampleRate)) + 4u))),
      m_mask(m_length - 1),
      m_state(new Channel[size_t(channels)]) {
  setLfoType(Lfo::Sine);
  setPhaseCode(1);
}

// Reports a failed allocation as false instead of throwing. The lines start zeroed, so the taps
// read silence until input arrives.
bool ChorusFlanger::makeStorage() {
  m_lines.reset(new (std::nothrow) float[size_t(m_length) * size_t(channels())]());
  return m_lines != nullptr;
}

ChorusFlanger::~ChorusFlanger() = default;

std::unique_ptr<EffectKit> ChorusFlanger::make(float sampleRate, int channels, int* result) {
  return EffectKitFactory::create<ChorusFlanger>(result, sampleRate, channels);
}

const float* ChorusFlanger::presetValues(int index) {
  if (index < 0 || index >= kPresets) return nullptr;
  return kPresetTable[index];
}

// A bad index changes nothing. A valid one also puts the oscillator's shape and phase back to the
// constructor's settings.
int ChorusFlanger::loadPreset(int index) noexcept {
  if (index < 0 || index >= kPresets) return kKitOutOfRange;
  for (int i = 0; i < kParams; ++i) setParam(i, kPresetTable[index][i]);
  setLfoType(Lfo::Sine);
  setPhaseCode(1);
  m_preset.store(index, std::memory_order_relaxed);
  return kKitOk;
}

// Converts seconds to frames: at 48 kHz, a delay and a range of 0.002 with an oscillator value of
// 1 give 192 frames, and a value of -1 gives 0, raised to kMinTap. The upper limit leaves room for
// the cubic's two older frames before the line wraps.
float ChorusFlanger::modulatedDelay(int channel) const noexcept {
  const float rate = sampleRate();
  const float frames = (m_now[kDelay] + m_now[kRange] * oscillator().value(channel)) * rate;
  return std::clamp(frames, kMinTap, float(m_length - 4));
}

void ChorusFlanger::update() noexcept {
  syncOscillator();
  m_target[kRange] = param(Range);
  m_target[kDelay] = param(Delay);
  m_target[kFeedback] = param(Feedback);
  m_target[kFeedforward] = param(Feedforward);
  m_target[kBlend] = param(Blend);
  m_target[kLowPass] = param(FeedbackLowPass);
  m_target[kCross] = param(CrossFeedback);
  m_target[kWet] = param(Wetness);
  // The first update jumps to the targets, so playback doesn't begin with a glide from the initial
  // values.
  if (!m_started) {
    m_started = true;
    std::copy(std::begin(m_target), std::end(m_target), std::begin(m_now));
    for (int c = 0; c < channels(); ++c) m_state[size_t(c)].delay = modulatedDelay(c);
  }
}

// The oscillator is reset first because modulatedDelay() reads it. m_write can stay where it is,
// since the whole line is zero.
void ChorusFlanger::clear() noexcept {
  oscillator().reset();
  std::fill(m_lines.get(), m_lines.get() + size_t(m_length) * size_t(channels()), 0.0f);
  for (int c = 0; c < channels(); ++c) {
    m_state[size_t(c)].lowPass = 0.0f;
    m_state[size_t(c)].delay = modulatedDelay(c);
  }
}

int ChorusFlanger::render(const float* const* in, float* const* out, int frames) noexcept {
  const float pole = 1.0f - std::exp(-1.0f / (kChorusSmoothSeconds * sampleRate()));
  // Approximates sixteen per-frame glides by one; the cap stops it overshooting at very low sample
  // rates.
  const float stepPole = std::min(1.0f, pole * float(kChorusStep));
  const int channelCount = channels();
  const float rate = sampleRate();
  for (int done = 0; done < frames; done += kChorusStep) {
    const int n = std::min(kChorusStep, frames - done);
    // The delays glide per step (the tap moves smoothly within it); the
    // mixes per frame.
    glide(m_now[kRange], m_target[kRange], stepPole);
    glide(m_now[kDelay], m_target[kDelay], stepPole);
    oscillator().advance(n);
    float from[Lfo::kMaxChannels], delta[Lfo::kMaxChannels];
    for (int c = 0; c < channelCount; ++c) {
      Channel& s = m_state[size_t(c)];
      const float to = modulatedDelay(c);
      from[c] = s.delay;
      delta[c] = (to - s.delay) / float(n);
      s.delay = to;
    }
    const float fixedFrames = std::clamp(m_now[kDelay] * rate, kMinTap, float(m_length - 4));
    const int fixedWhole = int(fixedFrames);
    const float fixedFrac = fixedFrames - float(fixedWhole);
    for (int i = 0; i < n; ++i) {
      // kRange and kDelay must stay outside this span of the enum, or they would glide twice.
      for (int k = kFeedback; k < kSmoothed; ++k) glide(m_now[k], m_target[k], pole);
      const float fb = m_now[kFeedback], ff = m_now[kFeedforward], blend = m_now[kBlend];
      const float lp = m_now[kLowPass], cross = m_now[kCross], wet = m_now[kWet];
      float fixed[Lfo::kMaxChannels];
      for (int c = 0; c < channelCount; ++c) {
        const float* line = m_lines.get() + size_t(c) * size_t(m_length);
        // The fixed tap, linear between its two frames; read before this
        // frame is written, so it is at least one frame old.
        const float a = line[(m_write - fixedWhole) & m_mask];
        const float b = line[(m_write - fixedWhole - 1) & m_mask];
        Channel& s = m_state[size_t(c)];
        s.lowPass = (a + fixedFrac * (b - a)) + lp * (s.lowPass - (a + fixedFrac * (b - a)));
        fixed[c] = s.lowPass;
      }
      for (int c = 0; c < channelCount; ++c) {
        // Channels pair up as 0 and 1, 2 and 3; the last of an odd count partners itself, which
        // cancels the cross term. The loop above has already filled `fixed` for every channel, so
        // neither partner sees the other's new frame.
        const int partner = (c ^ 1) < channelCount ? (c ^ 1) : c;
        const float feedback = fixed[c] + cross * (fixed[partner] - fixed[c]);
        float* line = m_lines.get() + size_t(c) * size_t(m_length);
        const float dry = in[c][done + i];
        const float v = dry + fb * feedback;
        line[m_write] = flushTiny(v);
        // Reaches the step's target on its last frame: from 100 to 116 over 16 frames, it runs
        // 101, 102, up to 116.
        const float d = from[c] + delta[c] * float(i + 1);
        const int whole = int(d);
        const float t = d - float(whole);
        // A delay of 2.25 interpolates a quarter of the way from the frame 2 back to the one 3
        // back, with those 1 and 4 back as outer points. At the minimum delay of 1 the newest
        // point is the frame just written, so the write must come first.
        const float tap = catmullRom(line[(m_write - whole + 1) & m_mask], line[(m_write - whole) & m_mask],
                                line[(m_write - whole - 1) & m_mask],
                                line[(m_write - whole - 2) & m_mask], t);
        // Wetness crossfades from dry to the effect; the blend part uses v, so it carries the
        // feedback as well as the input.
        out[c][done + i] = dry + wet * (blend * v + ff * tap - dry);
      }
      m_write = (m_write + 1) & m_mask;
    }
    for (int c = 0; c < channelCount; ++c)
      m_state[size_t(c)].lowPass = flushTiny(m_state[size_t(c)].lowPass);
  }
  return kKitOk;
}

}  // namespace dj::dsp
