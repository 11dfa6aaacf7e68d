#include "platform/dsp/dynamics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace dj::dsp {

namespace {

constexpr std::array<EffectKit::ParamRange, 6> kDynamicsRanges = {{
    {-120.0f, 0.0f, 0.0f},                         // threshold, dB
    {1.0f, 100.0f, 1.0f},                          // ratio
    {0.00001f, 0.1f, 0.001f},                      // attack, s
    {0.001f, 4.0f, 0.1f},                          // release, s
    {-80.0f, 80.0f, 0.0f},                         // output gain, dB
    {0.0f, Dynamics::kMaxLookAheadSeconds, 0.0f},  // look-ahead, s
}};

// Gains below 2^-33 (about -200 dB) are silence; keeps gains and products
// out of the subnormal range.
constexpr float kSilentExponent = -33.0f;
// Larger magnitudes are taken as a broken input (inf, NaN).
constexpr float kHuge = 1e30f;

float dbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

// The coefficient of a one-pole smoother that covers 1 - 1/e of a step in
// `seconds`.
float poleFor(float seconds, float rate) {
  const float frames = seconds * rate;
  return frames > 0.0f ? std::exp(-1.0f / frames) : 0.0f;
}

int capacityFor(float sampleRate) {
  return static_cast<int>(std::ceil(Dynamics::kMaxLookAheadSeconds * sampleRate)) + 1;
}

}  // namespace

Dynamics::Dynamics(float sampleRate, int channels)
    : EffectKit(sampleRate, channels, kDynamicsRanges),
      m_capacity(capacityFor(sampleRate)),
      m_detectors(new Detector[size_t(channels)]),
      m_delay(new float[size_t(channels) * size_t(m_capacity)]()),
      m_minValues(new float[size_t(channels) * size_t(m_capacity)]()),
      m_minFrames(new int64_t[size_t(channels) * size_t(m_capacity)]()),
      m_rampRing(new float[size_t(channels) * size_t(m_capacity)]()) {
  clear();
}

Dynamics::~Dynamics() = default;

std::unique_ptr<EffectKit> Dynamics::make(float sampleRate, int channels, int* result) {
  return EffectKitFactory::create<Dynamics>(result, sampleRate, channels);
}

int Dynamics::setMode(int mode) noexcept {
  if (mode < Compressor || mode > Gate) return kKitOutOfRange;
  m_mode.store(mode, std::memory_order_relaxed);
  markChanged();
  return kKitOk;
}

int Dynamics::setChannelLink(bool linked) noexcept {
  m_linked.store(linked, std::memory_order_relaxed);
  markChanged();
  return kKitOk;
}

void Dynamics::copySettingsFrom(const EffectKit& other) {
  EffectKit::copySettingsFrom(other);
  if (const auto* d = dynamic_cast<const Dynamics*>(&other)) {
    setMode(d->getMode());
    setChannelLink(d->getChannelLink());
  }
}

void Dynamics::update() noexcept {
  const float rate = sampleRate();
  const int mode = m_mode.load(std::memory_order_relaxed);
  const bool linked = m_linked.load(std::memory_order_relaxed);
  m_thresholdDb = param(Threshold);
  m_threshold = dbToGain(m_thresholdDb);
  m_ratio = param(Ratio);
  m_attackCoef = poleFor(param(Attack), rate);
  m_releaseCoef = poleFor(param(Release), rate);
  m_attackStep = std::min(1.0f, 1.0f / (param(Attack) * rate));
  m_releaseStep = std::min(1.0f, 1.0f / (param(Release) * rate));
  m_releaseRise = 1.0f - m_releaseCoef;
  const int lookAhead = std::min(m_capacity - 1, int(std::lround(param(LookAhead) * rate)));

  // Another mode, link or look-ahead starts the detectors afresh; the delay
  // line keeps its audio.
  const bool restart =
      !m_started || mode != m_activeMode || linked != m_activeLinked || lookAhead != m_lookAhead;
  m_activeMode = mode;
  m_activeLinked = linked;
  m_lookAhead = lookAhead;
  if (restart)
    for (int d = 0; d < channels(); ++d) resetDetector(m_detectors[size_t(d)], d);

  const float out = dbToGain(param(OutputGain));
  if (!m_started) {
    m_outNow = out;
    m_outLeft = 0;
  } else if (out != m_outGain) {
    m_outLeft = kGlideFrames;
    m_outStep = (out - m_outNow) / float(kGlideFrames);
  }
  m_outGain = out;
  m_started = true;
}

void Dynamics::resetDetector(Detector& d, int slot) noexcept {
  d.envelope = 0.0f;
  d.gain = m_activeMode == Gate ? 0.0f : 1.0f;
  d.ceilingGain = 1.0f;
  d.minHead = 0;
  d.minCount = 0;
  // Before the first frame the window held full gain.
  float* ring = m_rampRing.get() + size_t(slot) * size_t(m_capacity);
  std::fill(ring, ring + m_capacity, 1.0f);
  d.rampSum = double(m_lookAhead);
}

void Dynamics::clear() noexcept {
  std::memset(m_delay.get(), 0, sizeof(float) * size_t(channels()) * size_t(m_capacity));
  m_pos = 0;
  m_frame = 0;
  for (int d = 0; d < channels(); ++d) resetDetector(m_detectors[size_t(d)], d);
}

float Dynamics::gainFor(Detector& d, float peak) noexcept {
  // Peak envelope: rises over the attack time, falls over the release time.
  const float coef = peak > d.envelope ? m_attackCoef : m_releaseCoef;
  d.envelope = float(flushTiny(peak + (d.envelope - peak) * coef));
  const float env = d.envelope;
  switch (m_activeMode) {
    case Compressor: {
      if (env <= m_threshold) return 1.0f;
      return std::exp2(std::log2(m_threshold / env) * (1.0f - 1.0f / m_ratio));
    }
    case Expander: {
      if (env >= m_threshold || m_ratio == 1.0f) return 1.0f;
      if (env <= 0.0f) return 0.0f;
      const float exponent = std::log2(env / m_threshold) * (m_ratio - 1.0f);
      return exponent < kSilentExponent ? 0.0f : std::exp2(exponent);
    }
    default: {  // gate: opens over the attack time, closes over the release time
      if (env >= m_threshold)
        d.gain = std::min(1.0f, d.gain + m_attackStep);
      else
        d.gain = std::max(0.0f, d.gain - m_releaseStep);
      return d.gain;
    }
  }
}

float Dynamics::limiterGain(Detector& d, int slot, float peak) noexcept {
  // The gain that keeps this frame at the ceiling; it drops at once and
  // recovers over the release time.
  const float needed = peak > m_threshold ? m_threshold / peak : 1.0f;
  if (needed < d.ceilingGain)
    d.ceilingGain = needed;
  else
    d.ceilingGain += (needed - d.ceilingGain) * m_releaseRise;
  if (m_lookAhead == 0) return d.ceilingGain;

  // With look-ahead the frame leaves L frames later. The gain applied then
  // is the mean, over the last L frames, of the minimum of the gains over
  // the L + 1 frames before each: every term is at most the gain this frame
  // needs, and the mean ramps down over the window instead of stepping.
  const int cap = m_capacity;
  float* values = m_minValues.get() + size_t(slot) * size_t(cap);
  int64_t* frames = m_minFrames.get() + size_t(slot) * size_t(cap);
  const int64_t now = m_frame;
  while (d.minCount > 0) {
    const int back = (d.minHead + d.minCount - 1) % cap;
    if (values[back] < d.ceilingGain) break;
    --d.minCount;
  }
  const int tail = (d.minHead + d.minCount) % cap;
  values[tail] = d.ceilingGain;
  frames[tail] = now;
  ++d.minCount;
  while (now - frames[d.minHead] > m_lookAhead) {
    d.minHead = (d.minHead + 1) % cap;
    --d.minCount;
  }
  const float minimum = values[d.minHead];

  float* ring = m_rampRing.get() + size_t(slot) * size_t(cap);
  const int leaving = (m_pos - m_lookAhead + cap) % cap;
  d.rampSum += double(minimum) - double(ring[leaving]);
  ring[m_pos] = minimum;
  return float(d.rampSum / double(m_lookAhead));
}

int Dynamics::render(const float* const* in, float* const* out, int frames) noexcept {
  const int chans = channels();
  const int cap = m_capacity;
  const bool linked = m_activeLinked;
  const bool limiter = m_activeMode == Limiter;
  bool broken = false;

  for (int f = 0; f < frames; ++f) {
    const int readPos = (m_pos - m_lookAhead + cap) % cap;
    float linkedGain = 1.0f;
    if (linked) {
      float peak = 0.0f;
      for (int c = 0; c < chans; ++c) {
        const float a = std::fabs(in[c][f]);
        if (!(a <= kHuge)) broken = true;
        peak = std::max(peak, a);
      }
      linkedGain = limiter ? limiterGain(m_detectors[0], 0, peak) : gainFor(m_detectors[0], peak);
    }
    if (m_outLeft > 0) {
      m_outNow += m_outStep;
      if (--m_outLeft == 0) m_outNow = m_outGain;
    }
    for (int c = 0; c < chans; ++c) {
      const float x = in[c][f];
      float gain = linkedGain;
      if (!linked) {
        const float a = std::fabs(x);
        if (!(a <= kHuge)) broken = true;
        gain = limiter ? limiterGain(m_detectors[size_t(c)], c, a)
                       : gainFor(m_detectors[size_t(c)], a);
      }
      float* line = m_delay.get() + size_t(c) * size_t(cap);
      line[m_pos] = x;
      float y = line[readPos] * gain;
      // The ceiling holds whatever the rounding of the ramp.
      if (limiter) y = std::clamp(y, -m_threshold, m_threshold);
      out[c][f] = y * m_outNow;
    }
    m_pos = m_pos + 1 == cap ? 0 : m_pos + 1;
    ++m_frame;
  }

  // A sample that was not a number (or infinite) must not stay in the
  // detectors or the delay line.
  if (broken) clear();
  return kKitOk;
}

}  // namespace dj::dsp
