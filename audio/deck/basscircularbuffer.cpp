#include "audio/deck/basscircularbuffer.h"

#include <QDebug>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "audio/engine/basserror.h"
#include "platform/sound/soundapi.h"

namespace dj::audio {

namespace {

constexpr uint32_t kOpenFlags = SND_UNICODE | SND_STREAM_DECODE | SND_STREAM_PRESCAN |
                                SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;  // 0x80220110
constexpr std::chrono::milliseconds kDecoderIdle{50};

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

}  // namespace

BassCircularBuffer::BassCircularBuffer(const QString& path, QObject* parent)
    : QThread(parent), m_path(path) {
  const QByteArray name = path.toUtf8();
  const uint32_t handle = dj::snd::core().streamCreateFile(name.constData(), 0, 0, kOpenFlags);
  if (!handle) {
    m_errorText = QStringLiteral("Unsupported file format.");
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
  for (Block& block : m_blocks) block.frames = std::make_unique<float[]>(kBlockFrames * 2);
  m_spare = std::make_unique<float[]>(kBlockFrames * 2);
  m_windowStart = 0;
  m_readPosition = 0;
  start(QThread::HighestPriority);
}

BassCircularBuffer::~BassCircularBuffer() {
  m_stop = true;
  if (isRunning()) {
    wakeDecoder();
    {
      // A reader waiting for a block gives up now.
      std::lock_guard lock(m_windowMutex);
    }
    m_blockFilled.notify_all();
    wait();
  }
  // The decoder's last act is to pass through both mutexes, so everything
  // it wrote is visible here before the buffers go.
  std::lock_guard window(m_windowMutex);
  std::lock_guard prefetch(m_prefetchMutex);
  if (m_handle) dj::snd::core().streamFree(m_handle);
}

// ---- the reader's side -------------------------------------------------------

int64_t BassCircularBuffer::read(float* destination, int64_t frames, bool wait) {
  if (!m_handle || m_stop.load(std::memory_order_relaxed) || !destination || frames <= 0) return 0;

  // The loop start, when the decoder holds it.
  {
    std::unique_lock lock(m_prefetchMutex, std::try_to_lock);
    int64_t position = m_readPosition.load(std::memory_order_acquire);
    if (lock.owns_lock() && m_prefetchValid && position >= m_prefetchStart &&
        position < m_prefetchStart + m_prefetchHeld) {
      const int64_t count =
          std::min({frames, m_prefetchStart + m_prefetchHeld - position, m_totalFrames - position});
      if (count <= 0) return 0;
      std::memcpy(destination, m_prefetch.data() + (position - m_prefetchStart) * 2,
                  size_t(count) * 2 * sizeof(float));
      // A seek that came in meanwhile wins; what was copied is then stale.
      return m_readPosition.compare_exchange_strong(position, position + count) ? count : 0;
    }
  }

  std::unique_lock lock(m_windowMutex, std::defer_lock);
  if (wait)
    lock.lock();
  else if (!lock.try_lock())
    return 0;

  const auto deadline = std::chrono::steady_clock::now() + kReadWaitLimit;
  for (;;) {
    const int64_t position = m_readPosition.load(std::memory_order_relaxed);
    int64_t count = std::min({frames, kBlockFrames, m_totalFrames - position});
    if (position < 0 || count <= 0) return 0;
    if (position < m_windowStart || position >= m_windowStart + kBlockCount * kBlockFrames) {
      // Only a foreign position change gets here; restart the window there.
      placeWindowAt(position);
      nudgeDecoder();
      return 0;
    }
    const int first = int((position - m_windowStart) / kBlockFrames);
    int last = int((position - m_windowStart + count - 1) / kBlockFrames);
    if (last >= kBlockCount) {
      last = kBlockCount - 1;
      count = m_windowStart + kBlockCount * kBlockFrames - position;
    }

    if (!blocksReady(first, last)) {
      nudgeDecoder();
      const bool timedOut = !wait || m_stop.load(std::memory_order_relaxed) ||
                            std::chrono::steady_clock::now() >= deadline;
      if (!timedOut) {
        m_blockFilled.wait_until(lock, deadline);
        continue;  // the window may have moved meanwhile
      }
      if (!wait || m_blocks[size_t(first)].needsData) return 0;
      // Waited long enough: hand out what the first block holds.
      last = first;
      count = m_windowStart + (first + 1) * kBlockFrames - position;
    }

    copyFromWindow(destination, position, count);
    if (first == 0 && m_windowStart != 0) moveWindowBackward();
    if (last == kBlockCount - 1) moveWindowForward();
    m_readPosition.store(position + count, std::memory_order_release);
    return count;
  }
}

bool BassCircularBuffer::blocksReady(int first, int last) const {
  return !m_blocks[size_t(first)].needsData && !m_blocks[size_t(last)].needsData;
}

int64_t BassCircularBuffer::copyFromWindow(float* destination, int64_t position,
                                           int64_t frames) const {
  int64_t done = 0;
  while (done < frames) {
    const int64_t offset = position + done - m_windowStart;
    const Block& block = m_blocks[size_t(offset / kBlockFrames)];
    const int64_t inBlock = offset % kBlockFrames;
    const int64_t n = std::min(frames - done, kBlockFrames - inBlock);
    std::memcpy(destination + done * 2, block.frames.get() + inBlock * 2,
                size_t(n) * 2 * sizeof(float));
    done += n;
  }
  return done;
}

bool BassCircularBuffer::seek(int64_t frame) {
  if (!m_handle || m_stop.load(std::memory_order_relaxed)) return false;
  if (frame < 0 || frame > m_totalFrames) return false;
  {
    std::lock_guard lock(m_windowMutex);
    m_readPosition.store(frame, std::memory_order_release);
    const int64_t distance = frame / kBlockFrames - m_windowStart / kBlockFrames;
    if (distance > -kBlockCount && distance < kBlockCount) {
      // Near: the position lands in block 1 (block 0 after a backward move)
      // and the blocks the old and new windows share stay decoded.
      for (int64_t i = 1; i < distance; ++i) moveWindowForward();
      for (int64_t i = distance; i < 0; ++i) moveWindowBackward();
    } else {
      placeWindowAt(frame);
    }
  }
  wakeDecoder();
  return true;
}

void BassCircularBuffer::moveWindowForward() {
  if (m_windowStart + kBlockCount * kBlockFrames >= m_totalFrames) return;
  std::rotate(m_blocks.begin(), m_blocks.begin() + 1, m_blocks.end());
  m_blocks.back().needsData = true;
  m_windowStart += kBlockFrames;
}

void BassCircularBuffer::moveWindowBackward() {
  if (m_windowStart == 0) return;
  std::rotate(m_blocks.rbegin(), m_blocks.rbegin() + 1, m_blocks.rend());
  m_blocks.front().needsData = true;
  m_windowStart -= kBlockFrames;
}

void BassCircularBuffer::placeWindowAt(int64_t frame) {
  for (Block& block : m_blocks) block.needsData = true;
  m_windowStart = frame / kBlockFrames * kBlockFrames;
}

bool BassCircularBuffer::isSettled() {
  if (!m_handle) return true;
  {
    std::lock_guard lock(m_windowMutex);
    for (const Block& block : m_blocks) {
      if (block.needsData) return false;
    }
  }
  std::lock_guard lock(m_prefetchMutex);
  return m_prefetch.empty() || m_prefetchValid;
}

// ---- loop start ------------------------------------------------------------------

void BassCircularBuffer::setPrefetchSize(int frames) {
  {
    std::lock_guard lock(m_prefetchMutex);
    m_prefetch.assign(size_t(std::max(frames, 0)) * 2, 0.0f);
    m_prefetch.shrink_to_fit();
    m_prefetchValid = false;
    m_prefetchHeld = 0;
  }
  wakeDecoder();
}

void BassCircularBuffer::setPrefetchStart(int64_t frame) {
  {
    std::lock_guard lock(m_prefetchMutex);
    if (frame == m_prefetchStart) return;
    m_prefetchStart = frame;
    m_prefetchValid = false;
    m_prefetchHeld = 0;
  }
  wakeDecoder();
}

// ---- the decoder -------------------------------------------------------------------

void BassCircularBuffer::run() {
  while (!m_stop.load()) {
    decodePrefetch();
    decodeBlocks();
    std::unique_lock lock(m_wakeMutex);
    m_wake.wait_for(lock, kDecoderIdle, [this] { return m_wakePending.load() || m_stop.load(); });
    m_wakePending = false;
  }
  // Hand everything written here over to the destructor's thread.
  std::lock_guard window(m_windowMutex);
  std::lock_guard prefetch(m_prefetchMutex);
}

void BassCircularBuffer::decodePrefetch() {
  std::lock_guard lock(m_prefetchMutex);
  if (m_prefetch.empty() || m_prefetchValid) return;
  const int64_t capacity = int64_t(m_prefetch.size() / 2);
  const int64_t frames = std::clamp<int64_t>(m_totalFrames - m_prefetchStart, 0, capacity);
  m_prefetchHeld = 0;
  if (m_prefetchStart >= 0 && frames > 0) {
    if (m_decoderFrame != m_prefetchStart &&
        !dj::snd::core().channelSetPosition(m_handle, uint64_t(m_prefetchStart) * m_channels * 4,
                                            SND_POS_BYTE)) {
      qDebug() << "BASS_ChannelSetPosition falied at" << m_prefetchStart * m_channels * 4;
      m_decoderFrame = -1;
    } else {
      bool readFailed = false;
      m_decoderFrame = m_prefetchStart;
      if (decodeRange(m_prefetchStart, frames, m_prefetch.data(), &readFailed))
        m_prefetchHeld = frames;
      else if (readFailed)
        reportLayerError(130);
    }
  }
  // Held, or not to be had: either way the decoder does not try again until
  // the loop start or the size changes.
  m_prefetchValid = true;
}

void BassCircularBuffer::decodeBlocks() {
  std::unique_lock lock(m_windowMutex);
  std::array<int64_t, kBlockCount> failed;  // track blocks that failed this round
  int failures = 0;
  while (!m_stop.load() && failures < kBlockCount) {
    // The first slot, in window order, that needs data and was not tried.
    int slot = -1;
    for (int i = 0; i < kBlockCount && slot < 0; ++i) {
      const int64_t number = m_windowStart / kBlockFrames + i;
      if (m_blocks[size_t(i)].needsData &&
          std::find(failed.begin(), failed.begin() + failures, number) == failed.begin() + failures)
        slot = i;
    }
    if (slot < 0) break;
    const int64_t number = m_windowStart / kBlockFrames + slot;
    const int64_t first = number * kBlockFrames;
    if (first >= m_totalFrames) {
      // Past the end of the track: nothing to decode, nothing to read.
      m_blocks[size_t(slot)].needsData = false;
      m_blocks[size_t(slot)].number = number;
      continue;
    }
    lock.unlock();
    bool readFailed = false;
    const int64_t frames = std::min(kBlockFrames, m_totalFrames - first);
    const bool decoded = decodeRange(first, frames, m_spare.get(), &readFailed);
    if (readFailed) reportLayerError(197);
    if (!decoded) reportIfFileGone();
    lock.lock();
    if (!decoded) {
      failed[size_t(failures++)] = number;
      continue;  // tried again in the next round
    }
    // The window may have moved meanwhile: the block goes wherever it now
    // sits, if it is still wanted there.
    const int64_t now = number - m_windowStart / kBlockFrames;
    if (now >= 0 && now < kBlockCount && m_blocks[size_t(now)].needsData) {
      Block& block = m_blocks[size_t(now)];
      std::swap(block.frames, m_spare);
      block.number = number;
      block.needsData = false;
      m_blockFilled.notify_all();
    }
  }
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

// ---- waking the decoder ------------------------------------------------------------

void BassCircularBuffer::wakeDecoder() {
  {
    std::lock_guard lock(m_wakeMutex);
    m_wakePending = true;
  }
  m_wake.notify_one();
}

void BassCircularBuffer::nudgeDecoder() {
  // Never blocks: when the decoder holds its mutex right now it is awake or
  // about to test the flag, and at worst it sleeps out its idle time.
  m_wakePending = true;
  if (m_wakeMutex.try_lock()) m_wakeMutex.unlock();
  m_wake.notify_one();
}

}  // namespace dj::audio
