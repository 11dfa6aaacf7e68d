#include "platform/sound/mix/mixerinput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/realtime/fences.h"

namespace dj::snd::mixmodule {

MixerInput::MixerInput(const snd_core_api* core, snd_node* node, uint32_t handle,
                       uint32_t mixerRate, uint32_t mixerChannels, uint32_t flags)
    : m_core(core),
      m_node(node),
      m_handle(handle),
      m_mixerRate(mixerRate),
      m_mixerChannels(mixerChannels),
      m_channels(core->nodeChannels(node)),
      m_flags(flags),
      m_pause((flags & SND_MIXER_CHAN_PAUSE) ? 3u : 0u),
      m_matrix(new std::atomic<float>[size_t(mixerChannels) * m_channels]),
      m_gains(new float[size_t(mixerChannels) * m_channels]()),
      m_reading(new float[size_t(mixerChannels) * m_channels]()),
      m_block(new float[size_t(kMaxBlock) * m_channels]()),
      m_in(new float[size_t(kMaxBlock + 8) * m_channels]()),
      m_inCapacity(kMaxBlock + 8) {
  // Without a matrix: channel to channel, a mono input to every channel.
  for (uint32_t o = 0; o < mixerChannels; ++o) {
    for (uint32_t i = 0; i < m_channels; ++i) {
      const float gain = m_channels == 1 || o == i ? 1.0f : 0.0f;
      m_matrix[size_t(o) * m_channels + i].store(gain);
      m_gains[size_t(o) * m_channels + i] = gain;
    }
  }
}

MixerInput::~MixerInput() { m_core->nodeRelease(m_node); }

void MixerInput::setPaused(bool paused) {
  const uint64_t sequence = m_core->graphStageBegin();
  const uint64_t v = m_pause.load();
  const bool effective = (v >> 2) <= sequence - 1 ? (v & 2u) : (v & 1u);
  m_pause.store((sequence << 2) | (paused ? 2u : 0u) | (effective ? 1u : 0u),
                std::memory_order_release);
  m_core->graphStageEnd();
  m_flags = paused ? (m_flags | SND_MIXER_CHAN_PAUSE) : (m_flags & ~SND_MIXER_CHAN_PAUSE);
}

bool MixerInput::pausedAt(uint64_t sequence) const {
  const uint64_t v = m_pause.load(std::memory_order_acquire);
  return (v >> 2) <= sequence ? (v & 2u) : (v & 1u);
}

bool MixerInput::setMatrix(const float* matrix) {
  for (size_t i = 0; i < size_t(m_mixerChannels) * m_channels; ++i) {
    if (!std::isfinite(matrix[i])) return false;
  }
  // Writers are serialised by the module's lock.
  const uint32_t version = m_matrixVersion.load(std::memory_order_relaxed);
  m_matrixVersion.store(version + 1, std::memory_order_relaxed);
  dj::rt::releaseFence();
  for (size_t i = 0; i < size_t(m_mixerChannels) * m_channels; ++i)
    m_matrix[i].store(matrix[i], std::memory_order_relaxed);
  m_matrixVersion.store(version + 2, std::memory_order_release);
  return true;
}

void MixerInput::readMatrix() {
  const uint32_t version = m_matrixVersion.load(std::memory_order_acquire);
  // Being written: the previous matrix for one more block.
  if (version == m_gainsVersion || (version & 1u)) return;
  const size_t n = size_t(m_mixerChannels) * m_channels;
  for (size_t i = 0; i < n; ++i) m_reading[i] = m_matrix[i].load(std::memory_order_relaxed);
  dj::rt::acquireFence();
  if (m_matrixVersion.load(std::memory_order_relaxed) != version) return;
  m_gains.swap(m_reading);
  m_gainsVersion = version;
}

uint32_t MixerInput::pull(uint32_t frames) {
  const double step = double(m_core->nodeRate(m_node)) / double(m_mixerRate);
  if (!m_resampling && step == 1.0) {
    const uint32_t got = m_core->nodeRender(m_node, m_block.get(), frames) & ~SND_STREAMPROC_END;
    std::fill(m_block.get() + size_t(got) * m_channels, m_block.get() + size_t(frames) * m_channels,
              0.0f);
    return got;
  }
  if (!m_resampling) {
    // One silent frame of history, so the first output is the first input frame.
    m_resampling = true;
    std::fill_n(m_in.get(), m_channels, 0.0f);
    m_inFrames = 1;
    m_inPos = 1.0;
    m_silentFrom = 0;
  }
  return pullResampled(frames, std::clamp(step, 1.0 / 64.0, 64.0));
}

bool MixerInput::pullIdle(uint32_t frames, double step) {
  const auto base = uint32_t(m_inPos);
  const uint32_t keepFrom = std::min(base > 0 ? base - 1 : 0, m_inFrames);
  if (m_sourceLive || m_silentFrom > keepFrom) return false;
  // The frames this call reads: up to its last frame and the two after it.
  const double lastPos = m_inPos + double(frames - 1) * step;
  const uint32_t end = uint32_t(std::ceil(lastPos)) + 3 - keepFrom;
  const uint32_t kept = m_inFrames - keepFrom;
  if (end > m_inCapacity || end > kept + kMaxBlock) return false;
  dropInputBefore(keepFrom);  // all that is kept is silence
  // The source woke: the interpolation reads what it gave.
  if (end > m_inFrames && renderInto(end - m_inFrames)) return false;
  for (uint32_t f = 0; f < frames; ++f) m_inPos += step;
  return true;
}

void MixerInput::dropInputBefore(uint32_t frame) {
  const uint32_t chans = m_channels;
  float* in = m_in.get();
  std::memmove(in, in + size_t(frame) * chans, size_t(m_inFrames - frame) * chans * sizeof(float));
  m_inFrames -= frame;
  m_inPos -= frame;
  m_silentFrom -= std::min(m_silentFrom, frame);
}

bool MixerInput::renderInto(uint32_t want) {
  const uint32_t chans = m_channels;
  float* dst = m_in.get() + size_t(m_inFrames) * chans;
  const uint32_t got = m_core->nodeRender(m_node, dst, want) & ~SND_STREAMPROC_END;
  // A stall or the end is silence, so time runs on.
  std::fill(dst + size_t(got) * chans, dst + size_t(want) * chans, 0.0f);
  m_sourceLive = got > 0;
  if (got > 0 || m_silentFrom > m_inFrames) m_silentFrom = m_inFrames + got;
  m_inFrames += want;
  return got > 0;
}

// Four-point cubic (Catmull-Rom) interpolation over the input frames.
uint32_t MixerInput::pullResampled(uint32_t frames, double step) {
  // A source with nothing to give (a sequencer's voice between its hits)
  // costs one render a block, not the interpolation of its silence.
  if (pullIdle(frames, step)) return 0;
  const uint32_t chans = m_channels;
  float* in = m_in.get();
  float* out = m_block.get();
  bool heard = false;  // a tap read a frame the source gave
  for (uint32_t f = 0; f < frames; ++f) {
    auto base = uint32_t(m_inPos);
    while (base + 2 >= m_inFrames) {
      // Keep one frame before `base`, pull more behind.
      const uint32_t keepFrom = std::min(base > 0 ? base - 1 : 0, m_inFrames);
      dropInputBefore(keepFrom);
      base -= keepFrom;
      // Only what the rest of this call reads (its last frame and the two
      // after it): a source pulled further ahead would do many calls' work
      // in one call and none in the next: with a costly source (a
      // time-stretcher) that is a burst that overruns the device's period.
      const double lastPos = m_inPos + double(frames - f - 1) * step;
      const auto need = uint32_t(std::ceil(lastPos)) + 3 - m_inFrames;
      renderInto(std::min({need, m_inCapacity - m_inFrames, kMaxBlock}));
    }
    const float t = float(m_inPos - base);
    const uint32_t first = base - (base > 0 ? 1 : 0);
    heard = heard || first < m_silentFrom;
    const float* p0 = in + size_t(first) * chans;
    const float* p1 = in + size_t(base) * chans;
    const float* p2 = p1 + chans;
    const float* p3 = p2 + chans;
    for (uint32_t c = 0; c < chans; ++c) {
      const float a = p0[c], b = p1[c], d = p2[c], e = p3[c];
      out[size_t(f) * chans + c] =
          b + 0.5f * t *
                  (d - a + t * (2.0f * a - 5.0f * b + 4.0f * d - e + t * (3.0f * (b - d) + e - a)));
    }
    m_inPos += step;
  }
  // The last of a sound that ended or stalled in this call is mixed with
  // the silence after it.
  return heard ? frames : 0;
}

bool MixerInput::mixInto(float* out, uint32_t frames, uint64_t sequence) {
  if (m_removed.load(std::memory_order_acquire) || pausedAt(sequence)) return false;
  if (pull(frames) == 0) return false;
  const float volume = m_core->nodeVolume(m_node);
  const uint32_t chans = m_channels;
  const uint32_t mc = m_mixerChannels;
  const float* in = m_block.get();
  readMatrix();
  // A read torn by a write in the middle is tried again next block; the
  // mix uses the last whole one.
  float gains[kMaxChannels * 4];
  if (size_t(mc) * chans <= sizeof gains / sizeof gains[0]) {
    for (size_t i = 0; i < size_t(mc) * chans; ++i) gains[i] = m_gains[i] * volume;
    for (uint32_t f = 0; f < frames; ++f) {
      const float* s = in + size_t(f) * chans;
      float* o = out + size_t(f) * mc;
      for (uint32_t oc = 0; oc < mc; ++oc) {
        float sum = 0.0f;
        const float* g = gains + size_t(oc) * chans;
        for (uint32_t ic = 0; ic < chans; ++ic) sum += g[ic] * s[ic];
        o[oc] += sum;
      }
    }
  } else {
    for (uint32_t f = 0; f < frames; ++f) {
      const float* s = in + size_t(f) * chans;
      float* o = out + size_t(f) * mc;
      for (uint32_t oc = 0; oc < mc; ++oc) {
        float sum = 0.0f;
        for (uint32_t ic = 0; ic < chans; ++ic) sum += m_gains[size_t(oc) * chans + ic] * s[ic];
        o[oc] += sum * volume;
      }
    }
  }
  return true;
}

}  // namespace dj::snd::mixmodule
