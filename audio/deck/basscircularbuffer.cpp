#include "audio/deck/basscircularbuffer.h"

#include <QDebug>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio/records/basserror.h"
#include "platform/sound/soundapi.h"
#include "platform/system/fatalsignals.h"
#include "platform/system/threadscheduling.h"

namespace dj::audio {

namespace {

// How often the decoder looks for requests. The mixing thread's requests
// are atomics only: waking a thread is a system call, which an audio
// thread never makes; so the decoder looks often (a look is two loads).
constexpr std::chrono::milliseconds kDecoderPoll{2};
// How soon a block that could not be decoded is tried again unasked.
constexpr std::chrono::milliseconds kRetry{50};
constexpr int64_t B = BassCircularBuffer::kBlockFrames;

// Spreads `frames` mono samples at the front of `buffer` over both channels,
// in place, from the back so nothing is overwritten before it is read.
void widenMono(float* buffer, int64_t frames) {
  for (int64_t i = frames - 1; i >= 0; --i) {
    const float v = buffer[i];
    buffer[2 * i] = v;
    buffer[2 * i + 1] = v;
  }
}

void reportLayerError(int line) {
  logBassError(QStringLiteral("basscircularbuffer.cpp"),
               QStringLiteral("dj::audio::BassCircularBuffer::run"), line);
}

// Waits, on the decoder's or the engine's thread, until no read copies from
// what `readers` counts. Reads are short copies, so this is a few yields.
void waitForReaders(const std::atomic<int>& readers) {
  while (readers.load() != 0) std::this_thread::yield();
}

}  // namespace

const uint32_t BassCircularBuffer::kOpenFlags = SND_UNICODE | SND_STREAM_DECODE |
                                                SND_STREAM_PRESCAN | SND_SAMPLE_FLOAT |
                                                SND_SAMPLE_SOFTWARE;  // 0x80220110

BassCircularBuffer::BassCircularBuffer(const QString& path, QObject* parent)
    : QThread(parent), m_path(path) {
  const QByteArray name = path.toUtf8();
  const uint32_t handle = dj::snd::core().streamCreateFile(name.constData(), 0, 0, kOpenFlags);
  if (!handle) {
    m_errorText = dj::snd::core().errorGetCode() == SND_ERROR_TIMEOUT
                      ? QStringLiteral("The file took too long to open.")
                      : QStringLiteral("Unsupported file format.");
    m_stop = true;
    return;
  }
  snd_channel_info info{};
  dj::snd::core().channelGetInfo(handle, &info);
  const uint64_t bytesPerSample = (info.flags & SND_SAMPLE_8BITS)   ? 1
                                  : (info.flags & SND_SAMPLE_FLOAT) ? 4
                                                                    : 2;
  const uint64_t length = dj::snd::core().channelGetLength(handle, SND_POS_BYTE);
  if (info.chans < 1 || info.chans > 2 || length == UINT64_MAX) {
    m_errorText = info.chans > 2 ? QStringLiteral("Channels number not supported.")
                                 : QStringLiteral("Unsupported file format.");
    dj::snd::core().streamFree(handle);
    m_stop = true;
    return;
  }
  m_handle = handle;
  m_sampleRate = int(info.freq);
  m_channels = int(info.chans);
  m_totalFrames = int64_t(length / (bytesPerSample * info.chans));
  for (Slot& slot : m_slots) slot.frames = std::make_unique<float[]>(kBlockFrames * 2);
  m_requests = 1;  // the window at the start
  platform::startAs(this, platform::ThreadRole::Decoder);
}

BassCircularBuffer::~BassCircularBuffer() {
  m_stop = true;
  // Waits even when the thread already ended (it may have seen the stop
  // between the store above and any check of ours): the mark orders all it
  // wrote before the members go.
  m_wake.give();
  wait();
  m_exit.await(*this);
  if (m_handle) dj::snd::core().streamFree(m_handle);
}

// ---- the reader's side -------------------------------------------------------

int64_t BassCircularBuffer::read(float* destination, int64_t frames) {
  if (!m_handle || m_stop.load(std::memory_order_relaxed) || !destination || frames <= 0) return 0;
  int64_t position = m_readPosition.load(std::memory_order_acquire);
  if (position < 0 || position >= m_totalFrames) return 0;
  frames = std::min(frames, kBlockFrames);

  // The loop start, when the decoder holds it; else the window.
  int64_t count = readPrefetch(destination, position, frames);
  const bool fromPrefetch = count > 0;
  while (!fromPrefetch && count < frames) {
    const int64_t at = position + count;
    if (at >= m_totalFrames) break;
    Slot* slot = enterBlock(at / B);
    if (!slot) break;
    const int64_t n = std::min({frames - count, (at / B + 1) * B - at, m_totalFrames - at});
    std::memcpy(destination + count * 2, slot->frames.get() + (at % B) * 2,
                size_t(n) * 2 * sizeof(float));
    slot->readers.fetch_sub(1, std::memory_order_release);
    count += n;
  }
  if (count == 0) {
    request();
    return 0;
  }
  // A seek that came in meanwhile wins; what was copied is then stale.
  if (!m_readPosition.compare_exchange_strong(position, position + count,
                                              std::memory_order_acq_rel))
    return 0;

  // The decoder moves the window once the reading reaches either edge of it,
  // and fills what a short read missed.
  const int64_t next = position + count;
  const int64_t window = m_windowStart.load(std::memory_order_acquire) / B;
  const int64_t block = std::min(next, std::max<int64_t>(m_totalFrames - 1, 0)) / B;
  const bool atBack = block <= window && window > 0;
  const bool atFront =
      block >= window + kBlockCount - 1 && (window + kBlockCount) * B < m_totalFrames;
  if (atBack || atFront || (count < frames && !fromPrefetch && next < m_totalFrames)) request();
  return count;
}

int64_t BassCircularBuffer::readPrefetch(float* destination, int64_t position, int64_t frames) {
  m_prefetchReaders.fetch_add(1);
  const int64_t held = m_prefetchHeld.load();
  const int64_t start = m_prefetchStart.load();
  int64_t count = 0;
  if (held > 0 && position >= start && position < start + held) {
    count = std::min({frames, start + held - position, m_totalFrames - position});
    std::memcpy(destination, m_prefetch.data() + (position - start) * 2,
                size_t(count) * 2 * sizeof(float));
  }
  m_prefetchReaders.fetch_sub(1, std::memory_order_release);
  return std::max<int64_t>(count, 0);
}

// The slot holding `number`, marked as being read; null when no slot holds
// it decoded. The mark comes before the second look: a decoder withdrawing
// the slot either sees the mark and waits, or has withdrawn it before the
// second look, which then fails.
BassCircularBuffer::Slot* BassCircularBuffer::enterBlock(int64_t number) {
  for (Slot& slot : m_slots) {
    if (slot.number.load(std::memory_order_relaxed) != number) continue;
    slot.readers.fetch_add(1);
    if (slot.number.load() == number) return &slot;
    slot.readers.fetch_sub(1, std::memory_order_release);
  }
  return nullptr;
}

bool BassCircularBuffer::seek(int64_t frame) {
  if (!m_handle || m_stop.load(std::memory_order_relaxed)) return false;
  if (frame < 0 || frame > m_totalFrames) return false;
  m_seekTarget.store(frame, std::memory_order_relaxed);
  m_readPosition.store(frame, std::memory_order_release);
  m_seeks.fetch_add(1, std::memory_order_release);
  request();
  return true;
}

// Tells the decoder there is work; it sees it at its next look.
void BassCircularBuffer::request() { m_requests.fetch_add(1, std::memory_order_release); }

bool BassCircularBuffer::isSettled() const {
  if (!m_handle) return true;
  const uint64_t requests = m_requests.load(std::memory_order_acquire);
  return m_handled.load(std::memory_order_acquire) == requests &&
         m_windowDone.load(std::memory_order_acquire) &&
         m_prefetchDone.load(std::memory_order_acquire);
}

// ---- loop start ------------------------------------------------------------------

void BassCircularBuffer::setPrefetchSize(int frames) {
  {
    std::lock_guard lock(m_prefetchMutex);
    m_prefetchHeld.store(0);
    waitForReaders(m_prefetchReaders);
    m_prefetch.assign(size_t(std::max(frames, 0)) * 2, 0.0f);
    m_prefetch.shrink_to_fit();
    m_prefetchValid = false;
    m_prefetchDone.store(m_prefetch.empty(), std::memory_order_release);
  }
  request();
  m_wake.give();
}

void BassCircularBuffer::setPrefetchStart(int64_t frame) {
  {
    std::lock_guard lock(m_prefetchMutex);
    if (frame == m_prefetchWanted) return;
    m_prefetchWanted = frame;
    m_prefetchValid = false;
    m_prefetchDone.store(m_prefetch.empty(), std::memory_order_release);
  }
  request();
  m_wake.give();
}

// ---- the decoder -------------------------------------------------------------------

void BassCircularBuffer::run() {
  platform::add_signal_stack();
  while (!m_stop.load()) {
    const uint64_t requests = m_requests.load(std::memory_order_acquire);
    followReader();
    decodePrefetch();
    const bool complete = decodeBlocks();
    m_windowDone.store(complete && windowDecoded(), std::memory_order_release);
    m_handled.store(requests, std::memory_order_release);
    // Sleeps until the engine thread wakes it or the next look.
    const auto idleSince = std::chrono::steady_clock::now();
    while (!m_stop.load() && m_requests.load(std::memory_order_acquire) == requests) {
      if (!complete && std::chrono::steady_clock::now() - idleSince >= kRetry) break;
      m_wake.waitFor(kDecoderPoll);
    }
  }
  m_exit.mark();
}

// Moves the window after the reader: a seek keeps the blocks it shares with
// the old window (the position lands in its second block, or its first after
// a move back) or starts afresh; reading into the first or the last block
// moves it by one.
void BassCircularBuffer::followReader() {
  int64_t window = m_windowStart.load(std::memory_order_relaxed) / B;
  const auto forward = [&] {
    if ((window + kBlockCount) * B < m_totalFrames) ++window;
  };
  const auto backward = [&] {
    if (window > 0) --window;
  };
  const uint64_t seeks = m_seeks.load(std::memory_order_acquire);
  if (seeks != m_seeksSeen) {
    m_seeksSeen = seeks;
    const int64_t distance = m_seekTarget.load(std::memory_order_relaxed) / B - window;
    if (distance > -kBlockCount && distance < kBlockCount) {
      for (int64_t i = 1; i < distance; ++i) forward();
      for (int64_t i = distance; i < 0; ++i) backward();
    } else {
      window = m_seekTarget.load(std::memory_order_relaxed) / B;
    }
  }
  const int64_t position = m_readPosition.load(std::memory_order_acquire);
  const int64_t block = std::min(position, std::max<int64_t>(m_totalFrames - 1, 0)) / B;
  if (block < window || block >= window + kBlockCount) window = block;
  if (block == window) backward();
  if (block == window + kBlockCount - 1) forward();
  m_windowStart.store(window * B, std::memory_order_release);
}

bool BassCircularBuffer::wanted(int64_t number) const {
  const int64_t window = m_windowStart.load(std::memory_order_relaxed) / B;
  return number >= window && number < window + kBlockCount && number * B < m_totalFrames;
}

BassCircularBuffer::Slot* BassCircularBuffer::slotFor(int64_t number) {
  for (Slot& slot : m_slots)
    if (slot.number.load(std::memory_order_relaxed) == number) return &slot;
  return nullptr;
}

bool BassCircularBuffer::windowDecoded() const {
  const int64_t window = m_windowStart.load(std::memory_order_relaxed) / B;
  for (int64_t n = window; n < window + kBlockCount; ++n) {
    if (!wanted(n)) continue;
    bool held = false;
    for (const Slot& slot : m_slots) held = held || slot.number.load() == n;
    if (!held) return false;
  }
  return true;
}

// Takes a slot out of the readers' sight; returns once no read copies from it.
void BassCircularBuffer::withdraw(Slot& slot) {
  slot.number.store(-1);
  waitForReaders(slot.readers);
}

void BassCircularBuffer::decodePrefetch() {
  std::lock_guard lock(m_prefetchMutex);
  if (m_prefetch.empty() || m_prefetchValid) {
    m_prefetchDone.store(true, std::memory_order_release);
    return;
  }
  const int64_t start = m_prefetchWanted;
  const int64_t capacity = int64_t(m_prefetch.size() / 2);
  const int64_t frames = std::clamp<int64_t>(m_totalFrames - start, 0, capacity);
  m_prefetchHeld.store(0);
  waitForReaders(m_prefetchReaders);
  if (start >= 0 && frames > 0) {
    bool readFailed = false;
    if (decodeRange(start, frames, m_prefetch.data(), &readFailed)) {
      m_prefetchStart.store(start, std::memory_order_relaxed);
      m_prefetchHeld.store(frames);
    } else if (readFailed) {
      reportLayerError(130);
    } else if (m_decoderFrame < 0) {
      qDebug() << "Decoder could not read the loop start at frame" << start;
    }
  }
  // Held, or not to be had: either way the decoder does not try again until
  // the loop start or the size changes.
  m_prefetchValid = true;
  m_prefetchDone.store(true, std::memory_order_release);
}

// Decodes the window's missing blocks, the reader's own block first, then
// those ahead of it, then those behind. False when a new request cut it
// short or a block could not be decoded (tried again next round).
bool BassCircularBuffer::decodeBlocks() {
  const uint64_t requests = m_requests.load(std::memory_order_acquire);
  const int64_t window = m_windowStart.load(std::memory_order_relaxed) / B;
  const int64_t position = std::clamp<int64_t>(m_readPosition.load(std::memory_order_acquire) / B,
                                               window, window + kBlockCount - 1);
  std::array<int64_t, kBlockCount> order;
  int count = 0;
  for (int64_t n = position; n < window + kBlockCount; ++n) order[size_t(count++)] = n;
  for (int64_t n = position - 1; n >= window; --n) order[size_t(count++)] = n;

  bool complete = true;
  for (int i = 0; i < count && !m_stop.load(); ++i) {
    if (m_requests.load(std::memory_order_acquire) != requests) return false;
    const int64_t number = order[size_t(i)];
    if (!wanted(number) || slotFor(number)) continue;
    // A slot holding nothing the window wants; there is always one.
    Slot* slot = nullptr;
    for (Slot& s : m_slots) {
      const int64_t held = s.number.load(std::memory_order_relaxed);
      if (held < 0 || !wanted(held)) {
        slot = &s;
        break;
      }
    }
    if (!slot) return false;
    withdraw(*slot);
    bool readFailed = false;
    const int64_t first = number * B;
    const int64_t frames = std::min(kBlockFrames, m_totalFrames - first);
    const bool decoded = decodeRange(first, frames, slot->frames.get(), &readFailed);
    if (readFailed) reportLayerError(197);
    if (!decoded) {
      reportIfFileGone();
      complete = false;
      continue;
    }
    slot->number.store(number, std::memory_order_release);
  }
  return complete;
}

bool BassCircularBuffer::decodeRange(int64_t first, int64_t frames, float* out, bool* readFailed) {
  const snd_core_api& core = dj::snd::core();
  if (m_decoderFrame != first) {
    if (!core.channelSetPosition(m_handle, uint64_t(first) * m_channels * 4, SND_POS_BYTE)) {
      // Never read on from an unknown place: the data would land in the
      // wrong block.
      m_decoderFrame = -1;
      return false;
    }
    m_decoderFrame = first;
  }
  // Decoded at the front of `out` in the file's own layout, widened after.
  float* samples = out;
  int64_t done = 0;
  while (done < frames) {
    const uint64_t bytes = uint64_t(std::min(frames - done, kBlockFrames)) * m_channels * 4;
    const int32_t got = core.channelGetData(m_handle, samples + done * m_channels,
                                            uint32_t(bytes) | SND_DATA_FLOAT);
    if (got <= 0) {
      *readFailed = got < 0;
      m_decoderFrame = -1;
      return false;
    }
    done += got / (m_channels * 4);
    m_decoderFrame = first + done;
  }
  if (m_channels == 1) widenMono(out, frames);
  return true;
}

void BassCircularBuffer::reportIfFileGone() {
  if (m_fileErrorSent || QFileInfo::exists(m_path)) return;
  m_fileErrorSent = true;
  emit sendFileError(QStringLiteral("File %1 could not be read").arg(m_path));
}

}  // namespace dj::audio
