#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/soundapi.h"

namespace dj::snd::mixmodule {

constexpr uint32_t kMaxBlock = 2048;
constexpr uint32_t kMaxChannels = 32;

// One channel plugged into a mixer: its matrix, its pause flag and, when its
// rate is not the mixer's, its resampler. The render half runs on the
// mixer's audio thread only; the control half under the module's lock.
class MixerInput {
 public:
  MixerInput(const snd_core_api* core, snd_node* node, uint32_t handle, uint32_t mixerRate,
             uint32_t mixerChannels, uint32_t flags);
  ~MixerInput();
  MixerInput(const MixerInput&) = delete;
  MixerInput& operator=(const MixerInput&) = delete;

  uint32_t handle() const { return m_handle; }
  uint32_t flags() const { return m_flags; }
  snd_node* node() const { return m_node; }

  // Control thread.
  void setPaused(bool paused);
  bool setMatrix(const float* matrix);
  void markRemoved() { m_removed.store(true, std::memory_order_release); }

  // Audio thread: mixes `frames` frames (at most kMaxBlock) into `out`;
  // false when the input gave nothing (paused, removed, stalled, ended).
  bool mixInto(float* out, uint32_t frames, uint64_t sequence) DJ_NONBLOCKING;

 private:
  bool pausedAt(uint64_t sequence) const;
  // The input's next `frames` frames at the mixer's rate into m_block;
  // returns the source frames it got.
  uint32_t pull(uint32_t frames);
  uint32_t pullResampled(uint32_t frames, double step);
  // When the source gave nothing last time and every frame the taps still
  // reach is the silence put in its place: asks it for this call's frames
  // and, when it gives nothing again, moves on without interpolating (true).
  bool pullIdle(uint32_t frames, double step);
  // Moves the resampler's input from `frame` on to its start.
  void dropInputBefore(uint32_t frame);
  // Appends `want` frames of the source to the resampler's input, silence
  // for what it does not give; true when it gave any.
  bool renderInto(uint32_t want);
  // Copies the matrix into m_gains when it changed and was read whole.
  void readMatrix() DJ_NONBLOCKING;

  const snd_core_api* const m_core;
  snd_node* const m_node;
  const uint32_t m_handle;
  const uint32_t m_mixerRate;
  const uint32_t m_mixerChannels;
  const uint32_t m_channels;
  uint32_t m_flags;
  // Pause switch, staged: sequence << 2 | new value << 1 | old value.
  std::atomic<uint64_t> m_pause;
  std::atomic<bool> m_removed{false};
  std::unique_ptr<std::atomic<float>[]> m_matrix;  // [mixer channel][input channel]
  // Odd while setMatrix writes it: a render never mixes with a matrix half
  // old, half new.
  std::atomic<uint32_t> m_matrixVersion{0};

  // Audio thread only.
  std::unique_ptr<float[]> m_gains;    // the matrix as last read whole
  std::unique_ptr<float[]> m_reading;  // a read that may yet prove torn
  uint32_t m_gainsVersion = 0;
  std::unique_ptr<float[]> m_block;  // kMaxBlock frames of the input
  std::unique_ptr<float[]> m_in;     // resampler input: m_inCapacity frames
  uint32_t m_inCapacity = 0;
  uint32_t m_inFrames = 0;
  double m_inPos = 0.0;
  bool m_resampling = false;
  bool m_sourceLive = true;  // the source's last pull gave frames
  // From this input frame on, silence put in for frames the source did not give.
  uint32_t m_silentFrom = 0;
};

}  // namespace dj::snd::mixmodule
