#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/core/graphchannel.h"

namespace dj::snd::coremodule {

// One opened output device: the channels playing on it, and the render its
// back end calls for every buffer. A back end (the null device, PortAudio)
// derives from it and calls render() from its audio thread.
class Device {
 public:
  Device(uint32_t rate, uint32_t channels, uint32_t initFlags);
  virtual ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  uint32_t rate() const { return m_rate; }
  uint32_t channels() const { return m_channels; }
  virtual snd_info info() const;
  // Whether the device stopped playing by itself while open: it went away
  // (a card unplugged) or its driver failed. Nothing plays on it any more.
  virtual bool ended() const { return false; }

  // The master volume, a gain on everything the device plays (0..1).
  void setVolume(float volume) { m_volume.store(volume, std::memory_order_relaxed); }
  float volume() const { return m_volume.load(std::memory_order_relaxed); }

  // Control thread. remove() returns once no render of this device touches
  // the channel any more.
  void play(const std::shared_ptr<GraphChannel>& channel);
  void remove(GraphChannel* channel);
  void removeAll();

  // Audio thread: mixes every playing channel, at its volume, into `out`
  // (frames x channels(); channel i of a channel to device channel i, a mono
  // channel to all).
  void render(float* out, uint32_t frames) DJ_NONBLOCKING;

 private:
  struct PlayList {
    std::vector<std::shared_ptr<GraphChannel>> channels;
  };
  void swapList(PlayList* next);

  const uint32_t m_rate;
  const uint32_t m_channels;
  const uint32_t m_initFlags;
  std::atomic<PlayList*> m_playing;
  std::atomic<float> m_volume{1.0f};
  std::mutex m_control;
  std::unique_ptr<float[]> m_scratch;  // one channel's block
};

}  // namespace dj::snd::coremodule
