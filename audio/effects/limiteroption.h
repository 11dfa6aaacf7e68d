#pragma once

#include "platform/realtime/nonblocking.h"

namespace dj::audio {

// The general settings' limiter option, as the mixing thread reads it: the
// limiters (the deck's "PostFiltering" and the outputs' master limiter)
// process only while it is on. EffectConfig keeps it in step with the
// published settings; tests set it directly. On until told otherwise, as
// the setting's default is.
class LimiterOption {
 public:
  static void setEnabled(bool on) noexcept DJ_NONBLOCKING;
  // Lock-free; effects read it once per block.
  static bool isEnabled() noexcept DJ_NONBLOCKING;
};

}  // namespace dj::audio
