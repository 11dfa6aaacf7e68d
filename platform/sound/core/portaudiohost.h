#pragma once

#include <cstdint>
#include <functional>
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
// has its own back end). The list is taken once per start: PortAudio lists
// the cards only as it starts, naming each by the number ALSA gave it then.
class PortAudioHost {
 public:
  using Listing = std::function<std::vector<AlsaDevice>()>;
  ~PortAudioHost();
  // False when PortAudio cannot start or has no ALSA host API.
  bool start();
  // Every stream must be closed before.
  void stop();
  std::vector<AlsaDevice> outputs();
  std::vector<AlsaDevice> inputs();

  // What holds a device of the list (an open output's stream, an open
  // recording device) counts as a use from before it reads the list until
  // it let go: the list is not taken again under it.
  void beginUse();
  void endUse();
  // Takes the list again, on the next use (PortAudio stopped, to start
  // anew): cards plugged in since, or back under another number. False,
  // and the list kept, while a use counts.
  bool relist();
  // For tests: the list comes from `listing` (taken at each start, as
  // PortAudio's is), and PortAudio itself is never started.
  void setListing(Listing listing);

 private:
  void stopLocked();

  std::mutex m_mutex;
  bool m_started = false;
  bool m_tried = false;
  int m_uses = 0;
  Listing m_listing;
  std::vector<AlsaDevice> m_devices;
};

}  // namespace dj::snd::coremodule
