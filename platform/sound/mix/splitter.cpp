#include "platform/sound/mix/splitter.h"

#include <algorithm>

namespace dj::snd::mixmodule {

Splitter::Splitter(std::shared_ptr<SplitSource> source, std::vector<int> channelMap)
    : m_source(std::move(source)),
      m_map(std::move(channelMap)),
      m_readAt(m_source->written()),
      m_last(m_map.size(), 0.0f) {}

namespace {

// Frames over which a splitter that moves its position blends from where
// it was into where it goes.
constexpr uint32_t kRealignFade = 128;

}  // namespace

uint32_t Splitter::render(float* out, uint32_t frames) {
  SplitSource& src = *m_source;
  const uint64_t at = m_resetAsked.exchange(false, std::memory_order_acquire)
                          ? src.written()
                          : m_readAt.load(std::memory_order_relaxed);
  const uint64_t largest = src.noteBlock(frames);
  const bool gaveUp = src.written() < at + frames && !src.fill(at + frames, frames);
  const uint64_t written = src.written();
  const uint64_t capacity = src.capacity();

  // Where this block starts. Splitters on devices with their own clocks
  // drift apart; the one left behind holds back the newest frames of the
  // others' blocks and no more: past twice the largest block it skips
  // ahead, at most one block at a time (farther only when it was left
  // behind by far, as a paused splitter is), fading across.
  uint64_t from = at;
  const uint64_t behind = written > at + frames ? written - at - frames : 0;
  if (behind > 2 * largest) {
    uint64_t skip = behind - largest;
    if (behind + frames < capacity / 2) skip = std::min<uint64_t>(skip, frames);
    from = at + skip;
  }
  // Lapped: the oldest frame kept that no render now under way can be
  // overwriting.
  if (written + kMaxBlock > from + capacity) from = written + kMaxBlock - capacity;
  uint32_t n = uint32_t(std::min<uint64_t>(frames, written - std::min(written, from)));
  if (n < frames && gaveUp && written >= frames) {
    // Another device's render did not end in time: play the newest whole
    // block again (going back at most the frames missing) rather than
    // silence.
    from = written - frames;
    n = frames;
  }

  const auto chans = uint32_t(m_map.size());
  for (uint32_t f = 0; f < n; ++f) {
    const float* in = src.frameAt(from + f);
    float* o = out + size_t(f) * chans;
    for (uint32_t c = 0; c < chans; ++c) o[c] = in[m_map[c]];
  }
  if (from != at) {
    // Blend out of the frames the old position would have played where the
    // ring holds them, else out of the last frame handed out.
    src.countRealign();
    const uint32_t fade = std::min(n, kRealignFade);
    for (uint32_t f = 0; f < fade; ++f) {
      const uint64_t old = at + f;
      const bool kept = old < written && old + capacity > written + kMaxBlock;
      const float g = float(f + 1) / float(fade + 1);
      const float* in = kept ? src.frameAt(old) : nullptr;
      float* o = out + size_t(f) * chans;
      for (uint32_t c = 0; c < chans; ++c)
        o[c] = o[c] * g + (kept ? in[m_map[c]] : m_last[c]) * (1.0f - g);
    }
  }
  if (n > 0)
    for (uint32_t c = 0; c < chans; ++c) m_last[c] = out[size_t(n - 1) * chans + c];
  m_readAt.store(from + n, std::memory_order_relaxed);
  const bool ended = n < frames && src.ended() && from + n >= src.written();
  return n | (ended ? SND_STREAMPROC_END : 0u);
}

}  // namespace dj::snd::mixmodule
