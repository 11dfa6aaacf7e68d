/*
 * Keeps the opened recording devices and works out which one the calling thread means. init() adds
 * a device to m_open and holds one use of the host for it until freeCurrent() or shutdown()
 * removes it. start() opens a capture on the current device and keeps only a weak reference, so
 * the caller's pointer decides how long the channel lives. m_mutex guards the map, m_lastOpened
 * and the handed-out names.
 */
#include "platform/sound/core/recordregistry.h"

#include <cmath>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/core/corelog.h"

namespace dj::snd::coremodule {

namespace {
// May name a device that another thread has closed since, so it is checked against m_open before
// use.
thread_local int t_current DJ_AUDIO_THREAD_LOCAL = -1;
}

// Needs m_mutex held, and the pointer is good only until its entry is erased. A thread whose own
// choice is not open falls back to m_lastOpened: with 2 chosen but closed and 0 opened last, it
// gets device 0.
RecordRegistry::Opened* RecordRegistry::currentLocked() {
  const int device = t_current >= 0 && m_open.count(uint32_t(t_current)) ? t_current : m_lastOpened;
  auto it = device >= 0 ? m_open.find(uint32_t(device)) : m_open.end();
  return it == m_open.end() ? nullptr : &it->second;
}

bool RecordRegistry::init(int device) {
  // An open device holds the list from before it is read (see relist).
  m_host.beginUse();
  const auto inputs = m_host.inputs();
  std::lock_guard lock(m_mutex);
  if (device == SND_DEVICE_DEFAULT) {
    for (size_t i = 0; i < inputs.size(); ++i)
      if (inputs[i].defaultInput || device < 0) device = int(i);
  }
  if (device < 0 || size_t(device) >= inputs.size()) {
    m_host.endUse();
    setLastError(SND_ERROR_DEVICE);
    return false;
  }
  // Set before the check below, so init() on a device that is already open fails but still makes
  // it this thread's current one.
  t_current = device;
  if (m_open.count(uint32_t(device))) {
    m_host.endUse();
    setLastError(SND_ERROR_ALREADY);
    return false;
  }
  // The use begun at the top is not ended on this path: it now belongs to the entry. The gain
  // starts at 1, which leaves the input as it is.
  m_open.emplace(uint32_t(device),
                 Opened{inputs[size_t(device)], std::make_shared<std::atomic<float>>(1.0f), {}});
  m_lastOpened = device;
  setLastError(SND_OK);
  return true;
}

bool RecordRegistry::freeCurrent() {
  std::vector<std::shared_ptr<RecordChannel>> running;
  {
    std::lock_guard lock(m_mutex);
    Opened* opened = currentLocked();
    if (!opened) {
      setLastError(SND_ERROR_INIT);
      return false;
    }
    for (auto& weak : opened->recordings)
      if (auto r = weak.lock()) running.push_back(std::move(r));
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
      if (&it->second == opened) {
        const int number = int(it->first);
        m_open.erase(it);
        // The fallback moves to the highest number still open, not to the one opened before: after
        // opening 3, 1 and 2, freeing 2 gives 3.
        if (m_lastOpened == number)
          m_lastOpened = m_open.empty() ? -1 : int(m_open.rbegin()->first);
        break;
      }
    }
  }
  // The strong references taken under the lock let the captures stop without m_mutex held. The
  // host's use ends only after them, so no stream found here outlasts it.
  for (auto& r : running) r->stop();
  m_host.endUse();
  setLastError(SND_OK);
  return true;
}

bool RecordRegistry::setCurrent(uint32_t device) {
  const auto inputs = m_host.inputs();
  std::lock_guard lock(m_mutex);
  if (!m_open.count(device)) {
    // A device that is listed but not opened gives the INIT error; a number past the list gives
    // the DEVICE error.
    setLastError(device < inputs.size() ? SND_ERROR_INIT : SND_ERROR_DEVICE);
    return false;
  }
  t_current = int(device);
  setLastError(SND_OK);
  return true;
}

uint32_t RecordRegistry::current() {
  std::lock_guard lock(m_mutex);
  const int device = t_current >= 0 && m_open.count(uint32_t(t_current)) ? t_current : m_lastOpened;
  setLastError(device < 0 ? SND_ERROR_INIT : SND_OK);
  return device < 0 ? UINT32_MAX : uint32_t(device);
}

bool RecordRegistry::describe(uint32_t device, snd_device_info* info) {
  if (!info) {
    setLastError(SND_ERROR_ILLPARAM);
    return false;
  }
  const auto inputs = m_host.inputs();
  std::lock_guard lock(m_mutex);
  if (device >= inputs.size()) {
    setLastError(SND_ERROR_DEVICE);
    return false;
  }
  // The caller gets raw pointers into this copy. Adding to the end of a deque moves no element, so
  // earlier pointers hold until shutdown() clears it; a vector could move its strings.
  m_handedOut.push_back(inputs[device]);
  const AlsaDevice& kept = m_handedOut.back();
  info->name = kept.name.c_str();
  info->driver = "alsa";
  info->id = kept.id.c_str();
  info->flags = SND_DEVICE_ENABLED | (kept.defaultInput ? SND_DEVICE_DEFAULT_FLAG : 0u) |
                (m_open.count(device) ? SND_DEVICE_INIT : 0u);
  setLastError(SND_OK);
  return true;
}

bool RecordRegistry::caps(uint32_t device, snd_device_caps* caps) {
  const auto inputs = m_host.inputs();
  if (!caps || device >= inputs.size()) {
    setLastError(caps ? SND_ERROR_DEVICE : SND_ERROR_ILLPARAM);
    return false;
  }
  const AlsaDevice& d = inputs[device];
  *caps = snd_device_caps{d.inputs, d.outputs, uint32_t(std::lround(d.defaultRate)),
                          d.inputLatency * 1000.0};
  setLastError(SND_OK);
  return true;
}

bool RecordRegistry::currentInfo(snd_record_info* info) {
  if (!info) {
    setLastError(SND_ERROR_ILLPARAM);
    return false;
  }
  std::lock_guard lock(m_mutex);
  const Opened* opened = currentLocked();
  if (!opened) {
    setLastError(SND_ERROR_INIT);
    return false;
  }
  info->flags = 0;
  // The channel count goes in the top byte: 2 inputs give 0x02000000.
  info->formats = opened->device.inputs << 24;
  info->inputs = 0;
  info->freq = uint32_t(std::lround(opened->device.defaultRate));
  setLastError(SND_OK);
  return true;
}

std::shared_ptr<RecordChannel> RecordRegistry::start(uint32_t freq, uint32_t chans, uint32_t flags,
                                                     snd_record_proc proc, void* user) {
  std::lock_guard lock(m_mutex);
  Opened* opened = currentLocked();
  if (!opened) {
    setLastError(SND_ERROR_INIT);
    return nullptr;
  }
  // Opened under the lock, so the device cannot be freed before its capture is listed. The channel
  // shares the gain, which lets setInput() reach captures already running. On null, the error
  // open() set is left standing.
  auto channel = RecordChannel::open(opened->device, freq, chans, flags, proc, user, opened->gain);
  if (channel) opened->recordings.push_back(channel);
  return channel;
}

// Only -1 is accepted as the input, standing for the device as a whole; volume may be null.
int RecordRegistry::input(int input, float* volume) {
  std::lock_guard lock(m_mutex);
  const Opened* opened = currentLocked();
  if (!opened) {
    setLastError(SND_ERROR_INIT);
    return -1;
  }
  if (input != -1) {
    setLastError(SND_ERROR_ILLPARAM);
    return -1;
  }
  if (volume) *volume = opened->gain->load();
  setLastError(SND_OK);
  return 0;
}

// Volumes above 1 are stored as 1. A NaN fails the comparison too, so it changes nothing and the
// call still succeeds.
bool RecordRegistry::setInput(int input, float volume) {
  std::lock_guard lock(m_mutex);
  Opened* opened = currentLocked();
  if (!opened) {
    setLastError(SND_ERROR_INIT);
    return false;
  }
  if (input != -1) {
    setLastError(SND_ERROR_ILLPARAM);
    return false;
  }
  // A negative volume leaves it as it is.
  if (volume >= 0.0f) opened->gain->store(volume > 1.0f ? 1.0f : volume);
  setLastError(SND_OK);
  return true;
}

void RecordRegistry::shutdown() {
  std::vector<std::shared_ptr<RecordChannel>> running;
  size_t uses = 0;
  {
    std::lock_guard lock(m_mutex);
    for (auto& [number, opened] : m_open)
      for (auto& weak : opened.recordings)
        if (auto r = weak.lock()) running.push_back(std::move(r));
    // Each open device holds one use of the host, so three open devices need three endUse() calls
    // after the map is cleared.
    uses = m_open.size();
    m_open.clear();
    m_handedOut.clear();
    m_lastOpened = -1;
  }
  for (auto& r : running) r->stop();
  for (; uses > 0; --uses) m_host.endUse();
}

}  // namespace dj::snd::coremodule
