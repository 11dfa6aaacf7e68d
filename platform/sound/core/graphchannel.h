#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/core/channel.h"

namespace dj::snd::coremodule {

// A channel of the audio graph: a user or push stream, a mixer, a splitter.
// It is rendered on audio threads, so everything a render reads is an atomic
// or an immutable list swapped in whole (GraphSync); control calls take
// only m_control, which no render touches.
class GraphChannel : public Channel {
 public:
  // The most frames one produce() call is asked for; renders of more loop.
  static constexpr uint32_t kMaxBlock = 2048;
  static constexpr uint32_t kMaxChannels = 32;

  GraphChannel(uint32_t rate, uint32_t channels, uint32_t flags);
  ~GraphChannel() override;

  bool isDecode() const { return flags() & SND_STREAM_DECODE; }

  // Audio thread: the next frames, through the DSP hooks; frames or-ed with
  // SND_STREAMPROC_END once the channel has ended.
  uint32_t render(float* out, uint32_t frames) DJ_NONBLOCKING;
  float volume() const { return m_volume.load(std::memory_order_relaxed); }
  float rateAttribute() const { return m_freq.load(std::memory_order_relaxed); }
  uint32_t level() const { return m_level.load(std::memory_order_relaxed); }

  // The device a non-decoding channel belongs to, and its play state there.
  int device() const { return m_device; }
  void setDevice(int device) { m_device = device; }
  uint32_t playState() const { return m_playState.load(); }
  void setPlayState(uint32_t state) { m_playState.store(state); }
  bool stalled() const { return m_stalled.load(std::memory_order_relaxed); }
  // Back to position 0 and not ended (channelSetPosition 0, a restart).
  bool restart();

  uint64_t lengthBytes() override;
  uint64_t positionBytes() override;
  bool setPositionBytes(uint64_t bytes) override;
  int32_t getData(void* buffer, uint32_t lengthAndFlags) override;
  uint32_t isActive() override;
  bool getAttribute(uint32_t attrib, float* value) override;
  bool setAttribute(uint32_t attrib, float value) override;
  uint32_t addSync(uint32_t handle, uint32_t type, uint64_t param, snd_sync_proc proc,
                   void* user) override;
  bool removeSync(uint32_t sync) override;
  uint32_t addDsp(uint32_t handle, snd_dsp_proc proc, void* user, int priority) override;
  bool removeDsp(uint32_t dsp) override;

 protected:
  // Audio thread: fills up to `frames` (at most kMaxBlock) frames; returns
  // how many, or-ed with SND_STREAMPROC_END at the end.
  virtual uint32_t produce(float* out, uint32_t frames) DJ_NONBLOCKING = 0;
  // Control thread: the source's part of a restart.
  virtual bool resetSource() { return true; }

  int64_t lengthFrames() override { return -1; }
  int64_t positionFrames() override { return int64_t(m_produced.load()); }
  bool seekFrames(int64_t) override { return false; }
  int64_t readFrames(float*, int64_t) override { return -1; }

 private:
  struct Hook {
    uint32_t id;
    snd_dsp_proc proc;
    void* user;
    int priority;
    std::atomic<bool> removed{false};
  };
  struct HookList {
    std::vector<std::shared_ptr<Hook>> hooks;  // highest priority first
  };

  void swapHooks(HookList* next);

  std::atomic<float> m_volume{1.0f};
  std::atomic<float> m_freq;
  std::atomic<uint32_t> m_level{0};
  std::atomic<uint64_t> m_produced{0};
  std::atomic<bool> m_ended{false};
  std::atomic<bool> m_stalled{false};
  std::atomic<uint32_t> m_playState{SND_ACTIVE_STOPPED};
  std::atomic<HookList*> m_hooks;
  int m_device = -1;
  std::mutex m_control;  // hook changes; never taken by a render
  uint32_t m_nextHookId = 1;
  std::unique_ptr<float[]> m_convert;  // getData of a non-float channel
};

}  // namespace dj::snd::coremodule
