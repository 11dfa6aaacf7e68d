#pragma once

#include "audio/effects/ceffect.h"

namespace dj::audio {

// Our automatic gain control: amplifies the input by a fixed gain, follows
// the level of the sum of all channels and, while it is above a threshold
// (or above the target level), glides an output gain geometrically toward
// the gain that brings the envelope to the target level. After the level has
// stayed below the threshold for four seconds the gain glides back to unity.
// Rising glides take the release time, falling ones the attack time.
//
// Frames are interleaved, `channels` samples each. Mixing thread only;
// its owner (ZPFilterAGC) hands parameters over at block boundaries.
class CEffectDynamics : public CEffect {
 public:
  // Parameter ids of setParam.
  enum ParamId { AttackMs = 1, ReleaseMs = 2, InputGainDb = 3, ThresholdDb = 4, TargetDb = 6 };

  CEffectDynamics(int id, float sampleRate, int channels = 2);
  ~CEffectDynamics() override;

  void enable() noexcept DJ_NONBLOCKING override;
  void disable() noexcept DJ_NONBLOCKING override;
  void init() noexcept DJ_NONBLOCKING override;
  void process(float* frames, int count, int) noexcept DJ_NONBLOCKING override;
  void setParam(int id, int value) noexcept DJ_NONBLOCKING override;

  // 10^(db / 20), and 0 at -318.8 dB and below.
  static float dbToLin(float db) noexcept DJ_NONBLOCKING;
  // A fast approximation of 20 log10(x) for positive x (about -766.8 for 0).
  static float fastLevelDb(float x) noexcept DJ_NONBLOCKING;

  float sampleRate() const { return m_sampleRate; }
  int channels() const { return m_channels; }
  double currentGain() const { return m_current; }
  float envelope() const { return m_envelope; }
  int holdCounter() const { return m_hold; }

 private:
  float m_inputGainDb = 6.0f;
  float m_inputGain;
  float m_sampleRate;
  float m_envelope = 0.0f;
  float m_levelDb = 0.0f;
  float m_previousLeft = 0.0f;
  float m_thresholdDb = -42.0f;
  float m_attackMs = 5000.0f;
  float m_releaseMs = 35000.0f;
  double m_target = 1.0;
  double m_lastTarget = 1.0;
  double m_current = 1.0;
  double m_glide = 1.0;
  float m_targetDb = -12.0f;
  int m_hold = 0;
  int m_channels;
};

}  // namespace dj::audio
