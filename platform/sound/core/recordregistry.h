#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sound/core/portaudiohost.h"
#include "platform/sound/core/recordchannel.h"

namespace dj::snd::coremodule {

// The recording devices (the ALSA inputs, numbered from 0), the ones
// opened, and each thread's current one. Opening a recording device only
// claims it; a capture opens the stream (start).
class RecordRegistry {
 public:
  explicit RecordRegistry(PortAudioHost& host) : m_host(host) {}

  // Each returns with the last-error code set.
  bool init(int device);
  bool freeCurrent();
  bool setCurrent(uint32_t device);
  uint32_t current();  // UINT32_MAX when none
  bool describe(uint32_t device, snd_device_info* info);
  bool caps(uint32_t device, snd_device_caps* caps);
  bool currentInfo(snd_record_info* info);
  std::shared_ptr<RecordChannel> start(uint32_t freq, uint32_t chans, uint32_t flags,
                                       snd_record_proc proc, void* user);
  int input(int input, float* volume);
  bool setInput(int input, float volume);
  void shutdown();

 private:
  struct Opened {
    AlsaDevice device;
    std::shared_ptr<std::atomic<float>> gain;
    std::vector<std::weak_ptr<RecordChannel>> recordings;
  };
  Opened* currentLocked();

  PortAudioHost& m_host;
  std::mutex m_mutex;
  std::map<uint32_t, Opened> m_open;
  std::deque<AlsaDevice> m_handedOut;  // keeps the strings of describe() valid
  int m_lastOpened = -1;
};

}  // namespace dj::snd::coremodule
