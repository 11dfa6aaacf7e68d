#include "platform/sound/core/pushstream.h"

#include "platform/sound/core/corelog.h"

namespace dj::snd::coremodule {

namespace {
// A second of audio: the usual producers (inputs every few milliseconds)
// keep far less queued, and a stalled reader cannot make it grow.
size_t capacityFloats(uint32_t rate, uint32_t channels) { return size_t(rate) * channels; }
}  // namespace

PushStream::PushStream(uint32_t rate, uint32_t channels, uint32_t flags)
    : GraphChannel(rate, channels, flags), m_queue(capacityFloats(rate, channels), channels) {}

uint32_t PushStream::put(const void* buffer, uint32_t lengthAndFlags) {
  const uint32_t bytes = lengthAndFlags & ~SND_STREAMPROC_END;
  if ((bytes && !buffer) || bytes % frameBytes() != 0) {
    setLastError(SND_ERROR_ILLPARAM);
    return UINT32_MAX;
  }
  if (m_endQueued.load()) {
    setLastError(SND_ERROR_ENDED);
    return UINT32_MAX;
  }
  if (bytes && !m_queue.write(static_cast<const float*>(buffer), bytes / 4)) {
    // A second of data waits already: the block is dropped whole.
    setLastError(SND_ERROR_MEM);
    return UINT32_MAX;
  }
  if (lengthAndFlags & SND_STREAMPROC_END) m_endQueued.store(true, std::memory_order_release);
  setLastError(SND_OK);
  const uint64_t queued = m_queue.queued() * 4;
  return queued >= UINT32_MAX ? UINT32_MAX - 1 : uint32_t(queued);
}

uint32_t PushStream::produce(float* out, uint32_t frames) {
  // Read the end mark first: data queued before it is then surely visible.
  const bool endQueued = m_endQueued.load(std::memory_order_acquire);
  const size_t got = m_queue.read(out, size_t(frames) * channels()) / channels();
  const bool ended = endQueued && got < frames && m_queue.queued() == 0;
  return uint32_t(got) | (ended ? SND_STREAMPROC_END : 0u);
}

bool PushStream::resetSource() {
  m_queue.discard();
  m_endQueued.store(false);
  return true;
}

}  // namespace dj::snd::coremodule
