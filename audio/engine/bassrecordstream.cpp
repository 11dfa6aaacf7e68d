#include "audio/engine/bassrecordstream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <cmath>

#include "audio/engine/audiomixer.h"
#include "audio/records/basserror.h"
#include "audio/records/enginerecords.h"
#include "platform/sound/soundapi.h"

namespace dj::audio {

BassRecordStream::BassRecordStream(QObject* parent) : QObject(parent) {
  registerEngineMetaTypes();
  m_tap->intake = m_thread.intake();
  m_tap->reporter = this;
  // Relayed where they are sent (the engine thread for the first file, the
  // pump for the next): the engine hears of an error without a detour
  // through the GUI thread.
  connect(&m_thread, &BassRecordThread::recorder_property_changed, this,
          &BassRecordStream::recorder_property_changed, Qt::DirectConnection);
  connect(&m_thread, &BassRecordThread::send_audio_property_changed, this,
          &BassRecordStream::send_audio_property_changed, Qt::DirectConnection);
  connect(&m_thread, &QThread::finished, this,
          &BassRecordStream::received_recorder_thread_finished);
}

BassRecordStream::~BassRecordStream() { detachSource(); }

void BassRecordStream::setSource(AudioMixer* output) {
  QMutexLocker lock(&m_mutex);
  m_source = output;
}

void BassRecordStream::detachSource(bool finishInBackground) {
  QMutexLocker lock(&m_mutex);
  removeTap();
  m_thread.stopRecording(finishInBackground);
  m_source = nullptr;
}

bool BassRecordStream::startMixRecording() {
  QMutexLocker lock(&m_mutex);
  if (m_thread.isRunning() || !m_source || !snd::api().core) return false;
  m_tap->overflowPosted.store(false);
  // The thread takes audio only once its first file has started: the hook
  // may sit on the mixer already.
  installTap();
  if (!m_thread.beginRecording(m_source, BassRecordThread::readOptions())) {
    removeTap();
    return false;
  }
  return true;
}

int BassRecordStream::stopMixRecording(bool finishInBackground) {
  QMutexLocker lock(&m_mutex);
  // Off the output first: the recording ends on the frame the stop came
  // in, and the pump then writes out everything before it.
  removeTap();
  m_thread.stopRecording(finishInBackground);
  return 1;
}

QString BassRecordStream::padRecordingPath(const QString& folder, qint64 msecs, int deck,
                                          int pad) {
  const QString stem =
      QDir(folder).filePath(QStringLiteral("rec_%1_%2-%3").arg(msecs).arg(deck).arg(pad));
  const QString suffix = QStringLiteral(".wav");
  QString path = stem + suffix;
  for (int n = 2; QFileInfo::exists(path); ++n)
    path = stem + QStringLiteral(" (%1)").arg(n) + suffix;
  return path;
}

BassRecordStream::PadRecording BassRecordStream::recordSampleStart(int deck, int pad,
                                                                   uint32_t channel) {
  static const QString where = QStringLiteral("dj::audio::BassRecordStream::recordSampleStart");
  PadRecording recording;
  if (!channel || !snd::api().encoder) return recording;
  const QString folder = BassRecordThread::readOptions().directory;
  if (!QFileInfo(folder).isDir()) {
    snd::core().errorSetCode(SND_ERROR_CREATE);
    logBassError(QStringLiteral("bassrecordstream.cpp"), where, __LINE__);
    return recording;
  }
  const QString path =
      padRecordingPath(folder, BassRecordThread::now().toMSecsSinceEpoch(), deck, pad);
  recording.encoder =
      snd::encoder().encodeStartFile(channel, QFile::encodeName(path).constData(), SND_ENCODE_PCM);
  if (!recording.encoder) {
    logBassError(QStringLiteral("bassrecordstream.cpp"), where, __LINE__);
    return recording;
  }
  recording.path = path;
  return recording;
}

int BassRecordStream::recordSampleStop(uint32_t encoder) {
  if (!encoder || !snd::api().encoder) return 1;
  return snd::encoder().encodeStop(encoder);
}

void BassRecordStream::setRecordingVolume(float volume) {
  m_tap->volume.store(std::isfinite(volume) ? std::max(volume, 0.0f) : 0.0f,
                      std::memory_order_relaxed);
}

void BassRecordStream::receiveSoundReport(uint32_t kind) {
  if (kind != kOverflowReport) return;
  // The recording stopped by itself: a notice, as a write that failed.
  emit recorder_property_changed(
      DJERROR_NOTICE, 0,
      QVariant::fromValue(
          UIDJError{7, tr("Recording Error: recording speed too high! Recording stopped!"), 90, 0}));
}

void BassRecordStream::received_recorder_thread_finished() {
  QMutexLocker lock(&m_mutex);
  // A recording started again since (the signal queued) keeps its hook.
  const bool running = m_thread.isRunning();
  if (!running) removeTap();
  emit send_audio_property_changed(AUDIO_RECORDER_STATE, 0,
                                   QVariant::fromValue(AudioRecord{m_thread.currentFile(),
                                                                   running ? 1 : 0}));
}

void BassRecordStream::tap(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) {
  auto& tap = *static_cast<Tap*>(user);
  if (length == 0) return;
  const float gain = tap.volume.load(std::memory_order_relaxed);
  if (tap.intake->write(buffer, length, gain) == -3 &&
      !tap.overflowPosted.exchange(true, std::memory_order_relaxed)) {
    // The block is lost; the engine's tick ends the recording with its error.
    const snd_report report{kOverflowReport, 0, 0, 0.0, tap.reporter};
    snd::core().reportPost(&report);
  }
}

void BassRecordStream::installTap() {
  removeTap();
  if (!m_source || !m_source->stream()) return;
  m_tapStream = m_source->stream();
  m_tapHandle =
      snd::core().channelSetDSP(m_tapStream, &BassRecordStream::tap, m_tap.get(), kTapPriority);
  if (!m_tapHandle) m_tapStream = 0;
}

void BassRecordStream::removeTap() {
  if (m_tapHandle && snd::api().core) snd::core().channelRemoveDSP(m_tapStream, m_tapHandle);
  m_tapHandle = 0;
  m_tapStream = 0;
}

}  // namespace dj::audio
