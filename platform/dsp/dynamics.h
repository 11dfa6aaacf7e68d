#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/dsp/effectkit.h"

namespace dj::dsp {

// A feed-forward, peak-detecting dynamics processor: compressor, limiter,
// expander or noise gate, with an optional look-ahead delay.
//
// Parameters: 0 threshold (dB, -120..0), 1 ratio (1..100), 2 attack
// (seconds, 1e-5..0.1), 3 release (seconds, 0.001..4), 4 output gain (dB,
// -80..80, applied last), 5 look-ahead (seconds, 0..0.01; the delay line
// for the longest is allocated when the kit is made).
//
// Modes (setMode): 0 compressor (above the threshold the level is reduced
// by 1 - 1/ratio of its excess), 1 limiter (a sample ceiling at the
// threshold: the gain drops at once, or over the look-ahead window when
// there is one, and recovers over the release time; the ratio is unused),
// 2 expander (below the threshold the level is reduced by ratio - 1 times
// its distance), 3 gate (below the threshold the signal is muted, closing
// over the release time and opening over the attack time).
//
// Linked (setChannelLink), one detector follows the loudest channel and one
// gain acts on all; unlinked, every channel has its own.
class Dynamics : public EffectKit {
 public:
  enum Param { Threshold = 0, Ratio = 1, Attack = 2, Release = 3, OutputGain = 4, LookAhead = 5 };
  enum Mode { Compressor = 0, Limiter = 1, Expander = 2, Gate = 3 };
  static constexpr float kMaxLookAheadSeconds = 0.01f;

  Dynamics(float sampleRate, int channels);
  ~Dynamics() override;

  static std::unique_ptr<EffectKit> make(float sampleRate, int channels, int* result);

  // kKitOutOfRange (mode kept) outside 0..3.
  int setMode(int mode) noexcept DJ_NONBLOCKING;
  int getMode() const noexcept DJ_NONBLOCKING { return m_mode.load(std::memory_order_relaxed); }
  int setChannelLink(bool linked) noexcept DJ_NONBLOCKING;
  bool getChannelLink() const noexcept DJ_NONBLOCKING {
    return m_linked.load(std::memory_order_relaxed);
  }
  // The look-ahead in use, in frames (mixing thread's view; for tests).
  int lookAheadFrames() const { return m_lookAhead; }

  void copySettingsFrom(const EffectKit& other) override;

 protected:
  void update() noexcept DJ_NONBLOCKING override;
  int render(const float* const* in, float* const* out,
             int frames) noexcept DJ_NONBLOCKING override;
  void clear() noexcept DJ_NONBLOCKING override;

 private:
  // The state of one detector and its gain (one for all channels when
  // linked, one per channel otherwise).
  struct Detector {
    float envelope = 0.0f;     // peak envelope, linear
    float gain = 1.0f;         // the gain applied now (compressor, expander, gate)
    float ceilingGain = 1.0f;  // the limiter's released gain
    // The limiter's look-ahead: a sliding minimum of ceilingGain over the
    // window (indexes into the frame history, ascending values) and the
    // running sum of the window's minima that ramps the gain.
    int minHead = 0;
    int minCount = 0;
    double rampSum = 0.0;
  };

  float gainFor(Detector& d, float peak) noexcept DJ_NONBLOCKING;
  float limiterGain(Detector& d, int slot, float peak) noexcept DJ_NONBLOCKING;
  void resetDetector(Detector& d, int slot) noexcept DJ_NONBLOCKING;

  std::atomic<int> m_mode{Compressor};
  std::atomic<bool> m_linked{false};

  // Mixing thread: what update() derived from the parameters.
  int m_activeMode = Compressor;
  bool m_activeLinked = false;
  float m_thresholdDb = 0.0f;
  float m_threshold = 1.0f;  // linear
  float m_ratio = 1.0f;
  float m_attackCoef = 0.0f;
  float m_releaseCoef = 0.0f;
  float m_attackStep = 1.0f;   // gate: gain per frame while opening
  float m_releaseStep = 1.0f;  // gate: gain per frame while closing
  float m_releaseRise = 0.0f;  // limiter: share of the distance recovered per frame
  float m_outGain = 1.0f;      // target of the output gain's glide
  float m_outNow = 1.0f;
  float m_outStep = 0.0f;
  int m_outLeft = 0;
  bool m_started = false;
  int m_lookAhead = 0;  // frames

  // Sized when the kit is made, for the longest look-ahead.
  const int m_capacity;  // frames of history per channel (longest look-ahead + 1)
  std::unique_ptr<Detector[]> m_detectors;
  std::unique_ptr<float[]> m_delay;        // per channel: the delayed input
  std::unique_ptr<float[]> m_minValues;    // per detector: the sliding minimum's values
  std::unique_ptr<int64_t[]> m_minFrames;  //   and the frames they were seen
  std::unique_ptr<float[]> m_rampRing;     // per detector: the window's minima
  int m_pos = 0;                           // write position in the history
  int64_t m_frame = 0;                     // frames seen since the last clear
};

}  // namespace dj::dsp
