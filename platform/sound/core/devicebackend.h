#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sound/core/device.h"

namespace dj::snd::coremodule {

struct DeviceDescription {
  std::string name;
  std::string driver;
  std::string id;  // survives re-plugging; may be empty
  bool enabled = true;
  bool isDefault = false;
};

// A source of output devices (PortAudio on ALSA, or a test's fake). The registry numbers the
// devices of its back ends from 1, in the order the back ends were added;
// device 0 is always the null device.
class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;
  virtual uint32_t count() = 0;
  virtual bool describe(uint32_t index, DeviceDescription& out) = 0;
  // Channels, preferred rate and latency without opening the device.
  virtual bool caps(uint32_t index, snd_device_caps& out) = 0;
  // Opens and starts the device; null with `error` (SND_ERROR_*) set.
  virtual std::unique_ptr<Device> open(uint32_t index, uint32_t freq, uint32_t flags,
                                       int& error) = 0;
};

}  // namespace dj::snd::coremodule
