/*
 * Turns whole-frame float reads from a derived channel into the byte-counted calls of the sound
 * layer, running DSP hooks and syncs along the way. A data call takes the lock, gets frames from
 * readFrames, passes them through the hooks in list order, converts them if the output is not
 * float, and fires the syncs the read passed. Reads, seeks and hook changes share one
 * non-recursive mutex, held while hooks and syncs run, so a callback must not call a locking
 * method of this base on the same channel.
 */
#include "platform/sound/core/channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sound/core/corelog.h"

namespace dj::snd::coremodule {

namespace {
// The low 28 bits of a data request are its byte count, so one call asks for at most 268435455
// bytes.
constexpr uint32_t kLengthMask = 0x0FFFFFFFu;
}

Channel::Channel(uint32_t rate, uint32_t channels, uint32_t flags)
    : m_rate(rate), m_channels(channels), m_flags(flags) {}

uint32_t Channel::sampleBytes() const {
  if (m_flags & SND_SAMPLE_FLOAT) return 4;
  if (m_flags & SND_SAMPLE_8BITS) return 1;
  return 2;
}

bool Channel::info(snd_channel_info* out) {
  if (!out) {
    setLastError(SND_ERROR_ILLPARAM);
    return false;
  }
  out->freq = m_rate;
  out->chans = m_channels;
  out->flags = m_flags;
  out->origres = originalResolution();
  out->filename = fileName();
  setLastError(SND_OK);
  return true;
}

uint32_t Channel::fileTag(const char* key, char* out, uint32_t size) {
  std::lock_guard lock(m_mutex);
  if (out && size > 0) out[0] = 0;
  const char* text = key ? tag(key) : nullptr;
  if (!text) return 0;
  const size_t length = std::strlen(text);
  if (out && size > 0) {
    // One byte is kept for the terminator, while the return value stays the full length: a
    // five-letter text with size 4 copies three letters and returns 5, so a caller can tell it was
    // cut.
    const size_t kept = std::min<size_t>(length, size - 1);
    std::memcpy(out, text, kept);
    out[kept] = 0;
  }
  return uint32_t(length);
}

uint64_t Channel::lengthBytes() {
  std::lock_guard lock(m_mutex);
  const int64_t frames = lengthFrames();
  if (frames < 0) {
    setLastError(SND_ERROR_NOTAVAIL);
    return UINT64_MAX;
  }
  setLastError(SND_OK);
  return uint64_t(frames) * frameBytes();
}

uint64_t Channel::positionBytes() {
  std::lock_guard lock(m_mutex);
  setLastError(SND_OK);
  return uint64_t(positionFrames()) * frameBytes();
}

bool Channel::setPositionBytes(uint64_t bytes) {
  std::lock_guard lock(m_mutex);
  // Rounds down to a whole frame: in 16-bit stereo a frame is 4 bytes, so byte 10 seeks to frame
  // 2. Seeking exactly to the length is accepted.
  const int64_t frame = int64_t(bytes / frameBytes());
  const int64_t length = lengthFrames();
  if (length >= 0 && frame > length) {
    setLastError(SND_ERROR_POSITION);
    return false;
  }
  if (!seekFrames(frame)) return false;
  setLastError(SND_OK);
  return true;
}

int32_t Channel::getData(void* buffer, uint32_t lengthAndFlags) {
  const bool asFloat = (lengthAndFlags & SND_DATA_FLOAT) || (m_flags & SND_SAMPLE_FLOAT);
  const uint32_t outSampleBytes = asFloat ? 4 : sampleBytes();
  const uint32_t bytes = lengthAndFlags & kLengthMask;
  if (!buffer && bytes) {
    setLastError(SND_ERROR_ILLPARAM);
    return -1;
  }
  // A trailing partial frame is dropped, so 10 bytes of 16-bit stereo ask for 2 frames.
  const int64_t wanted = bytes / (outSampleBytes * m_channels);
  std::lock_guard lock(m_mutex);
  const int64_t length = lengthFrames();
  const int64_t before = positionFrames();
  if (length >= 0 && before >= length) {
    setLastError(SND_ERROR_ENDED);
    return -1;
  }
  if (wanted == 0) {
    setLastError(SND_OK);
    return 0;
  }
  // A float caller's buffer is filled and processed in place; other formats go through m_scratch,
  // which only grows, so later reads of the same size or less do not resize it.
  float* floats = nullptr;
  if (asFloat) {
    floats = static_cast<float*>(buffer);
  } else {
    if (m_scratch.size() < size_t(wanted) * m_channels)
      m_scratch.resize(size_t(wanted) * m_channels);
    floats = m_scratch.data();
  }
  const int64_t got = readFrames(floats, wanted);
  if (got < 0) return -1;
  if (got == 0) {
    // Nothing now, though the end is not reached: the source is gone (the
    // kind set the error); the caller may check its file and give up.
    if (length >= 0 && positionFrames() < length) return 0;
    setLastError(SND_ERROR_ENDED);
    return -1;
  }
  // The hooks see float data even when the output is 8 or 16 bits, so their byte count uses 4 per
  // sample: 100 stereo frames are 800 bytes.
  const uint32_t gotBytesFloat = uint32_t(got * m_channels * 4);
  for (const Dsp& dsp : m_dsps) dsp.proc(dsp.id, m_handle, floats, gotBytesFloat, dsp.user);
  if (!asFloat) {
    const size_t samples = size_t(got) * m_channels;
    // Clamped before rounding because full scale does not fit: 1.0 scales to 32768 and is held at
    // 32767, while -1.0 gives exactly -32768.
    if (outSampleBytes == 2) {
      auto* out = static_cast<int16_t*>(buffer);
      for (size_t i = 0; i < samples; ++i)
        out[i] = int16_t(std::lrint(std::clamp(floats[i] * 32768.0f, -32768.0f, 32767.0f)));
    } else {
      // 8-bit samples are unsigned with silence at 128; 1.0 scales to 256 and is held at 255.
      auto* out = static_cast<uint8_t*>(buffer);
      for (size_t i = 0; i < samples; ++i)
        out[i] = uint8_t(std::lrint(std::clamp(floats[i] * 128.0f + 128.0f, 0.0f, 255.0f)));
    }
  }
  fireSyncs(before, positionFrames(), length);
  setLastError(SND_OK);
  return int32_t(got * m_channels * outSampleBytes);
}

// A position sync fires when its frame lies after the start of the read and at or before its end:
// frame 100 fires in a read from 90 to 100, not in the next one from 100 to 110. An end sync needs
// a known length and fires in the read that reaches it.
void Channel::fireSyncs(int64_t before, int64_t after, int64_t length) {
  for (size_t i = 0; i < m_syncs.size(); ++i) {
    const Sync s = m_syncs[i];
    if (s.type == SND_SYNC_POS) {
      if (before < s.frame && s.frame <= after) s.proc(s.id, m_handle, 0, s.user);
    } else if (s.type == SND_SYNC_END) {
      if (length >= 0 && before < length && after >= length) s.proc(s.id, m_handle, 0, s.user);
    }
  }
}

uint64_t Channel::filePosition(uint32_t mode) {
  std::lock_guard lock(m_mutex);
  uint64_t value = UINT64_MAX;
  if (mode == SND_FILEPOS_SIZE)
    value = fileSize();
  else if (mode == SND_FILEPOS_CURRENT)
    value = fileOffset();
  else {
    setLastError(SND_ERROR_ILLPARAM);
    return UINT64_MAX;
  }
  setLastError(value == UINT64_MAX ? SND_ERROR_NOTAVAIL : SND_OK);
  return value;
}

uint32_t Channel::isActive() {
  std::lock_guard lock(m_mutex);
  setLastError(SND_OK);
  const int64_t length = lengthFrames();
  return (length >= 0 && positionFrames() >= length) ? SND_ACTIVE_STOPPED : SND_ACTIVE_PLAYING;
}

bool Channel::getAttribute(uint32_t attrib, float* value) {
  if (!value) {
    setLastError(SND_ERROR_ILLPARAM);
    return false;
  }
  std::lock_guard lock(m_mutex);
  switch (attrib) {
    case SND_ATTRIB_FREQ:
      *value = float(m_rate);
      break;
    case SND_ATTRIB_VOL:
      *value = m_volume;
      break;
    default:
      setLastError(SND_ERROR_ILLTYPE);
      return false;
  }
  setLastError(SND_OK);
  return true;
}

bool Channel::setAttribute(uint32_t attrib, float value) {
  std::lock_guard lock(m_mutex);
  // NaN and infinity are refused so that m_volume stays finite; an attribute other than volume
  // gives SND_ERROR_ILLTYPE whatever its value.
  if (attrib != SND_ATTRIB_VOL || !std::isfinite(value)) {
    setLastError(attrib == SND_ATTRIB_VOL ? SND_ERROR_ILLPARAM : SND_ERROR_ILLTYPE);
    return false;
  }
  m_volume = value;
  setLastError(SND_OK);
  return true;
}

uint32_t Channel::addSync(uint32_t handle, uint32_t type, uint64_t param, snd_sync_proc proc,
                          void* user) {
  const uint32_t kind = type & ~SND_SYNC_MIXTIME;
  if (!proc || (kind != SND_SYNC_POS && kind != SND_SYNC_END)) {
    setLastError(kind == SND_SYNC_POS || kind == SND_SYNC_END ? SND_ERROR_ILLPARAM
                                                              : SND_ERROR_ILLTYPE);
    return 0;
  }
  std::lock_guard lock(m_mutex);
  m_handle = handle;
  // Syncs and DSP hooks take ids from the same counter, so until it wraps a hook's id passed to
  // removeSync matches no sync.
  const uint32_t id = m_nextId++;
  m_syncs.push_back({id, kind, int64_t(param / frameBytes()), proc, user});
  setLastError(SND_OK);
  return id;
}

bool Channel::removeSync(uint32_t sync) {
  std::lock_guard lock(m_mutex);
  auto it =
      std::find_if(m_syncs.begin(), m_syncs.end(), [sync](const Sync& s) { return s.id == sync; });
  if (it == m_syncs.end()) {
    setLastError(SND_ERROR_HANDLE);
    return false;
  }
  m_syncs.erase(it);
  setLastError(SND_OK);
  return true;
}

uint32_t Channel::addDsp(uint32_t handle, snd_dsp_proc proc, void* user, int priority) {
  if (!proc) {
    setLastError(SND_ERROR_ILLPARAM);
    return 0;
  }
  std::lock_guard lock(m_mutex);
  m_handle = handle;
  const uint32_t id = m_nextId++;
  // Higher priority runs first; equal priorities in the order they came.
  auto at = std::find_if(m_dsps.begin(), m_dsps.end(),
                         [priority](const Dsp& d) { return d.priority < priority; });
  m_dsps.insert(at, Dsp{id, proc, user, priority});
  setLastError(SND_OK);
  return id;
}

bool Channel::removeDsp(uint32_t dsp) {
  // Taking the lock waits for a read in progress, so the hook is never
  // called again once this returns.
  std::lock_guard lock(m_mutex);
  auto it = std::find_if(m_dsps.begin(), m_dsps.end(), [dsp](const Dsp& d) { return d.id == dsp; });
  if (it == m_dsps.end()) {
    setLastError(SND_ERROR_HANDLE);
    return false;
  }
  m_dsps.erase(it);
  setLastError(SND_OK);
  return true;
}

bool Channel::play(bool) {
  setLastError(SND_ERROR_DECODE);
  return false;
}

bool Channel::pause() {
  setLastError(SND_ERROR_DECODE);
  return false;
}

bool Channel::stop() {
  setLastError(SND_ERROR_DECODE);
  return false;
}

}  // namespace dj::snd::coremodule
