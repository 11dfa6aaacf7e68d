#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/core/devicebackend.h"
#include "platform/sound/core/nulldevice.h"

namespace dj::snd::coremodule {

// The devices the layer knows and the ones it opened, and each thread's
// current device (the device new non-decoding channels belong to). A thread
// that never chose one uses the device opened last.
class DeviceRegistry {
 public:
  DeviceRegistry();
  ~DeviceRegistry();

  void addBackend(std::unique_ptr<DeviceBackend> backend);

  // Each returns with the last-error code set.
  bool init(int device, uint32_t freq, uint32_t flags);
  bool freeCurrent();
  bool setCurrent(uint32_t device);
  uint32_t current();  // UINT32_MAX when none
  bool describe(uint32_t device, snd_device_info* info);
  bool currentInfo(snd_info* info);
  bool caps(uint32_t device, snd_device_caps* caps);
  bool setVolume(float volume);  // of the current device
  float volume();                // -1 on failure
  bool setConfig(uint32_t option, uint32_t value);
  uint32_t config(uint32_t option);

  // Whether the open device `device` stopped playing by itself (see
  // Device::ended). Never waits: false while another thread holds the
  // registry (an open under way), as for a closed device.
  bool ended(uint32_t device);
  // An opened device by number (null when closed); stays valid until freed.
  Device* opened(uint32_t device);
  // The open null device or null; no lock. Read inside a render scope: a
  // freed null device is deleted only after every render begun has ended.
  NullDevice* nullDevice() const noexcept DJ_NONBLOCKING {
    return m_null.load(std::memory_order_acquire);
  }
  void shutdown();

 private:
  bool findBackend(uint32_t device, DeviceBackend*& backend, uint32_t& index);
  bool describeLocked(uint32_t device, DeviceDescription& out);

  std::mutex m_mutex;
  std::atomic<NullDevice*> m_null{nullptr};
  std::vector<std::unique_ptr<DeviceBackend>> m_backends;
  std::map<uint32_t, std::unique_ptr<Device>> m_open;
  std::deque<DeviceDescription> m_handedOut;  // keeps the strings of describe() valid
  int m_lastOpened = -1;
  uint32_t m_nullChannels = 2;
  uint32_t m_bufferMs = 500;
  uint32_t m_updatePeriodMs = 100;
};

}  // namespace dj::snd::coremodule
