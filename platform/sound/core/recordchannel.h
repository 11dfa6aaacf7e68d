#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/core/channel.h"
#include "platform/sound/core/portaudiohost.h"

typedef void PaStream;

namespace dj::snd::coremodule {

// A running capture from a recording device: PortAudio's input callback
// hands each period to the recording's procedure, after the device's input
// gain. Played, paused and stopped like a channel; stopping closes it.
class RecordChannel final : public Channel {
 public:
  // Opens (does not start) the capture; null with the last error set.
  static std::shared_ptr<RecordChannel> open(const AlsaDevice& device, uint32_t freq,
                                             uint32_t chans, uint32_t flags, snd_record_proc proc,
                                             void* user, std::shared_ptr<std::atomic<float>> gain);
  ~RecordChannel() override;

  // Starts the stream, paused when the flags asked for it.
  bool begin();
  uint32_t isActive() override;
  bool play(bool restart) override;
  bool pause() override;
  bool stop() override;

  // PortAudio's audio thread: one buffer captured; false ends the capture.
  bool captured(const float* input, uint32_t frames) DJ_NONBLOCKING;

 protected:
  int64_t lengthFrames() override { return -1; }
  int64_t positionFrames() override { return int64_t(m_frames.load()); }
  bool seekFrames(int64_t) override;
  int64_t readFrames(float*, int64_t) override;

 private:
  RecordChannel(uint32_t freq, uint32_t chans, uint32_t flags);

  std::mutex m_closing;  // stop() from two threads closes once
  PaStream* m_stream = nullptr;
  snd_record_proc m_proc = nullptr;
  void* m_user = nullptr;
  std::shared_ptr<std::atomic<float>> m_gain;
  std::unique_ptr<float[]> m_scratch;
  uint32_t m_periodFrames = 0;
  std::atomic<uint32_t> m_state{SND_ACTIVE_STOPPED};
  std::atomic<uint64_t> m_frames{0};
};

}  // namespace dj::snd::coremodule
