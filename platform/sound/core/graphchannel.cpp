/*
 * Runs a generated source through its DSP hooks in blocks and delivers float frames, or converts
 * them for callers that pull data from a decoding channel. Derived classes supply the audio
 * through produce(), and render() adds the hooks, the peak level, the frame count and the ended
 * and stalled flags. Control calls reach renders through atomics and by replacing the whole hook
 * list, with the old list retired through GraphSync. A render therefore has to run inside a render
 * scope, which getData() opens for itself.
 */
#include "platform/sound/core/graphchannel.h"

#include <algorithm>
#include <cmath>

#include "platform/sound/core/corelog.h"
#include "platform/sound/core/graphsync.h"

namespace dj::snd::coremodule {

namespace {
constexpr uint32_t kGraphLengthMask = 0x0FFFFFFFu;

// The result lies in 0 to 32768 and so fits 16 bits, which lets two levels share one word. A peak
// of 0.5 gives 16384.
uint32_t toLevel(float peak) {
  return uint32_t(std::lrint(std::clamp(peak, 0.0f, 1.0f) * 32768.0f));
}
}  // namespace

GraphChannel::GraphChannel(uint32_t rate, uint32_t channels, uint32_t flags)
    : Channel(rate, channels, flags), m_freq(float(rate)), m_hooks(new HookList) {
  // Allocated here so that no allocation is needed while rendering. It holds one block of
  // kMaxBlock frames, which limits each conversion step in getData().
  if (!(flags & SND_SAMPLE_FLOAT)) m_convert.reset(new float[size_t(kMaxBlock) * channels]());
}

// The list is deleted at once, not retired, so no render may still be using the channel by this
// point.
GraphChannel::~GraphChannel() { delete m_hooks.load(); }

// Splits the request into blocks: 5000 frames become 2048, 2048 and 904. The final frames can come
// back together with the end flag; later calls return the flag alone until restart().
uint32_t GraphChannel::render(float* out, uint32_t frames) {
  if (m_ended.load(std::memory_order_acquire)) return SND_STREAMPROC_END;
  const uint32_t chans = channels();
  uint32_t done = 0;
  bool ended = false;
  // Loaded once, so the whole call walks one list even if another is swapped in. The caller's
  // render scope keeps it from being deleted meanwhile.
  HookList* hooks = m_hooks.load(std::memory_order_acquire);
  float peakL = 0.0f, peakR = 0.0f;
  while (done < frames) {
    const uint32_t n = std::min(kMaxBlock, frames - done);
    float* block = out + size_t(done) * chans;
    const uint32_t result = produce(block, n);
    // Capped at n, so a source reporting more than it was asked for cannot push the hooks or the
    // next block past the buffer.
    const uint32_t got = std::min(result & ~SND_STREAMPROC_END, n);
    if (got) {
      for (const auto& hook : hooks->hooks) {
        // A hook removed after this list was loaded is still in it; the flag, shared by old and
        // new lists, stops further calls to it.
        if (hook->removed.load(std::memory_order_acquire)) continue;
        hook->proc(hook->id, handle(), block, got * chans * 4, hook->user);
      }
      const size_t samples = size_t(got) * chans;
      if (chans == 1) {
        for (size_t i = 0; i < samples; ++i) peakL = std::max(peakL, std::fabs(block[i]));
        peakR = peakL;
      } else {
        // Only the first two channels of each frame are measured, after the hooks have changed the
        // block.
        for (size_t i = 0; i < samples; i += chans) {
          peakL = std::max(peakL, std::fabs(block[i]));
          peakR = std::max(peakR, std::fabs(block[i + 1]));
        }
      }
    }
    done += got;
    if (result & SND_STREAMPROC_END) {
      ended = true;
      break;
    }
    if (got < n) break;  // a stall: the caller fills silence
  }
  // Left goes in the low 16 bits and right in the high ones; two full-scale peaks give 0x80008000.
  // A render that produced nothing keeps the previous level.
  if (done) m_level.store(toLevel(peakL) | (toLevel(peakR) << 16), std::memory_order_relaxed);
  m_produced.fetch_add(done, std::memory_order_relaxed);
  m_stalled.store(!ended && done < frames, std::memory_order_relaxed);
  if (ended) m_ended.store(true, std::memory_order_release);
  return done | (ended ? SND_STREAMPROC_END : 0u);
}

// If the source refuses, position and level stay as they are. The ended flag is cleared last, with
// release order, so a render that sees it cleared also sees the reset source.
bool GraphChannel::restart() {
  if (!resetSource()) return false;
  m_produced.store(0);
  m_level.store(0);
  m_ended.store(false, std::memory_order_release);
  return true;
}

uint64_t GraphChannel::lengthBytes() {
  setLastError(SND_ERROR_NOTAVAIL);
  return UINT64_MAX;
}

uint64_t GraphChannel::positionBytes() {
  setLastError(SND_OK);
  return m_produced.load() * frameBytes();
}

bool GraphChannel::setPositionBytes(uint64_t bytes) {
  // A generated channel can only start again.
  if (bytes != 0) {
    setLastError(SND_ERROR_NOTAVAIL);
    return false;
  }
  // restart() sets no error code, so on failure the last error is whatever resetSource() left.
  if (!restart()) return false;
  setLastError(SND_OK);
  return true;
}

int32_t GraphChannel::getData(void* buffer, uint32_t lengthAndFlags) {
  if (!isDecode()) {
    setLastError(SND_ERROR_DECODE);
    return -1;
  }
  // A float channel delivers floats even when the caller did not ask for them, so the integer path
  // below runs only where m_convert was allocated.
  const bool asFloat = (lengthAndFlags & SND_DATA_FLOAT) || (flags() & SND_SAMPLE_FLOAT);
  const uint32_t outSampleBytes = asFloat ? 4 : sampleBytes();
  const uint32_t bytes = lengthAndFlags & kGraphLengthMask;
  if (!buffer && bytes) {
    setLastError(SND_ERROR_ILLPARAM);
    return -1;
  }
  const uint32_t chans = channels();
  // An incomplete frame is dropped: 1003 bytes of 16-bit stereo make 250 frames, or 1000 bytes.
  const uint32_t frames = bytes / (outSampleBytes * chans);
  // Marks this thread as rendering until return, which protects the hook list during render().
  RenderScope scope;
  uint32_t got = 0;
  bool ended = false;
  if (asFloat) {
    const uint32_t r = render(static_cast<float*>(buffer), frames);
    got = r & ~SND_STREAMPROC_END;
    ended = r & SND_STREAMPROC_END;
  } else {
    while (got < frames) {
      const uint32_t n = std::min(kMaxBlock, frames - got);
      const uint32_t r = render(m_convert.get(), n);
      const uint32_t part = r & ~SND_STREAMPROC_END;
      const size_t samples = size_t(part) * chans;
      if (outSampleBytes == 2) {
        auto* o = static_cast<int16_t*>(buffer) + size_t(got) * chans;
        // Scaling by 32768 puts +1.0 one past the range, so it is clamped to 32767, while -1.0
        // gives exactly -32768.
        for (size_t i = 0; i < samples; ++i)
          o[i] = int16_t(std::lrint(std::clamp(m_convert[i] * 32768.0f, -32768.0f, 32767.0f)));
      } else {
        auto* o = static_cast<uint8_t*>(buffer) + size_t(got) * chans;
        // 8-bit samples are unsigned with silence at 128; +1.0 would give 256 and is clamped to
        // 255.
        for (size_t i = 0; i < samples; ++i)
          o[i] = uint8_t(std::lrint(std::clamp(m_convert[i] * 128.0f + 128.0f, 0.0f, 255.0f)));
      }
      got += part;
      ended = r & SND_STREAMPROC_END;
      if (ended || part < n) break;
    }
  }
  // Only an end without frames is an error. The last partial block is returned normally and the
  // next call fails; a request for zero frames succeeds with 0.
  if (got == 0 && ended && frames > 0) {
    setLastError(SND_ERROR_ENDED);
    return -1;
  }
  setLastError(SND_OK);
  return int32_t(got * chans * outSampleBytes);
}

uint32_t GraphChannel::isActive() {
  setLastError(SND_OK);
  if (isDecode()) return m_ended.load() ? SND_ACTIVE_STOPPED : SND_ACTIVE_PLAYING;
  const uint32_t state = m_playState.load();
  // A channel that has ended still has play state PLAYING until someone changes it, and is
  // reported as stalled, as is one that came up short.
  if (state == SND_ACTIVE_PLAYING && (m_ended.load() || m_stalled.load()))
    return SND_ACTIVE_STALLED;
  return state;
}

bool GraphChannel::getAttribute(uint32_t attrib, float* value) {
  if (!value) {
    setLastError(SND_ERROR_ILLPARAM);
    return false;
  }
  switch (attrib) {
    case SND_ATTRIB_FREQ:
      *value = m_freq.load();
      break;
    case SND_ATTRIB_VOL:
      *value = m_volume.load();
      break;
    default:
      setLastError(SND_ERROR_ILLTYPE);
      return false;
  }
  setLastError(SND_OK);
  return true;
}

bool GraphChannel::setAttribute(uint32_t attrib, float value) {
  if (attrib != SND_ATTRIB_VOL && attrib != SND_ATTRIB_FREQ) {
    setLastError(SND_ERROR_ILLTYPE);
    return false;
  }
  // Catches NaN and infinity as well. Volume has no upper limit here, so values above 1 amplify.
  if (!std::isfinite(value) || value < 0.0f || (attrib == SND_ATTRIB_FREQ && value > 1000000.0f)) {
    setLastError(SND_ERROR_ILLPARAM);
    return false;
  }
  if (attrib == SND_ATTRIB_VOL)
    m_volume.store(value);
  else
    m_freq.store(value == 0.0f ? float(rate()) : value);  // 0: the channel's own rate
  setLastError(SND_OK);
  return true;
}

uint32_t GraphChannel::addSync(uint32_t, uint32_t, uint64_t, snd_sync_proc, void*) {
  // Generated channels report through the report queue instead.
  setLastError(SND_ERROR_ILLTYPE);
  return 0;
}

bool GraphChannel::removeSync(uint32_t) {
  // addSync() hands out no handles, so none can be valid.
  setLastError(SND_ERROR_HANDLE);
  return false;
}

// Call with m_control held. The new list must be in place before the old one is retired, otherwise
// a later render could still load the list being deleted.
void GraphChannel::swapHooks(HookList* next) {
  HookList* old = m_hooks.exchange(next, std::memory_order_acq_rel);
  GraphSync::retire([](void* list) { delete static_cast<HookList*>(list); }, old);
}

uint32_t GraphChannel::addDsp(uint32_t, snd_dsp_proc proc, void* user, int priority) {
  if (!proc) {
    setLastError(SND_ERROR_ILLPARAM);
    return 0;
  }
  std::lock_guard lock(m_control);
  auto hook = std::make_shared<Hook>();
  hook->id = m_nextHookId++;
  hook->proc = proc;
  hook->user = user;
  hook->priority = priority;
  // Changes go into a copy because renders may be walking the current list. The Hook objects
  // themselves are shared between both.
  auto* next = new HookList(*m_hooks.load());
  // Higher priority runs first; equal priorities in the order they came.
  auto at =
      std::find_if(next->hooks.begin(), next->hooks.end(),
                   [priority](const std::shared_ptr<Hook>& h) { return h->priority < priority; });
  // With priorities 5, 3, 3, a new 4 goes in before the first 3, and a new 3 goes to the end.
  next->hooks.insert(at, hook);
  const uint32_t id = hook->id;
  swapHooks(next);
  setLastError(SND_OK);
  return id;
}

bool GraphChannel::removeDsp(uint32_t dsp) {
  std::lock_guard lock(m_control);
  auto* next = new HookList(*m_hooks.load());
  auto it = std::find_if(next->hooks.begin(), next->hooks.end(),
                         [dsp](const std::shared_ptr<Hook>& h) { return h->id == dsp; });
  if (it == next->hooks.end()) {
    // This copy was never published, so it can be deleted without waiting for renders.
    delete next;
    setLastError(SND_ERROR_HANDLE);
    return false;
  }
  // A render already walking the old list skips it; swapHooks waits for
  // every render that might be inside it.
  (*it)->removed.store(true, std::memory_order_release);
  // Erases from the copy only; the old list still holds the Hook, which lives until that list is
  // deleted.
  next->hooks.erase(it);
  swapHooks(next);
  setLastError(SND_OK);
  return true;
}

}  // namespace dj::snd::coremodule
