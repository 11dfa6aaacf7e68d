/*
 * Runs a feed-forward gain control frame by frame: input gain, envelope of the channel sum, target
 * gain, glide, output gain. The envelope is taken before the gliding gain is applied, so that gain
 * never feeds back into the detector. enable() resets the running state through init(), and
 * process() does the same after a block that left a non-finite value; the parameters survive both.
 * State carries over between blocks, so a glide can span many of them.
 */
#include "audio/effects/ceffectdynamics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace dj::audio {

namespace {

// A gain glides geometrically, so a glide up from silence starts here
// (-100 dB) instead of at 0, where it could never leave.
constexpr double kGlideFloor = 1e-5;
// Envelopes this small are silence; keeps the detector out of the
// subnormal range.
constexpr float kTinyEnvelope = 1e-20f;

}  // namespace

CEffectDynamics::CEffectDynamics(int id, float sampleRate, int channels)
    : CEffect(id),
      m_inputGain(dbToLin(6.0f)),
      m_sampleRate(sampleRate),
      m_levelDb(fastLevelDb(0.0f)),
      m_channels(std::max(1, channels)) {}

CEffectDynamics::~CEffectDynamics() = default;

float CEffectDynamics::dbToLin(float db) noexcept {
  return db > -318.8f ? std::pow(10.0f, db * 0.05f) : 0.0f;
}

// Reads log2 from the float's exponent bits and a quadratic fit of the mantissa. The fit runs from
// 1 to 2, hence the bias of 128: for 1.0 it gives 127 - 128 + 1 = 0 dB, for 0.5 about -6.04 dB.
float CEffectDynamics::fastLevelDb(float x) noexcept {
  const auto bits = std::bit_cast<uint32_t>(x);
  const int exponent = int((bits >> 23) & 0xffu);
  const float m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);
  const float mantissaPart = m * (2.0f - m * 0.33333334f) - 0.6666667f;
  const float log2 = float(exponent - 128) + mantissaPart;
  const float scaled = log2 / 3.3125f;
  return scaled * 20.0f;
}

void CEffectDynamics::enable() noexcept {
  init();
  m_enabled = true;
}

void CEffectDynamics::disable() noexcept { m_enabled = false; }

void CEffectDynamics::init() noexcept {
  m_hold = 0;
  m_target = 1.0;
  m_lastTarget = 1.0;
  m_current = 1.0;
  m_glide = 1.0;
  m_envelope = 0.0f;
  m_previousLeft = 0.0f;
}

// New attack or release times reach the glide rate only when the target next changes. Unknown ids
// are ignored.
void CEffectDynamics::setParam(int id, int value) noexcept {
  const float v = float(value);
  switch (id) {
    case AttackMs:
      m_attackMs = v;
      break;
    case ReleaseMs:
      m_releaseMs = v;
      break;
    case InputGainDb:
      m_inputGainDb = v;
      m_inputGain = dbToLin(v);
      break;
    case ThresholdDb:
      m_thresholdDb = v;
      break;
    case TargetDb:
      m_targetDb = v;
      break;
    default:
      break;
  }
}

void CEffectDynamics::process(float* frames, int count, int) noexcept {
  if (!m_enabled) return;
  const int channels = m_channels;
  const float targetLin = dbToLin(m_targetDb);
  // The gain that brings the envelope to the target level; a target at or
  // below -318.8 dB is silence.
  auto gainToTarget = [&]() noexcept DJ_NONBLOCKING {
    if (targetLin == 0.0f) return 0.0;
    return m_envelope > 0.0f ? double(targetLin / m_envelope) : m_target;
  };
  const double holdFrames = 4.0 * double(m_sampleRate);
  const double framesPerMs = double(m_sampleRate) / 1000.0;

  for (int f = 0; f < count; ++f) {
    float* frame = frames + size_t(f) * size_t(channels);
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c) {
      frame[c] *= m_inputGain;
      sum += frame[c];
    }
    const float left = frame[0];
    // For a steady input this settles at half the absolute sum: two channels at 0.5 give 0.5.
    m_envelope = 0.5f * m_envelope + 0.25f * std::fabs(sum);
    if (m_envelope < kTinyEnvelope) m_envelope = 0.0f;
    m_levelDb = fastLevelDb(m_envelope);

    if (m_levelDb > m_thresholdDb) {
      m_hold = 0;
      m_target = gainToTarget();
    } else if (++m_hold > holdFrames) {
      m_target = 1.0;
      m_hold = 0;
    }
    // Comes after the hold logic so that it wins: above the target level, an expired hold cannot
    // send the gain back to unity.
    if (m_levelDb > m_targetDb) m_target = gainToTarget();

    if (m_target != m_lastTarget) {
      m_lastTarget = m_target;
      if (m_current < kGlideFloor && m_target > m_current) m_current = kGlideFloor;
      const double ms = std::max(0.0f, m_target > m_current ? m_releaseMs : m_attackMs);
      // The per-frame factor that covers the whole ratio in the given time: at 48 kHz and 5000 ms,
      // the 240000th root. A time of 0 makes the exponent infinite and the factor 0 or infinity,
      // which the clamps below turn into an immediate jump.
      m_glide = std::pow(m_target / m_current, 1.0 / (framesPerMs * ms));
    }
    if (m_lastTarget != m_current) {
      m_current *= m_glide;
      if (m_glide >= 1.0) {
        if (m_current > m_lastTarget) m_current = m_lastTarget;
      } else {
        // With an attack under 5 ms a falling gain jumps to its target where the first channel
        // crosses zero, since a gain step there is least audible.
        const bool crossing = left == 0.0f || (left > 0.0f && m_previousLeft < 0.0f) ||
                              (left < 0.0f && m_previousLeft > 0.0f);
        if (m_attackMs < 5.0f && crossing) m_current = m_lastTarget;
        if (m_current < m_lastTarget) m_current = m_lastTarget;
      }
    }
    m_previousLeft = left;
    const float gain = float(m_current);
    for (int c = 0; c < channels; ++c) frame[c] *= gain;
  }

  // A sample that was not a number (or infinite) must not stay in the
  // detector or the gain.
  if (!std::isfinite(m_envelope) || !std::isfinite(m_current) || !std::isfinite(m_lastTarget) ||
      !std::isfinite(m_glide))
    init();
}

}  // namespace dj::audio
