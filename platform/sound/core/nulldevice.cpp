/*
 * Renders on the calling thread, into the caller's buffer or, without one, into a scratch buffer
 * piece by piece, and adds the frames to a running count.
 */
#include "platform/sound/core/nulldevice.h"

#include <algorithm>

namespace dj::snd::coremodule {

NullDevice::NullDevice(uint32_t rate, uint32_t channels, uint32_t initFlags)
    : Device(rate, channels, initFlags),
      m_discard(new float[size_t(GraphChannel::kMaxBlock) * channels]()) {}

void NullDevice::advance(float* out, uint32_t frames) {
  if (out) {
    render(out, frames);
  } else {
    for (uint32_t done = 0; done < frames;) {
      // The scratch buffer holds kMaxBlock frames, so a longer advance is split.
      const uint32_t n = std::min(GraphChannel::kMaxBlock, frames - done);
      render(m_discard.get(), n);
      done += n;
    }
  }
  m_frames.fetch_add(frames);
}

}  // namespace dj::snd::coremodule
