/*
 * Reads a track through a decode-only stream in 10 ms windows and turns each into a left peak, a
 * right peak and a colour. scan() works through byte ranges: a range closes at its own end, at the
 * file's end or at a seek, and finishRange() records it and picks the next until none is left. The
 * sync callbacks and the deck's slots only set atomic flags, which the loop looks at between two
 * windows. recolour() needs the roughness and the peaks a complete scan leaves behind.
 */
#include "audio/deck/bassdetectpeaksthread.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>

#include "app/logger.h"
#include "platform/sound/soundapi.h"
#include "platform/system/fatalsignals.h"

namespace dj::audio {

namespace {

// Decode only, pre-scanned for an exact length, float samples.
constexpr quint32 kScanFlags =
    SND_UNICODE | SND_STREAM_DECODE | SND_STREAM_PRESCAN | SND_SAMPLE_FLOAT;
constexpr float kWindowSecondsF = 0.01f;
constexpr int kWindowsPerPause = 10;

}  // namespace

BassDetectPeaksThread::BassDetectPeaksThread(const QString& path, int deck,
                                             const AUDIOLength& waveform)
    : m_path(path), m_deck(deck), m_waveform(waveform) {}

BassDetectPeaksThread::~BassDetectPeaksThread() { stopAndWait(); }

int BassDetectPeaksThread::windowCount(double seconds) {
  // Written as a negated comparison so that NaN gives 0 as well. The added 1 counts the started
  // last window: 0.005 s gives 1 window, 1 s gives int(100.000002 + 1) = 101.
  if (!(seconds > 0.0)) return 0;
  return int(seconds / kWindowSeconds + 1.0);
}

void BassDetectPeaksThread::seek_recieved(double seconds) {
  // The position is stored before the flag, so that a scan that sees the flag reads this position
  // or a newer one. Several seeks within one window collapse into the last.
  m_seekSeconds.store(seconds);
  m_seekRequested.store(true);
}

void BassDetectPeaksThread::stop_thread_recieved() { m_stop.store(true); }

void BassDetectPeaksThread::stopAndWait() {
  m_stop.store(true);
  wait();
  // The thread has ended: the next start begins afresh.
  m_stop.store(false);
  // Runs after wait(), when the scan no longer uses the array. A complete scan keeps its
  // roughness, because the next run re-colours from it.
  if (!isCompleted()) {
    m_roughness.clear();
    m_roughness.shrink_to_fit();
  }
}

bool BassDetectPeaksThread::isCompleted() const {
  QMutexLocker lock(&m_mutex);
  return m_completed;
}

void BassDetectPeaksThread::run() {
  platform::add_signal_stack();
  if (isCompleted())
    recolour();
  else
    scan();
  m_stop.store(false);
}

void BassDetectPeaksThread::onRangeEnd(quint32, quint32, quint32, void* user) {
  static_cast<BassDetectPeaksThread*>(user)->m_rangeEnded.store(true);
}

void BassDetectPeaksThread::onFileEnd(quint32, quint32, quint32, void* user) {
  static_cast<BassDetectPeaksThread*>(user)->m_fileEnded.store(true);
}

void BassDetectPeaksThread::scan() {
  const snd_core_api& snd = dj::snd::core();
  m_table = waveformColorTable();
  m_ranges.clear();
  m_chunk.count = 0;
  m_highestIndex = 0;
  m_rangeEnded.store(false);
  m_fileEnded.store(false);
  m_total = 0;
  m_fileLength = 0;
  m_rate = 0;
  m_channels = 0;
  m_frameBytes = 0;
  m_framesPerWindow = 0;

  m_stream = snd.streamCreateFile(m_path.toUtf8().constData(), 0, 0, kScanFlags);
  snd_channel_info info{};
  if (m_stream && snd.channelGetInfo(m_stream, &info) && info.freq > 0 && info.chans > 0) {
    m_rate = info.freq;
    m_channels = info.chans;
    m_frameBytes = info.chans * sizeof(float);
    // A window's frames, in single precision as the window count: 441 at
    // 44.1 kHz. At least one, so that every read moves on.
    m_framesPerWindow = std::max(1, int(float(m_rate) * kWindowSecondsF));
    const quint64 length = snd.channelGetLength(m_stream, SND_POS_BYTE);
    // A length that cannot be told leaves m_fileLength at 0; then no window is read and the
    // receivers get just the start and the done signal.
    if (length != UINT64_MAX) m_fileLength = qint64(length);
    m_total = windowCount(snd.channelBytes2Seconds(m_stream, quint64(m_fileLength)));
    m_endSync = snd.channelSetSync(m_stream, SND_SYNC_END, 0, &onFileEnd, this);
  } else {
    closeStream();
  }
  m_writable = std::min(m_total, m_waveform.count);
  m_roughness.assign(size_t(m_total), 0.0f);
  m_buffer.assign(size_t(m_framesPerWindow) * std::max(m_channels, 1u), 0.0f);
  m_chunk.total = m_total;
  m_chunk.lastIndex = 0;

  m_request = 0;
  m_current = {0, m_fileLength};
  m_everythingScanned = false;
  bool running = m_stream && m_fileLength > 0 && startRange();
  emit peak_detected(AUDIO_WAVEFORM_START, m_deck, QVariant(m_total));

  int windowsDone = 0;
  while (running && !m_stop.load()) {
    if (!scanWindow()) break;

    // One read may end both the current range and the file: whichever is
    // handled starts the next range, and the other is stale then.
    const bool rangeEnded = m_rangeEnded.exchange(false);
    const bool fileEnded = m_fileEnded.exchange(false);
    if (rangeEnded)
      running = finishRange(m_current.end, m_current.end);
    else if (fileEnded)
      running = finishRange(m_fileLength, m_fileLength);
    if (running && m_seekRequested.exchange(false)) {
      if (m_chunk.count > 0) emitChunk();
      const quint64 position = snd.channelGetPosition(m_stream, SND_POS_BYTE);
      const quint64 target =
          snd.channelSeconds2Bytes(m_stream, std::max(0.0, m_seekSeconds.load()));
      // A seek past the end is cut to the file's length, and one that cannot be converted goes to
      // 0. The range being read is closed at the decoder's position, not at its planned end.
      const qint64 request =
          target == UINT64_MAX ? 0 : qint64(std::min<quint64>(target, quint64(m_fileLength)));
      running = position != UINT64_MAX && finishRange(qint64(position), request);
    }
    if (m_chunk.count == AudioPeak::kMaxWindows) emitChunk();
    if (m_pacing) pause(++windowsDone);
  }

  if (m_chunk.count > 0) emitChunk();
  emit peak_detected(AUDIO_WAVEFORM_DONE, m_deck, QVariant(0));

  m_ranges.clear();
  closeStream();
  m_buffer.clear();
  m_buffer.shrink_to_fit();
  // Set last, and true only when no range was left: a stop, a failed read or a failed jump before
  // that leaves it false, and the next run scans again.
  QMutexLocker lock(&m_mutex);
  m_completed = m_everythingScanned;
}

bool BassDetectPeaksThread::scanWindow() {
  const snd_core_api& snd = dj::snd::core();
  const quint64 position = snd.channelGetPosition(m_stream, SND_POS_BYTE);
  if (position == UINT64_MAX) return false;

  // The window a read belongs to is the first 10 ms slot starting at or
  // after its position: a read from a seek inside a slot goes to the next.
  const qint64 frame = qint64(position / m_frameBytes);
  // Rounds up to the slot: at 44.1 kHz frame 441 gives (44100 + 44099) / 44100 = 1, and frame 442
  // gives 2.
  int index = int((frame * 100 + m_rate - 1) / m_rate);
  index = std::min(index, m_total - 1);
  const double time = index * 0.01;
  m_highestIndex = std::max(m_highestIndex, index);
  m_chunk.lastIndex = m_highestIndex;

  const quint32 wanted = quint32(m_buffer.size() * sizeof(float));
  const int32_t got = snd.channelGetData(m_stream, m_buffer.data(), wanted | SND_DATA_FLOAT);
  if (got <= 0) return false;
  const int frames = int(quint32(got) / m_frameBytes);

  float left = 0.0f;
  float right = 0.0f;
  float roughness = 0.0f;
  float previous = 0.0f;
  const float* sample = m_buffer.data();
  for (int i = 0; i < frames; ++i, sample += m_channels) {
    const float l = sample[0];
    left = std::max(left, std::fabs(l));
    if (m_channels > 1) right = std::max(right, std::fabs(sample[1]));
    // Sums the steps between neighbouring samples of the first channel; previous starts at 0 in
    // each window, so the first sample's own size counts as a step.
    roughness += std::fabs(l - previous);
    previous = l;
  }
  if (m_channels == 1) right = left;

  const int fill = m_chunk.count;
  m_chunk.time[fill] = time;
  m_chunk.left[fill] = left;
  m_chunk.right[fill] = right;
  m_chunk.reserved[fill] = 0.0f;
  m_chunk.count = fill + 1;
  if (index >= 0 && index < m_writable) {
    m_roughness[size_t(index)] = roughness;
    m_waveform.peaks[index] = {left, right};
    m_waveform.storePeak(index, std::max(left, right));
    storeColor(index, left, roughness);
  }
  return true;
}

void BassDetectPeaksThread::storeColor(int index, float leftPeak, float roughness) {
  // Roughness per frame against the level: near 0 for smooth sound, about 1
  // and above for sound that changes sharply from sample to sample.
  const double sharpness =
      roughness / (double(m_framesPerWindow) * std::max(leftPeak, kWindowSecondsF));
  // The fourth root spreads the low values: a sharpness of 0.0081 has the root 0.3 and gives x =
  // 0, a sharpness of 1 gives 1.19. The level above counts as at least 0.01, so silence does not
  // divide by zero.
  const double x = (std::pow(sharpness, 0.25) - 0.3) * 1.7;
  m_waveform.storeColour(index, m_table.gradient(x));
}

bool BassDetectPeaksThread::startRange() {
  const snd_core_api& snd = dj::snd::core();
  if (!snd.channelSetPosition(m_stream, quint64(m_current.start), SND_POS_BYTE)) return false;
  if (m_rangeSync) snd.channelRemoveSync(m_stream, m_rangeSync);
  m_rangeSync = snd.channelSetSync(m_stream, SND_SYNC_POS | SND_SYNC_MIXTIME,
                                   quint64(m_current.end), &onRangeEnd, this);
  // Cleared after the jump and the new sync, because the read before may have raised a flag that
  // belongs to the range just left.
  m_rangeEnded.store(false);
  m_fileEnded.store(false);
  return m_rangeSync != 0;
}

bool BassDetectPeaksThread::finishRange(qint64 end, qint64 request) {
  // `end` replaces the planned end, since a seek closes the range early. m_everythingScanned is
  // set only when there is no next range, so a failed jump does not count as a complete scan.
  m_current.end = end;
  m_ranges.add(m_current);
  Logger::debug(m_ranges.describe());
  m_request = request;
  const std::optional<ScannedRanges::Range> next = m_ranges.next(m_request, m_fileLength);
  if (!next) {
    m_everythingScanned = true;
    return false;
  }
  m_current = *next;
  return startRange();
}

void BassDetectPeaksThread::emitChunk() {
  emit peak_detected(AUDIO_WAVEFORM_CHUNK, m_deck, QVariant::fromValue(m_chunk));
  m_chunk.count = 0;
}

void BassDetectPeaksThread::pause(int windowsDone) {
  if (windowsDone % kWindowsPerPause == 0) QThread::msleep(1);
}

void BassDetectPeaksThread::closeStream() {
  if (!m_stream) return;
  const snd_core_api& snd = dj::snd::core();
  // The syncs carry a pointer to this object and go before the stream does. The zeroed handles
  // make a second call return at once.
  if (m_rangeSync) snd.channelRemoveSync(m_stream, m_rangeSync);
  if (m_endSync) snd.channelRemoveSync(m_stream, m_endSync);
  snd.streamFree(m_stream);
  m_stream = 0;
  m_rangeSync = 0;
  m_endSync = 0;
}

void BassDetectPeaksThread::recolour() {
  m_table = waveformColorTable();
  m_chunk.count = 0;
  m_chunk.lastIndex = 0;
  m_chunk.total = m_total;
  emit peak_detected(AUDIO_WAVEFORM_START, m_deck, QVariant(m_total));

  // Uses the counts, roughness and peaks as the complete scan left them. Windows beyond m_writable
  // are still sent, with zero peaks. Stopping here leaves m_completed true, and the next run
  // starts again from window 0.
  const int windows = std::min<int>(m_total, int(m_roughness.size()));
  for (int i = 0; i < windows && !m_stop.load(); ++i) {
    float left = 0.0f;
    float right = 0.0f;
    if (i < m_writable) {
      left = m_waveform.peaks[i].left;
      right = m_waveform.peaks[i].right;
      storeColor(i, left, m_roughness[size_t(i)]);
    }
    const int fill = m_chunk.count;
    m_chunk.time[fill] = i * 0.01;
    m_chunk.left[fill] = left;
    m_chunk.right[fill] = right;
    m_chunk.reserved[fill] = 0.0f;
    m_chunk.count = fill + 1;
    if (m_chunk.count == AudioPeak::kMaxWindows) emitChunk();
    if (m_pacing) pause(i + 1);
  }
  if (m_chunk.count > 0) emitChunk();
}

}  // namespace dj::audio
