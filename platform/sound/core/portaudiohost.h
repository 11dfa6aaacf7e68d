#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace dj::snd::coremodule {

// One ALSA device as PortAudio lists it.
struct AlsaDevice {
  int paIndex = -1;
  std::string name;
  std::string id;  // see alsaDeviceIdentifier; empty for non-hardware devices
  uint32_t inputs = 0;
  uint32_t outputs = 0;
  double defaultRate = 0.0;
  double inputLatency = 0.0;  // seconds, PortAudio's low-latency default
  double outputLatency = 0.0;
  bool defaultInput = false;
  bool defaultOutput = false;
};

// PortAudio for the core module: started on first use, quietly (ALSA's and
// JACK's messages silenced), and only its ALSA host API is used - Debian's
// PortAudio also lists OSS and JACK, which would show devices twice (JACK
// has its own back end). The list is taken once per start.
class PortAudioHost {
 public:
  ~PortAudioHost();
  // False when PortAudio cannot start or has no ALSA host API.
  bool start();
  // Every stream must be closed before.
  void stop();
  std::vector<AlsaDevice> outputs();
  std::vector<AlsaDevice> inputs();

 private:
  std::mutex m_mutex;
  bool m_started = false;
  bool m_tried = false;
  std::vector<AlsaDevice> m_devices;
};

}  // namespace dj::snd::coremodule
