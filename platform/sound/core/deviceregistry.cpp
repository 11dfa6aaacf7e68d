/*
 * Maps one global range of device numbers onto the back ends and owns the devices opened through
 * them. Looking up a number walks the back ends, while opened devices sit in a map that m_mutex
 * guards together with the settings. Each thread has its own current device, and m_lastOpened
 * stands in for a thread that has chosen none. The open null device is also published through an
 * atomic, so renders reach it without the lock. For that reason it is retired through GraphSync
 * when freed, whereas other devices are destroyed directly once the lock is released.
 */
#include "platform/sound/core/deviceregistry.h"

#include "platform/realtime/nonblocking.h"
#include "platform/sound/core/corelog.h"
#include "platform/sound/core/graphsync.h"

namespace dj::snd::coremodule {

namespace {
// -1 until the thread opens or selects a device. Freeing a device does not reset this, in this
// thread or another, so the number may name a closed device and has to be looked up in m_open
// before use.
thread_local int t_current DJ_AUDIO_THREAD_LOCAL = -1;
}

DeviceRegistry::DeviceRegistry() = default;
DeviceRegistry::~DeviceRegistry() { shutdown(); }

void DeviceRegistry::addBackend(std::unique_ptr<DeviceBackend> backend) {
  std::lock_guard lock(m_mutex);
  m_backends.push_back(std::move(backend));
}

// Call with m_mutex held. `first` is the global number of the current back end's device 0: with
// back ends of 2 and 3 devices, device 4 fails 4 < 3, `first` becomes 3, then 4 < 6 gives index 1
// in the second. Counts are asked for anew on each call, so a number shifts if an earlier back
// end's count changes.
bool DeviceRegistry::findBackend(uint32_t device, DeviceBackend*& backend, uint32_t& index) {
  if (device == 0) return false;
  uint32_t first = 1;
  for (auto& b : m_backends) {
    const uint32_t n = b->count();
    if (device < first + n) {
      backend = b.get();
      index = device - first;
      return true;
    }
    first += n;
  }
  return false;
}

bool DeviceRegistry::describeLocked(uint32_t device, DeviceDescription& out) {
  if (device == 0) {
    out = DeviceDescription{"No sound", "null", "null", true, false};
    return true;
  }
  DeviceBackend* backend = nullptr;
  uint32_t index = 0;
  return findBackend(device, backend, index) && backend->describe(index, out);
}

bool DeviceRegistry::init(int device, uint32_t freq, uint32_t flags) {
  std::lock_guard lock(m_mutex);
  if (device == SND_DEVICE_DEFAULT) {
    // The back ends' default output, else the first one, else none.
    device = 0;
    uint32_t first = 1;
    for (auto& b : m_backends) {
      const uint32_t n = b->count();
      for (uint32_t i = 0; i < n; ++i) {
        DeviceDescription d;
        // The first enabled device is taken while `device` is still 0, and a later one replaces it
        // only if marked default. With 1 and 2 plain and 3 default, the choice goes from 1 to 3.
        if (b->describe(i, d) && d.enabled && (d.isDefault || device == 0)) device = int(first + i);
      }
      first += n;
    }
    // Still 0 means no enabled device was found. The null device is never a fallback here; it has
    // to be asked for as device 0.
    if (device == 0) {
      setLastError(SND_ERROR_DEVICE);
      return false;
    }
  }
  if (device < 0) {
    setLastError(SND_ERROR_DEVICE);
    return false;
  }
  if (freq == 0 || freq > 384000) {
    setLastError(SND_ERROR_FREQ);
    return false;
  }
  const auto number = uint32_t(device);
  // Opening an open device reports failure, yet still makes it this thread's current device. The
  // existing device keeps its rate and flags.
  if (m_open.count(number)) {
    t_current = device;
    setLastError(SND_ERROR_ALREADY);
    return false;
  }
  std::unique_ptr<Device> opened;
  if (number == 0) {
    opened = std::make_unique<NullDevice>(freq, m_nullChannels, flags);
  } else {
    DeviceBackend* backend = nullptr;
    uint32_t index = 0;
    DeviceDescription d;
    if (!findBackend(number, backend, index) || !backend->describe(index, d) || !d.enabled) {
      setLastError(SND_ERROR_DEVICE);
      return false;
    }
    // Preset so that a back end returning null without touching `error` still yields an error
    // code.
    int error = SND_ERROR_DRIVER;
    opened = backend->open(index, freq, flags, error);
    if (!opened) {
      setLastError(error);
      return false;
    }
  }
  // Device 0 is only ever created as a NullDevice above, which makes the downcast valid. Moving
  // the unique_ptr into the map leaves the published address unchanged.
  if (number == 0) m_null.store(static_cast<NullDevice*>(opened.get()), std::memory_order_release);
  m_open.emplace(number, std::move(opened));
  m_lastOpened = device;
  t_current = device;
  setLastError(SND_OK);
  return true;
}

bool DeviceRegistry::freeCurrent() {
  // Declared outside the locked block so that the device's destructor runs after m_mutex is
  // released.
  std::unique_ptr<Device> gone;
  bool wasNull = false;
  {
    std::lock_guard lock(m_mutex);
    // Unlike current(), a chosen device that has since been closed does not fall back to
    // m_lastOpened: the lookup fails and SND_ERROR_INIT is set.
    const int device = t_current >= 0 ? t_current : m_lastOpened;
    auto it = device >= 0 ? m_open.find(uint32_t(device)) : m_open.end();
    if (it == m_open.end()) {
      setLastError(SND_ERROR_INIT);
      return false;
    }
    gone = std::move(it->second);
    m_open.erase(it);
    // Falls back to the highest number still open, not the one opened before. After opening 2, 5
    // and 3, freeing 3 makes 5 the last opened.
    if (m_lastOpened == device) m_lastOpened = m_open.empty() ? -1 : int(m_open.rbegin()->first);
    wasNull = device == 0;
    // Must be cleared before the device is retired, so that a render starting later cannot pick up
    // the pointer.
    if (wasNull) m_null.store(nullptr, std::memory_order_release);
  }
  // A render clocking the null device may still hold it.
  if (wasNull)
    GraphSync::retire([](void* device) { delete static_cast<Device*>(device); }, gone.release());
  // For the null device `gone` is already empty after release(), so this destroys only a back
  // end's device.
  gone.reset();  // stops what plays on it
  setLastError(SND_OK);
  return true;
}

bool DeviceRegistry::ended(uint32_t device) {
  // init() keeps the mutex while a back end opens its device, so waiting here could take as long
  // as that open.
  std::unique_lock lock(m_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  const auto it = m_open.find(device);
  return it != m_open.end() && it->second->ended();
}

bool DeviceRegistry::setCurrent(uint32_t device) {
  std::lock_guard lock(m_mutex);
  if (!m_open.count(device)) {
    DeviceDescription d;
    // Tells a known but closed device (SND_ERROR_INIT) from a number that no back end has
    // (SND_ERROR_DEVICE).
    setLastError(describeLocked(device, d) ? SND_ERROR_INIT : SND_ERROR_DEVICE);
    return false;
  }
  t_current = int(device);
  setLastError(SND_OK);
  return true;
}

uint32_t DeviceRegistry::current() {
  std::lock_guard lock(m_mutex);
  // A thread whose chosen device was closed falls back to the last opened one; t_current itself is
  // left alone.
  const int device = t_current >= 0 && m_open.count(uint32_t(t_current)) ? t_current : m_lastOpened;
  if (device < 0) {
    setLastError(SND_ERROR_INIT);
    return UINT32_MAX;
  }
  setLastError(SND_OK);
  return uint32_t(device);
}

bool DeviceRegistry::describe(uint32_t device, snd_device_info* info) {
  if (!info) {
    setLastError(SND_ERROR_ILLPARAM);
    return false;
  }
  std::lock_guard lock(m_mutex);
  DeviceDescription d;
  if (!describeLocked(device, d)) {
    setLastError(SND_ERROR_DEVICE);
    return false;
  }
  const bool open = m_open.count(device) > 0;
  // The caller gets raw pointers into this entry. Appending to a deque does not move its existing
  // elements, so they hold until shutdown() clears it; a vector could relocate the strings.
  m_handedOut.push_back(std::move(d));
  const DeviceDescription& kept = m_handedOut.back();
  info->name = kept.name.c_str();
  info->driver = kept.driver.c_str();
  info->id = kept.id.c_str();
  info->flags = (kept.enabled ? SND_DEVICE_ENABLED : 0u) |
                (kept.isDefault ? SND_DEVICE_DEFAULT_FLAG : 0u) | (open ? SND_DEVICE_INIT : 0u);
  setLastError(SND_OK);
  return true;
}

bool DeviceRegistry::currentInfo(snd_info* info) {
  if (!info) {
    setLastError(SND_ERROR_ILLPARAM);
    return false;
  }
  // current() and opened() each lock m_mutex, which is not recursive, so it must not be held here.
  const uint32_t device = current();
  Device* d = device == UINT32_MAX ? nullptr : opened(device);
  if (!d) {
    setLastError(SND_ERROR_INIT);
    return false;
  }
  *info = d->info();
  setLastError(SND_OK);
  return true;
}

bool DeviceRegistry::caps(uint32_t device, snd_device_caps* caps) {
  if (!caps) {
    setLastError(SND_ERROR_ILLPARAM);
    return false;
  }
  std::lock_guard lock(m_mutex);
  bool known = false;
  if (device == 0) {
    *caps = snd_device_caps{0, m_nullChannels, 44100, 0.0};
    known = true;
  } else {
    DeviceBackend* backend = nullptr;
    uint32_t index = 0;
    known = findBackend(device, backend, index) && backend->caps(index, *caps);
  }
  setLastError(known ? SND_OK : SND_ERROR_DEVICE);
  return known;
}

bool DeviceRegistry::setVolume(float volume) {
  const uint32_t device = current();
  Device* d = device == UINT32_MAX ? nullptr : opened(device);
  if (!d) {
    setLastError(SND_ERROR_INIT);
    return false;
  }
  // Written as a negated comparison so that NaN also becomes 0. A volume of 1.5 becomes 1.
  d->setVolume(!(volume > 0.0f) ? 0.0f : volume > 1.0f ? 1.0f : volume);
  setLastError(SND_OK);
  return true;
}

float DeviceRegistry::volume() {
  const uint32_t device = current();
  Device* d = device == UINT32_MAX ? nullptr : opened(device);
  if (!d) {
    setLastError(SND_ERROR_INIT);
    return -1.0f;
  }
  setLastError(SND_OK);
  return d->volume();
}

bool DeviceRegistry::setConfig(uint32_t option, uint32_t value) {
  std::lock_guard lock(m_mutex);
  switch (option) {
    case SND_CONFIG_BUFFER:
      // Out-of-range times are clamped, so 3 is stored as 10 and 9000 as 5000, while a bad null
      // channel count is refused below. A new count affects only null devices opened later.
      m_bufferMs = value < 10 ? 10 : value > 5000 ? 5000 : value;
      break;
    case SND_CONFIG_UPDATEPERIOD:
      m_updatePeriodMs = value > 100 ? 100 : value;
      break;
    case SND_CONFIG_NULL_CHANNELS:
      if (value == 0 || value > GraphChannel::kMaxChannels) {
        setLastError(SND_ERROR_ILLPARAM);
        return false;
      }
      m_nullChannels = value;
      break;
    default:
      setLastError(SND_ERROR_ILLTYPE);
      return false;
  }
  setLastError(SND_OK);
  return true;
}

uint32_t DeviceRegistry::config(uint32_t option) {
  std::lock_guard lock(m_mutex);
  setLastError(SND_OK);
  switch (option) {
    case SND_CONFIG_BUFFER:
      return m_bufferMs;
    case SND_CONFIG_UPDATEPERIOD:
      return m_updatePeriodMs;
    case SND_CONFIG_NULL_CHANNELS:
      return m_nullChannels;
    default:
      setLastError(SND_ERROR_ILLTYPE);
      return UINT32_MAX;
  }
}

Device* DeviceRegistry::opened(uint32_t device) {
  std::lock_guard lock(m_mutex);
  auto it = m_open.find(device);
  return it == m_open.end() ? nullptr : it->second.get();
}

// Also run by the destructor; a repeated call finds the containers empty. The devices are swapped
// out first so that they are destroyed without the lock, after the wait for renders. The back ends
// go before the devices they opened, so a device's destructor must not rely on its back end.
void DeviceRegistry::shutdown() {
  std::map<uint32_t, std::unique_ptr<Device>> gone;
  {
    std::lock_guard lock(m_mutex);
    gone.swap(m_open);
    m_null.store(nullptr, std::memory_order_release);
    m_backends.clear();
    m_lastOpened = -1;
    m_nullChannels = 2;
    m_handedOut.clear();
  }
  // A stalled render may still be inside a device (the null device clocked
  // by a thread that never returned): those are kept until it does.
  if (!GraphSync::synchronize()) {
    // Releasing each pointer leaves `gone` with nulls, so its destruction frees nothing twice.
    // When the wait succeeds, `gone` deletes the devices on return.
    for (auto& [number, device] : gone)
      GraphSync::retire([](void* d) { delete static_cast<Device*>(d); }, device.release());
  }
}

}  // namespace dj::snd::coremodule
