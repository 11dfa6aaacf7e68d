#pragma once

#include <atomic>
#include <memory>

#include "audio/effects/ceffectdynamics.h"
#include "platform/dsp/effectkit.h"

namespace dj::audio {

// The effect-kit face of our automatic gain control (CEffectDynamics), so
// that ZPFilterAGC shares the kit filters' records, XML, knob mapping and
// re-making: the processor runs at the kit's rate on the kit's channels,
// and is re-made with the kit.
//
// Parameters (the AGC filter's records): 0 input gain (dB), 1 threshold
// (dB), 2 target level (dB), 3 attack (ms), 4 release (ms). The processor
// takes each truncated toward zero at the start of the next block. Planar
// blocks are interleaved in pieces of kChunkFrames into a buffer sized when
// the kit is made.
//
// Muted output (setOutputDropped) is the AGC filter's bypass: the processor
// keeps following the signal, only its result is dropped.
class AgcKit : public dsp::EffectKit {
 public:
  static constexpr int kChunkFrames = 256;
  static constexpr int kParams = 5;

  AgcKit(float sampleRate, int channels);
  ~AgcKit() override;

  static std::unique_ptr<dsp::EffectKit> make(float sampleRate, int channels, int* result);

  void setOutputDropped(bool dropped) noexcept DJ_NONBLOCKING {
    m_dropped.store(dropped, std::memory_order_relaxed);
  }
  bool isOutputDropped() const noexcept DJ_NONBLOCKING {
    return m_dropped.load(std::memory_order_relaxed);
  }
  // The processor, for tests that watch its gain (mixing thread's state).
  const CEffectDynamics& processor() const { return m_processor; }

  void copySettingsFrom(const dsp::EffectKit& other) override;

 protected:
  void update() noexcept DJ_NONBLOCKING override;
  int render(const float* const* in, float* const* out,
             int frames) noexcept DJ_NONBLOCKING override;
  void clear() noexcept DJ_NONBLOCKING override;

 private:
  CEffectDynamics m_processor;
  std::unique_ptr<float[]> m_interleaved;
  std::atomic<bool> m_dropped{false};
};

}  // namespace dj::audio
