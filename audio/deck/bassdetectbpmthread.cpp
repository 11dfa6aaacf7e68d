#include "audio/deck/bassdetectbpmthread.h"

#include <QMutexLocker>
#include <cmath>
#include <vector>

#include "app/clock.h"
#include "app/tracescope.h"
#include "audio/deck/decodedsoundcache.h"
#include "platform/dsp/beattracker.h"
#include "platform/dsp/decimator.h"
#include "platform/dsp/keydetector.h"
#include "platform/dsp/loudnessmeter.h"
#include "platform/sound/soundapi.h"
#include "platform/system/fatalsignals.h"
#include "platform/system/freedmemory.h"

namespace dj::audio {

namespace {

constexpr int kBlockFrames = 4096;
constexpr double kProgressInterval = 0.1;  // seconds between progress reports
constexpr float kNotMeasured = -9999.0f;   // loudness of a track too quiet to measure
constexpr int kUrgentKind = 3;
// The key is found in the mono mix decimated to about this rate, the tempo
// in the mono mix itself, the loudness in the decoded channels.
constexpr double kKeyRate = 5512.5;

// The decoder of one file, closed by the thread that opened it. A pad's or
// the sequencer's sound is read from its decoded copy in the sounds' cache
// while that holds the file as it is (the floats the pads play): a start
// that analyses the pads' sounds again then loads no decoder, whose
// libraries took 27 MB of the program's memory.
class DecodeHandle {
 public:
  explicit DecodeHandle(const QString& path) {
    if (dj::snd::api().core == nullptr) return;
    m_handle =
        dj::snd::core().streamCreateFile(DecodedSoundCache::scanPath(path).toUtf8().constData(), 0,
                                         0, SND_STREAM_PRESCAN | SND_STREAM_DECODE | SND_UNICODE);
  }
  ~DecodeHandle() {
    if (m_handle != 0) dj::snd::core().streamFree(m_handle);
  }
  DecodeHandle(const DecodeHandle&) = delete;
  DecodeHandle& operator=(const DecodeHandle&) = delete;
  uint32_t get() const { return m_handle; }

 private:
  uint32_t m_handle = 0;
};

void enqueue(QList<AnalyzeRequest>& queue, const AnalyzeRequest& request) {
  if (request.kind == kUrgentKind) {
    queue.prepend(request);
  } else {
    queue.append(request);
  }
}

}  // namespace

BassDetectBPMThread::BassDetectBPMThread(const QList<AnalyzeRequest>& requests, QObject* parent)
    : AnalysisThread(parent), m_clock(&dj::common::seconds_since_start) {
  registerEngineMetaTypes();
  for (const AnalyzeRequest& r : requests) {
    if (m_requests.contains(r.path)) continue;
    m_requests.insert(r.path, r);
    enqueue(m_queue, r);
  }
  m_total = static_cast<int>(m_requests.size());
}

BassDetectBPMThread::~BassDetectBPMThread() { stop(); }

void BassDetectBPMThread::addRequest(const AnalyzeRequest& request) {
  QMutexLocker locker(&m_lock);
  if (m_requests.contains(request.path)) return;
  m_requests.insert(request.path, request);
  enqueue(m_queue, request);
  // All that was asked of this run: the files done and those still held
  // (the one being analysed among them).
  m_total = m_done - 1 + static_cast<int>(m_requests.size());
}

void BassDetectBPMThread::stop() {
  requestStop();
  // The analysis thread closes its own decoder on the way out.
  if (QThread::currentThread() != this) wait();
}

void BassDetectBPMThread::requestStop() {
  {
    QMutexLocker locker(&m_lock);
    m_requests.clear();
    m_queue.clear();
    m_total = 0;
  }
  // Told once the count is cleared: the stopped file's last report, which
  // the abort lets go on, never carries the run's old total.
  abort = 1;
  m_end = 1;
}

bool BassDetectBPMThread::hasRequests() {
  QMutexLocker locker(&m_lock);
  return !m_requests.isEmpty();
}

bool BassDetectBPMThread::takeRequest(AnalyzeRequest* request) {
  QMutexLocker locker(&m_lock);
  if (m_requests.isEmpty() || m_queue.isEmpty()) {
    // The run ends here: its count goes with it under the same lock, so a
    // request that comes in from now on is the first of the next run's.
    m_done = 1;
    m_total = static_cast<int>(m_requests.size());
    return false;
  }
  *request = m_queue.first();
  m_current = Current{request->path, request->id, request->flag, request->tempoHint};
  return true;
}

void BassDetectBPMThread::requestDone(const QString& path) {
  QMutexLocker locker(&m_lock);
  if (m_requests.remove(path) > 0) ++m_done;
  for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
    if (it->path == path) {
      m_queue.erase(it);
      break;
    }
  }
}

int BassDetectBPMThread::currentId() {
  QMutexLocker locker(&m_lock);
  return m_current.id;
}

void BassDetectBPMThread::stop_thread_recieved() { m_end = 1; }

AudioAnalyzeData BassDetectBPMThread::counters() {
  QMutexLocker locker(&m_lock);
  AudioAnalyzeData data;
  data.done = m_done;
  data.total = m_total;
  return data;
}

void BassDetectBPMThread::run() {
  platform::add_signal_stack();
  TraceScope trace("dj::audio::BassDetectBPMThread::run");
  {
    // A run counts what it holds now: a stopped run left its count behind.
    QMutexLocker locker(&m_lock);
    m_done = 1;
    m_total = static_cast<int>(m_requests.size());
  }
  m_end = 0;
  AnalyzeRequest next;
  while (!abort && takeRequest(&next)) {
    analyseFile(Current{next.path, next.id, next.flag, next.tempoHint});
    // The track's decoder and what the tracker and the key detector grew
    // over the whole track have gone: their pages go back to the system.
    platform::releaseFreedMemory();
    requestDone(next.path);
    m_end = 0;
    if (abort) {
      m_end = 1;
      return;
    }
  }
  m_end = 1;
}

void BassDetectBPMThread::sendProgress(const Current& request, float percent) {
  AudioAnalyzeData data = counters();
  data.status = 1;
  data.path = request.path;
  data.percent = percent;
  emit analyze_message(AUDIO_ANALYSIS_PROGRESS, request.id, QVariant::fromValue(data));
}

void BassDetectBPMThread::sendFailure(const Current& request) {
  AudioAnalyzeData data = counters();
  data.status = 3;
  data.error = UIDJError{4, tr("Error analyzing %1 ...").arg(request.path), 50, 0};
  data.path = request.path;
  emit analyze_message(AUDIO_ANALYSIS_PROGRESS, request.id, QVariant::fromValue(data));
}

void BassDetectBPMThread::analyseFile(const Current& request) {
  const auto& core = dj::snd::api().core;
  DecodeHandle stream(request.path);
  snd_channel_info info{};
  if (stream.get() == 0 || !core->channelGetInfo(stream.get(), &info) || info.chans == 0 ||
      info.freq == 0) {
    // Reported, so that the library knows the file and does not queue it again and again.
    sendFailure(request);
    return;
  }
  const int channels = static_cast<int>(info.chans);
  const double rate = info.freq;
  const int sampleBytes = (info.flags & SND_SAMPLE_8BITS)   ? 1
                          : (info.flags & SND_SAMPLE_FLOAT) ? 4
                                                            : 2;
  const uint64_t lengthBytes = core->channelGetLength(stream.get(), SND_POS_BYTE);
  const uint64_t totalFrames =
      lengthBytes == UINT64_MAX ? 0 : lengthBytes / (uint64_t(sampleBytes) * channels);
  const double totalFloatBytes = double(totalFrames) * channels * 4.0;

  // Decoded once and mixed down once for the tracker and the key detector.
  dj::dsp::Decimator decimator(rate, kKeyRate);
  dj::dsp::BeatTracker tracker(rate, 1);
  if (request.tempoHint > 0.0f) tracker.setTempoHint(request.tempoHint);
  dj::dsp::KeyDetector keyDetector(decimator.outputRate(), 1);
  // BS.1770's weighting is defined for rates of 8 kHz and up: a file a
  // deck plays at a lower rate is analysed all the same, its loudness left
  // not measured.
  dj::dsp::LoudnessMeter meter(rate, channels);

  AUDIOBPMResults results;
  results.bpm = -1.0;
  results.timeSignature = -1;
  results.trackerValue = -1;
  results.path = request.path;
  results.flag = request.flag;
  AUDIOKeyResults keyResults;
  keyResults.path = request.path;

  std::vector<float> interleaved(size_t(channels) * kBlockFrames);
  std::vector<float> mono(kBlockFrames);
  std::vector<float> low(size_t(decimator.maxOutput(kBlockFrames) + decimator.tailLength()));
  const uint32_t blockBytes = uint32_t(channels) * kBlockFrames * 4;
  const float scale = 1.0f / float(channels);

  bool failed = false;
  double bytesRead = 0.0;
  double lastReport = m_clock();
  int lastWhole = 0;
  while (!m_end) {
    const int32_t got =
        core->channelGetData(stream.get(), interleaved.data(), blockBytes | SND_DATA_FLOAT);
    int frames = 0;
    if (got > 0) {
      frames = got / (channels * 4);
      bytesRead += got;
    } else if (got < 0 && core->errorGetCode() == SND_ERROR_ENDED) {
      frames = 0;  // the file ended exactly at the previous block
    } else {
      failed = true;  // the file can no longer be read
      m_end = 1;
      break;
    }
    if (frames < kBlockFrames) {
      // The last block, unless the decoder stopped before the file's end.
      m_end = 1;
      if (got > 0) {
        const uint64_t at = core->channelGetPosition(stream.get(), SND_POS_BYTE);
        if (at != UINT64_MAX && lengthBytes != UINT64_MAX && at < lengthBytes) failed = true;
      }
    }
    for (int i = 0; i < frames; ++i) {
      float sum = 0.0f;
      for (int c = 0; c < channels; ++c) sum += interleaved[size_t(i) * channels + c];
      const float v = sum * scale;
      // Denormal-range dust is flushed to zero; the sign is kept.
      mono[i] = std::fabs(v) < 0.000001f ? 0.0f : v;
    }
    if (frames > 0 && meter.isValid()) meter.processInterleaved(interleaved.data(), frames);
    if (!tracker.processMono(mono.data(), frames)) {
      failed = true;
      m_end = 1;
    }
    int lowFrames = decimator.process(mono.data(), frames, low.data());
    if (m_end) lowFrames += decimator.finish(low.data() + lowFrames);
    if (lowFrames > 0 && !keyDetector.processMono(low.data(), lowFrames)) failed = true;

    const double percent = totalFloatBytes > 0.0 ? bytesRead / totalFloatBytes * 100.0 : 0.0;
    const int whole = static_cast<int>(std::min(percent, 99.0));
    const double now = m_clock();
    if (whole != lastWhole && now - lastReport >= kProgressInterval) {
      lastReport = now;
      lastWhole = whole;
      sendProgress(request, float(whole));
    }
  }
  if (!abort) sendProgress(request, 99.0f);

  const double lufs = meter.integratedLoudness();
  const float loudness = std::isfinite(lufs) ? float(lufs) : kNotMeasured;

  // A stopped analysis sends no results, so the tracker is spared the work.
  if (!abort && tracker.analyse()) {
    results.bpm = tracker.bpm();
    QVector<AUDIOBeatInfo> entries;
    entries.reserve(tracker.beatCount());
    for (int i = 0; i < tracker.beatCount(); ++i) {
      const auto b = tracker.beat(i);
      entries.append(AUDIOBeatInfo{double(b.frame) / rate, b.bpm, b.phase});
    }
    results.timeSignature = tracker.timeSignature();
    results.trackerValue = tracker.firstBeatEntry();
    results.flag = request.flag;
    // The tracker gives every beat and the midpoint after it: every second
    // entry, from its first beat entry, is a beat.
    int first = results.trackerValue % 2;
    if (first < 0) first = 0;
    for (qsizetype i = first; i < entries.size(); i += 2) results.beats.append(entries[i]);
  }
  if (!abort) {
    const QVariant payload = QVariant::fromValue(results);
    emit bpm_results(AUDIO_BPM_RESULTS, request.id, payload);
    emit beats_results(AUDIO_BPM_RESULTS, request.id, payload);
  }

  const auto key = keyDetector.result();
  keyResults.key = key.key;
  keyResults.keyValue = key.strength;
  keyResults.tuningHz = key.tuningHz;
  keyResults.flag = request.flag;
  if (!abort) emit key_results(AUDIO_KEY_RESULTS, request.id, QVariant::fromValue(keyResults));

  if (failed) {
    sendFailure(request);
    return;
  }
  AudioAnalyzeData data = counters();
  data.status = 2;
  data.percent = 100.0f;
  if (!abort) {
    data.path = request.path;
    data.bpm = float(results.bpm);
    data.key = keyResults.key;
    data.flag = request.flag;
    data.loudness = loudness;
    // The whole file was decoded: this is its length as a deck plays it.
    data.lengthSeconds = bytesRead / (double(channels) * 4.0) / rate;
  }
  emit analyze_message(AUDIO_ANALYSIS_PROGRESS, request.id, QVariant::fromValue(data));
}

}  // namespace dj::audio
