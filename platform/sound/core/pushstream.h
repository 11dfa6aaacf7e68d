#pragma once

#include <atomic>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/core/graphchannel.h"
#include "platform/sound/core/pushqueue.h"

namespace dj::snd::coremodule {

// A stream whose frames another thread queues (streamPutData).
class PushStream final : public GraphChannel {
 public:
  PushStream(uint32_t rate, uint32_t channels, uint32_t flags);

  // Producer thread; returns the bytes queued, UINT32_MAX on failure.
  uint32_t put(const void* buffer, uint32_t lengthAndFlags);

 protected:
  uint32_t produce(float* out, uint32_t frames) DJ_NONBLOCKING override;
  bool resetSource() override;

 private:
  PushQueue m_queue;
  std::atomic<bool> m_endQueued{false};
};

}  // namespace dj::snd::coremodule
