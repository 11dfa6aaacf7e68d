#include "audio/engine/bassrecordthread.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/appsettings.h"
#include "app/folders.h"
#include "app/settingsmanager.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/recordring.h"
#include "audio/records/basserror.h"
#include "audio/records/enginerecords.h"
#include "platform/sound/soundapi.h"
#include "platform/system/fatalsignals.h"

namespace dj::audio {

namespace {

QMutex g_clockMutex;
std::function<QDateTime()> g_clock;

// The pump leaves audio in the ring while the encoder's queue holds this
// much: the queue (20 s) then never drops, and a writer that cannot keep up
// shows as a full ring, which ends the recording with its error.
constexpr double kEncoderQueueSeconds = 10.0;

// Less free than this on the recording's disk when the MP3 encoder ended
// is a full disk: a few seconds of its frames at the highest bit rate.
constexpr qint64 kFullDiskBytes = 1024 * 1024;

QString storeValue(const char* key) {
  return settings_manager::instance()->value(Settings_Audio, QLatin1String(key));
}

}  // namespace

BassRecordThread::BassRecordThread(QObject* parent)
    : QThread(parent), m_block(kReadBytes / sizeof(float)) {}

BassRecordThread::~BassRecordThread() {
  stopRecording();
  wait();
  // The race checker does not see QThread::wait(); the flag run() sets last
  // orders its work before this object goes.
  while (isFinished() && !m_finished.load(std::memory_order_acquire)) std::this_thread::yield();
  releaseChannels();
}

void BassRecordThread::setClock(std::function<QDateTime()> clock) {
  QMutexLocker lock(&g_clockMutex);
  g_clock = std::move(clock);
}

QDateTime BassRecordThread::now() {
  QMutexLocker lock(&g_clockMutex);
  return g_clock ? g_clock() : QDateTime::currentDateTime();
}

double BassRecordThread::splitUnits(const QString& stored) {
  bool ok = false;
  const double units = stored.trimmed().toDouble(&ok);
  // More than 2^44 units (16 PiB) is no disk's file.
  if (!ok || !std::isfinite(units) || units < 1.0 || units > 17592186044416.0)
    return kDefaultSplitUnits;
  return units;
}

BassRecordThread::Options BassRecordThread::readOptions() {
  Options o;
  const record_options published = app_settings::published()->record_options;
  if (!published.directory.isEmpty()) {
    // The record page has published its values.
    o.splitBytes = splitUnits(QString::number(published.file_size, 'g', 17)) * 1024.0;
    o.directory = published.directory;
    o.fileName = published.filename;
    o.format = published.format;
  } else {
    o.splitBytes = splitUnits(storeValue("record-file-size")) * 1024.0;
    o.directory = storeValue("record-directory");
    if (o.directory.isEmpty()) o.directory = common::records_folder() + QStringLiteral("/Mix");
    o.fileName = storeValue("record-filename");
    bool ok = false;
    const int format = storeValue("record-format").toInt(&ok);
    o.format = ok ? format : 0;
  }
  if (o.fileName.isEmpty() || QFileInfo(o.fileName).isAbsolute())
    o.fileName = QStringLiteral("rec.wav");
  o.encoder = storeValue("record-encoder");
  o.bitrate = storeValue("record-bitrate");
  return o;
}

QString BassRecordThread::adjustFileName(const QString& name, int format) {
  QString n = name;
  n.replace(QLatin1Char('/'), QLatin1Char('_'));
  if (format != 0 && format != 1) return n;
  const QString suffix = format == 1 ? QStringLiteral("mp3") : QStringLiteral("wav");
  const qsizetype dot = n.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return n + QLatin1Char('.') + suffix;
  return n.left(dot + 1) + suffix;
}

QString BassRecordThread::partPath(const QString& folder, const QString& adjustedName,
                                   const QDateTime& time, int counter) {
  QString dir = QDir(folder).absolutePath();
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  const qsizetype firstDot = adjustedName.indexOf(QLatin1Char('.'));
  const qsizetype lastDot = adjustedName.lastIndexOf(QLatin1Char('.'));
  const QString base = firstDot < 0 ? adjustedName : adjustedName.left(firstDot);
  const QString suffix = lastDot < 0 ? QString() : adjustedName.mid(lastDot);
  const QString stem = dir + time.toString(QStringLiteral("yyyy-MM-dd_hh'h'mm'm'ss's'_")) +
                       QString::number(counter) + base;
  QString path = stem + suffix;
  // Two starts within one second get one name: the later one never
  // overwrites the earlier file.
  for (int n = 2; QFileInfo::exists(path); ++n)
    path = stem + QStringLiteral(" (%1)").arg(n) + suffix;
  return path;
}

bool BassRecordThread::beginRecording(AudioMixer* source, const Options& options) {
  if (isRunning() || !source || !source->stream()) return false;
  const snd_core_api& core = snd::core();
  snd_channel_info info{};
  if (!core.channelGetInfo(source->stream(), &info) || info.freq == 0 || info.chans == 0)
    return false;
  m_options = options;
  m_fileCounter = 0;
  m_failed = false;
  m_fileFrames = 0;
  m_encoder.store(0);
  m_adjustedName = adjustFileName(options.fileName, options.format);
  m_splitBytes = options.splitBytes;
  if (options.format != 1) m_splitBytes = std::min(m_splitBytes, kLargestWavFile);

  // The ring holds ten seconds of this output, whatever its rate and
  // channel count; the transfer buffer empties it in one go.
  const size_t floats = size_t(std::ceil(kRingSeconds * info.freq)) * info.chans;
  Intake& intake = *m_intake;
  if (!intake.ring || intake.ring->capacity() != floats || m_rate != info.freq ||
      m_sourceChannels != info.chans) {
    // A render stalled in the tap of an earlier recording may still hold
    // the old ring.
    auto ring = std::make_unique<RecordRing>(floats);
    intake.ring.swap(ring);
    RenderGuard::retireDelete(ring.release());
    m_transfer.assign(floats, 0.0f);
  }
  intake.ring->clear();
  m_rate = info.freq;
  m_sourceChannels = info.chans;

  releaseChannels();
  m_pushStream = core.streamCreate(info.freq, info.chans, SND_STREAM_DECODE | SND_SAMPLE_FLOAT,
                                   SND_STREAMPROC_PUSH, nullptr);
  const int first = std::clamp(source->firstChannel(), 0, int(info.chans) - 1);
  std::vector<int> map{first};
  if (!source->isMono() && first + 1 < int(info.chans)) map.push_back(first + 1);
  m_fileChannels = uint32_t(map.size());
  map.push_back(-1);
  if (m_pushStream)
    m_splitStream = snd::mix().splitStreamCreate(m_pushStream, SND_STREAM_DECODE, map.data());
  if (!m_pushStream || !m_splitStream) {
    logBassError(QStringLiteral("BassRecordThread.cpp"),
                 QStringLiteral("dj::audio::BassRecordThread::beginRecording"), __LINE__);
    releaseChannels();
    return false;
  }

  m_stopRequested.store(false);
  m_finishInBackground.store(false);
  m_intake->overflowed.store(false);
  if (!switchToNewFile()) {
    releaseChannels();
    return false;
  }
  m_finished.store(false);
  m_intake->accepting.store(true, std::memory_order_release);
  start();
  return true;
}

void BassRecordThread::stopRecording(bool finishInBackground) {
  if (!isRunning()) return;
  m_finishInBackground.store(finishInBackground);
  m_stopRequested.store(true);
  wait();
  while (isFinished() && !m_finished.load(std::memory_order_acquire)) std::this_thread::yield();
  m_fileCounter = 0;
}

void BassRecordThread::reportError(const QString& message, const QString& detail, bool stopped) {
  m_failed = true;
  m_intake->accepting.store(false);
  if (detail.isEmpty())
    qWarning("%s", qPrintable(message));
  else
    qWarning("%s (%s)", qPrintable(message), qPrintable(detail));
  // A recording that stopped by itself is a notice: it stands its time
  // before the recording's end, said next, takes the line.
  emit recorder_property_changed(stopped ? DJERROR_NOTICE : DJERROR_RECORDING, 0,
                                 QVariant::fromValue(UIDJError{7, message, stopped ? 90 : 92, 0}));
}

// The encoder stopped taking audio by itself: a file that could not be
// written (a full disk, the file-size limit) says so with the system's
// words; an MP3 encoder that went away for another reason is one that is
// not correctly set, and the log says why.
void BassRecordThread::reportStoppedEncoder(uint32_t encoder) {
  const snd_encoder_api& enc = snd::encoder();
  int error = enc.encodeGetError ? enc.encodeGetError(encoder) : 0;
  const QString file = currentFile();
  // The MP3 encoder writes its file itself and ends when a write fails:
  // a disk left with no room for its next frames is why.
  if (error <= 0 && m_options.format == 1) {
    const QStorageInfo disk(QFileInfo(file).absolutePath());
    if (disk.isValid() && disk.bytesAvailable() < kFullDiskBytes) error = ENOSPC;
  }
  const QString reason = error > 0 ? qt_error_string(error) : QString();
  const QString detail = reason.isEmpty() ? file : file + QStringLiteral(": ") + reason;
  if (!reason.isEmpty()) {
    reportError(tr("Recording Error: cannot write \"%1\": %2. Recording stopped; the file "
                   "keeps what was written before.")
                    .arg(QFileInfo(file).fileName(), reason),
                file, true);
  } else {
    reportError(m_options.format == 1 ? tr("Recording Error: Encoder plugin is not correctly set!")
                                      : tr("Recording Error: destination folder not valid!"),
                detail, true);
  }
}

bool BassRecordThread::switchToNewFile() {
  const QString folder = m_options.directory;
  // The default folder, under the data folder, is made again when it went,
  // as the program's other folders are; one the DJ chose is not (it may be
  // on a disk not plugged in).
  if (!folder.isEmpty() && !QFileInfo(folder).isDir() &&
      QDir::cleanPath(folder) == QDir::cleanPath(common::records_folder() + QStringLiteral("/Mix")))
    QDir().mkpath(folder);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    reportError(tr("Recording Error: destination folder not valid!"));
    return false;
  }
  settings_manager::instance()->setValue(Settings_Audio, QStringLiteral("record-filename"),
                                         m_adjustedName);
  const QString path = partPath(folder, m_adjustedName, now(), m_fileCounter);

  uint32_t encoder = 0;
  const snd_encoder_api& enc = snd::encoder();
  if (m_options.format == 1) {
    // The MP3 encoder: `lame` on the PATH unless another program is named;
    // a name with a "/" must be that executable file.
    const QString stored = m_options.encoder.trimmed();
    QString program;
    if (stored.isEmpty()) {
      program = QStandardPaths::findExecutable(QStringLiteral("lame"));
      if (program.isEmpty()) {
        reportError(tr("Recording Error: Encoder plugin not set!"));
        return false;
      }
    } else if (stored.contains(QLatin1Char('/'))) {
      const QFileInfo file(stored);
      if (file.isFile() && file.isExecutable()) program = file.absoluteFilePath();
    } else {
      program = QStandardPaths::findExecutable(stored);
    }
    if (program.isEmpty()) {
      reportError(tr("Recording Error: Encoder plugin is not correctly set!"));
      return false;
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    QString bitrate = m_options.bitrate.trimmed();
    if (!digits.match(bitrate).hasMatch()) bitrate = QStringLiteral("128");
    // An argument vector, never a shell: the path reaches the encoder as it is.
    const QByteArray programBytes = QFile::encodeName(program);
    const QByteArray bitrateBytes = bitrate.toLatin1();
    const QByteArray pathBytes = QFile::encodeName(path);
    const char* argv[] = {programBytes.constData(), "-b",   bitrateBytes.constData(), "-",
                          pathBytes.constData(),    nullptr};
    encoder = enc.encodeStartCommand(m_splitStream, argv, SND_ENCODE_QUEUE);
    if (!encoder) {
      logBassError(QStringLiteral("BassRecordThread.cpp"),
                   QStringLiteral("dj::audio::BassRecordThread::switchToNewFile"), __LINE__);
      reportError(tr("Recording Error: Encoder plugin is not correctly set!"));
      return false;
    }
  } else {
    encoder = enc.encodeStartFile(m_splitStream, QFile::encodeName(path).constData(),
                                  SND_ENCODE_QUEUE | SND_ENCODE_PCM);
    if (!encoder) {
      logBassError(QStringLiteral("BassRecordThread.cpp"),
                   QStringLiteral("dj::audio::BassRecordThread::switchToNewFile"), __LINE__);
      reportError(tr("Recording Error: destination folder not valid!"));
      return false;
    }
  }
  m_encoder.store(encoder);
  m_fileFrames = 0;
  {
    QMutexLocker lock(&m_mutex);
    m_currentFile = path;
  }
  if (m_fileCounter == 0) {
    emit send_audio_property_changed(AUDIO_RECORDER_STATE, 0,
                                     QVariant::fromValue(AudioRecord{path, 1}));
  }
  return true;
}

BassRecordThread::Intake::Intake() = default;
BassRecordThread::Intake::~Intake() = default;

int BassRecordThread::writeSamples(const float* data, uint32_t bytes, float gain) noexcept {
  return m_intake->write(data, bytes, gain);
}

int BassRecordThread::Intake::write(const float* data, uint32_t bytes, float gain) noexcept {
  if (!data || bytes == 0) return -1;
  if (!accepting.load(std::memory_order_acquire)) return 0;
  // Once a block was lost nothing more is taken: the file never holds a
  // gap, and the recording ends on the engine's next tick.
  if (overflowed.load(std::memory_order_relaxed)) return -3;
  if (ring->write(data, bytes / sizeof(float), gain)) return 0;
  overflowed.store(true, std::memory_order_relaxed);
  return -3;
}

QString BassRecordThread::currentFile() const {
  QMutexLocker lock(&m_mutex);
  return m_currentFile;
}

double BassRecordThread::backlogSeconds() const {
  const RecordRing* ring = m_intake->ring.get();
  if (!isRunning() || !ring || m_rate == 0) return 0.0;
  double seconds = double(ring->size()) / (double(m_rate) * m_sourceChannels);
  const uint32_t encoder = m_encoder.load();
  if (encoder) {
    const uint64_t queued = snd::encoder().encodeGetCount(encoder, SND_ENCODE_COUNT_QUEUE);
    if (queued != UINT64_MAX)
      seconds += double(queued) / (double(m_rate) * m_fileChannels * sizeof(float));
  }
  return seconds;
}

bool BassRecordThread::pump(bool draining) {
  const snd_core_api& core = snd::core();
  const snd_encoder_api& enc = snd::encoder();
  const uint64_t fileFrameBytes = uint64_t(m_fileChannels) * sizeof(float);
  // A drain for a finish in the background takes the queue's whole room
  // less a block: the ring is handed over at once unless the writer is
  // twenty seconds behind.
  const bool background = draining && m_finishInBackground.load();
  const uint64_t queueLimit =
      uint64_t(kEncoderQueueSeconds * (background ? 2 : 1) * m_rate) * fileFrameBytes -
      (background ? uint64_t(std::max<uint32_t>(m_rate / 4, 1)) * fileFrameBytes : 0);
  const uint64_t framesPerFile = std::max<uint64_t>(1, uint64_t(m_splitBytes) / fileFrameBytes);
  for (;;) {
    const size_t pendingFrames = m_intake->ring->size() / m_sourceChannels;
    if (pendingFrames == 0) return true;
    const uint32_t encoder = m_encoder.load();
    if (!enc.encodeIsActive(encoder)) {
      reportStoppedEncoder(encoder);
      return false;
    }
    const uint64_t queued = enc.encodeGetCount(encoder, SND_ENCODE_COUNT_QUEUE);
    if (queued != UINT64_MAX && queued > queueLimit) {
      if (!draining) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(kPumpMs));
      continue;
    }
    // The file is full: the next one starts with the very next frame.
    // The full file is finished here, not in the background: when a
    // recording stops, every part of it is complete. The ring holds ten
    // seconds meanwhile.
    if (m_fileFrames >= framesPerFile) {
      enc.encodeStopEx(encoder, background ? 1 : 0);
      m_encoder.store(0);
      ++m_fileCounter;
      if (!switchToNewFile()) return false;
      continue;
    }
    // A push stream queues one second: a quarter at a time, read out at once.
    const size_t frames = size_t(
        std::min<uint64_t>({pendingFrames, m_transfer.size() / m_sourceChannels,
                            framesPerFile - m_fileFrames, std::max<uint64_t>(m_rate / 4, 1)}));
    const size_t got = m_intake->ring->read(m_transfer.data(), frames * m_sourceChannels);
    core.streamPutData(m_pushStream, m_transfer.data(), uint32_t(got * sizeof(float)));
    // The reads run the splitter, whose hook feeds the encoder.
    while (core.channelGetData(m_splitStream, m_block.data(), kReadBytes | SND_DATA_FLOAT) > 0) {
    }
    m_fileFrames += got / m_sourceChannels;
  }
}

void BassRecordThread::run() {
  platform::add_signal_stack();
  while (!m_stopRequested.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPumpMs));
    if (m_hold.load()) continue;
    if (!pump(false)) break;
  }
  m_intake->accepting.store(false);
  // Whatever the output played before the stop is still in the ring: it
  // goes into the file before the encoder stops.
  if (!m_failed) pump(true);
  const uint32_t encoder = m_encoder.exchange(0);
  if (encoder) snd::encoder().encodeStopEx(encoder, m_finishInBackground.exchange(false) ? 1 : 0);
  m_finished.store(true, std::memory_order_release);
}

void BassRecordThread::releaseChannels() {
  if (!snd::api().core) return;
  if (m_splitStream) snd::core().streamFree(m_splitStream);
  if (m_pushStream) snd::core().streamFree(m_pushStream);
  m_splitStream = 0;
  m_pushStream = 0;
}

}  // namespace dj::audio
