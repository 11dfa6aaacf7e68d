/*
 * Has the caller's procedure fill the buffer, then turns its byte count, capped at the buffer,
 * into whole frames plus the end flag.
 */
#include "platform/sound/core/userstream.h"

#include <algorithm>

namespace dj::snd::coremodule {

uint32_t UserStream::produce(float* out, uint32_t frames) {
  const uint32_t bytes = frames * frameBytes();
  const uint32_t result = m_proc(handle(), out, bytes, m_user);
  const uint32_t written = std::min(result & ~SND_STREAMPROC_END, bytes);
  return (written / frameBytes()) | (result & SND_STREAMPROC_END);
}

}  // namespace dj::snd::coremodule
