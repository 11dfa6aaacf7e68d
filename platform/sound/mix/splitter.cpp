#include "platform/sound/mix/splitter.h"

#include <algorithm>

namespace dj::snd::mixmodule {

Splitter::Splitter(std::shared_ptr<SplitSource> source, std::vector<int> channelMap)
    : m_source(std::move(source)), m_map(std::move(channelMap)), m_readAt(m_source->written()) {}

uint32_t Splitter::render(float* out, uint32_t frames) {
  SplitSource& src = *m_source;
  uint64_t at = m_readAt.load(std::memory_order_relaxed);
  if (src.written() < at + frames) src.fill(at + frames);
  const uint64_t written = src.written();
  // A reader left more than the ring behind skips to the oldest frame kept.
  if (written > at + src.capacity()) at = written - src.capacity();
  const auto n = uint32_t(std::min<uint64_t>(frames, written - at));
  const auto chans = uint32_t(m_map.size());
  for (uint32_t f = 0; f < n; ++f) {
    const float* in = src.frameAt(at + f);
    float* o = out + size_t(f) * chans;
    for (uint32_t c = 0; c < chans; ++c) o[c] = in[m_map[c]];
  }
  at += n;
  m_readAt.store(at, std::memory_order_relaxed);
  const bool ended = n < frames && src.ended() && at >= src.written();
  return n | (ended ? SND_STREAMPROC_END : 0u);
}

}  // namespace dj::snd::mixmodule
