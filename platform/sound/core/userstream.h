#pragma once

#include "platform/realtime/nonblocking.h"
#include "platform/sound/core/graphchannel.h"

namespace dj::snd::coremodule {

// A stream whose frames a procedure of the caller writes on demand.
class UserStream final : public GraphChannel {
 public:
  UserStream(uint32_t rate, uint32_t channels, uint32_t flags, snd_stream_proc proc, void* user)
      : GraphChannel(rate, channels, flags), m_proc(proc), m_user(user) {}

 protected:
  uint32_t produce(float* out, uint32_t frames) DJ_NONBLOCKING override;

 private:
  const snd_stream_proc m_proc;
  void* const m_user;
};

}  // namespace dj::snd::coremodule
