#include "platform/sound/mix/splitsource.h"

#include <algorithm>
#include <cstring>

namespace dj::snd::mixmodule {

SplitSource::SplitSource(const snd_core_api* core, snd_node* node, uint32_t rate)
    : m_core(core),
      m_node(node),
      m_channels(core->nodeChannels(node)),
      m_rate(rate),
      m_capacity(std::max<uint64_t>(uint64_t(rate) * 2, kMaxBlock * 2)),
      m_ring(new float[size_t(m_capacity) * m_channels]),
      m_scratch(new float[size_t(kMaxBlock) * m_channels]) {}

SplitSource::~SplitSource() { m_core->nodeRelease(m_node); }

uint32_t SplitSource::handle() const { return m_core->nodeHandle(m_node); }

void SplitSource::fill(uint64_t target) {
  bool expected = false;
  if (!m_busy.compare_exchange_strong(expected, true, std::memory_order_acquire)) return;
  uint64_t w = m_written.load(std::memory_order_relaxed);
  while (w < target && !m_ended.load(std::memory_order_relaxed)) {
    const auto n = uint32_t(std::min<uint64_t>(kMaxBlock, target - w));
    const uint32_t result = m_core->nodeRender(m_node, m_scratch.get(), n);
    const uint32_t got = result & ~SND_STREAMPROC_END;
    for (uint32_t f = 0; f < got;) {
      const auto at = size_t((w + f) % m_capacity);
      const uint32_t run = uint32_t(std::min<uint64_t>(got - f, m_capacity - at));
      std::memcpy(m_ring.get() + at * m_channels, m_scratch.get() + size_t(f) * m_channels,
                  size_t(run) * m_channels * sizeof(float));
      f += run;
    }
    w += got;
    m_written.store(w, std::memory_order_release);
    if (result & SND_STREAMPROC_END) m_ended.store(true, std::memory_order_release);
    if (got < n) break;
  }
  m_busy.store(false, std::memory_order_release);
}

}  // namespace dj::snd::mixmodule
