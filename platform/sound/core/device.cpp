/*
 * Mixes the channels playing on one output device into the buffers its audio thread asks for. The
 * control side never edits a published list: under m_control it builds a new one and swaps the
 * pointer, while render() reads the list it loaded without a lock. Replaced lists go to
 * GraphSync::retire, and the RenderScope in render() keeps the one in use from being deleted too
 * early.
 */
#include "platform/sound/core/device.h"

#include <algorithm>
#include <cstring>

#include "platform/sound/core/graphsync.h"

namespace dj::snd::coremodule {

Device::Device(uint32_t rate, uint32_t channels, uint32_t initFlags)
    : m_rate(rate),
      m_channels(channels),
      m_initFlags(initFlags),
      m_playing(new PlayList),
      m_scratch(new float[size_t(GraphChannel::kMaxBlock) * GraphChannel::kMaxChannels]()) {}

Device::~Device() {
  removeAll();
  // removeAll() has retired the previous list, so what is left is the fresh empty one.
  delete m_playing.load();
}

snd_info Device::info() const {
  snd_info i{};
  i.initflags = m_initFlags;
  i.speakers = m_channels;
  i.freq = m_rate;
  return i;
}

void Device::swapList(PlayList* next) {
  PlayList* old = m_playing.exchange(next, std::memory_order_acq_rel);
  GraphSync::retire([](void* list) { delete static_cast<PlayList*>(list); }, old);
}

void Device::play(const std::shared_ptr<GraphChannel>& channel) {
  std::lock_guard lock(m_control);
  const PlayList* now = m_playing.load();
  // Already listed, as after a pause: a second entry would mix the channel twice.
  if (std::find(now->channels.begin(), now->channels.end(), channel) != now->channels.end()) return;
  auto* next = new PlayList(*now);
  next->channels.push_back(channel);
  swapList(next);
}

void Device::remove(GraphChannel* channel) {
  std::lock_guard lock(m_control);
  const PlayList* now = m_playing.load();
  auto* next = new PlayList;
  for (const auto& c : now->channels)
    if (c.get() != channel) next->channels.push_back(c);
  swapList(next);
}

void Device::removeAll() {
  std::lock_guard lock(m_control);
  for (const auto& c : m_playing.load()->channels) c->setPlayState(SND_ACTIVE_STOPPED);
  swapList(new PlayList);
}

void Device::render(float* out, uint32_t frames) {
  RenderScope scope;
  const PlayList* list = m_playing.load(std::memory_order_acquire);
  const uint32_t dc = m_channels;
  std::memset(out, 0, size_t(frames) * dc * sizeof(float));
  float* scratch = m_scratch.get();
  for (const auto& channel : list->channels) {
    if (channel->playState() != SND_ACTIVE_PLAYING) continue;
    const uint32_t cc = channel->channels();
    for (uint32_t done = 0; done < frames;) {
      const uint32_t n = std::min(GraphChannel::kMaxBlock, frames - done);
      // The end flag shares the word with the frame count and must be masked off before it is used
      // as one.
      const uint32_t got = channel->render(scratch, n) & ~SND_STREAMPROC_END;
      const float volume = channel->volume();
      float* o = out + size_t(done) * dc;
      for (uint32_t f = 0; f < got; ++f) {
        const float* in = scratch + size_t(f) * cc;
        float* frame = o + size_t(f) * dc;
        if (cc == 1) {
          for (uint32_t d = 0; d < dc; ++d) frame[d] += in[0] * volume;
        } else {
          // Channels the device lacks are dropped: of four on a stereo device, the first two are
          // heard.
          for (uint32_t c = 0; c < cc && c < dc; ++c) frame[c] += in[c] * volume;
        }
      }
      if (got < n) break;  // stalled or ended: the rest stays silent
      done += n;
    }
  }
  const float master = volume();
  // At full volume the extra pass over the buffer is skipped.
  if (master != 1.0f)
    for (size_t i = 0, n = size_t(frames) * dc; i < n; ++i) out[i] *= master;
}

}  // namespace dj::snd::coremodule
