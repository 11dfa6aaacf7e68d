#pragma once

#include <atomic>
#include <memory>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/core/device.h"

namespace dj::snd::coremodule {

// Device 0: no sound, and a clock that moves only when told to. Each
// advance renders exactly the frames asked for, so what plays on it is
// frame-exact and the same on every run.
class NullDevice final : public Device {
 public:
  NullDevice(uint32_t rate, uint32_t channels, uint32_t initFlags);

  // The caller's thread acts as the device's audio thread; `out` may be null.
  void advance(float* out, uint32_t frames) DJ_NONBLOCKING;
  uint64_t framesRendered() const { return m_frames.load(); }

 private:
  std::unique_ptr<float[]> m_discard;
  std::atomic<uint64_t> m_frames{0};
};

}  // namespace dj::snd::coremodule
