// The analysis queue: jobs from the decks and from folder imports, the
// analysis thread's life, and its results in the cached tracks.
#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include "app/logger.h"
#include "audio/records/deckservices.h"
#include "audio/records/enginerecords.h"
#include "library/yplaylistdatabase.h"
#include "platform/system/threadpriority.h"

namespace dj::dbase {

namespace {

using dj::audio::AnalysisThread;
using dj::audio::AnalyzeRequest;

constexpr int kNormalMode = 0;
constexpr int kDeckMode = 3;
constexpr int kFinished = 2;
constexpr int kFailed = 3;

// The tempo as the "Bpm" column keeps it: at most 6 significant digits, no
// trailing zeros.
QString bpmText(double bpm) { return QString::number(bpm, 'g', 6); }

template <typename T>
bool holds(const QVariant& value) {
  return value.metaType() == QMetaType::fromType<T>();
}

}  // namespace

void YPlaylistDatabase::setAnalysisThreadFactory(AnalysisThreadFactory factory) {
  QMutexLocker lock(&m_analysisMutex);
  m_analysisFactory = std::move(factory);
}

void YPlaylistDatabase::insertJobLocked(const AnalyzeRequest& job) {
  if (m_analysisJobs.contains(job.path)) return;
  m_analysisJobs.insert(job.path, job);
  m_analysisOrder << job.path;
}

void YPlaylistDatabase::queueAnalysis(const QString& path, float bpmHint, int deck, int mode) {
  if (m_unloading.load()) return;
  // A folder or a pipe would hold the analysis on an open or read that
  // never ends, and an empty file has nothing to analyse.
  const QFileInfo file(path);
  if (path.isEmpty() || !file.isFile() || file.size() == 0) return;
  AnalyzeRequest job{path, mode, deck, false, bpmHint};
  QMutexLocker lock(&m_analysisMutex);
  if (mode == kNormalMode) {
    if (m_analysisJobs.contains(path)) return;
    job.flag = true;
    insertJobLocked(job);
  } else if (mode == kDeckMode) {
    insertJobLocked(job);
  }
  if (m_analysisThread) {
    // The thread drops it when it already holds the path.
    m_analysisThread->addRequest(job);
    if (m_analysisThread->isRunning()) return;
  }
  requestAnalysisStartLocked();
}

void YPlaylistDatabase::requestAnalysisStartLocked() {
  if (QThread::currentThread() == thread()) {
    startAnalysisLocked();
    return;
  }
  // Threads are created and started on the GUI thread only; one posted
  // start serves every job added before it runs.
  if (m_analysisStartPosted) return;
  m_analysisStartPosted = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        QMutexLocker lock(&m_analysisMutex);
        m_analysisStartPosted = false;
        startAnalysisLocked();
      },
      Qt::QueuedConnection);
}

void YPlaylistDatabase::startAnalysisLocked() {
  deleteEndedThreadsLocked();
  if (m_unloading.load()) return;
  if (!m_analysisThread) {
    if (m_analysisJobs.isEmpty()) return;
    dj::registerEngineMetaTypes();
    QList<AnalyzeRequest> jobs;
    jobs.reserve(m_analysisOrder.size());
    for (const QString& path : std::as_const(m_analysisOrder)) jobs << m_analysisJobs.value(path);
    m_analysisThread =
        m_analysisFactory ? m_analysisFactory(jobs) : dj::audio::makeAnalysisThread(jobs);
    // Without an installed analysis the jobs wait.
    if (!m_analysisThread) return;
    m_analysisRuns = 0;
    AnalysisThread* t = m_analysisThread;
    // Qt 6 threads have no terminated(): finished() also ends a stopped run.
    connect(t, &QThread::finished, this, &YPlaylistDatabase::scan_bpm_thread_finished,
            Qt::QueuedConnection);
    connect(t, &AnalysisThread::analyze_message, this, &YPlaylistDatabase::analyze_track_finished,
            Qt::QueuedConnection);
    connect(t, &AnalysisThread::bpm_results, this, &YPlaylistDatabase::bpm_results_received,
            Qt::QueuedConnection);
    connect(t, &AnalysisThread::beats_results, this, &YPlaylistDatabase::beats_results_received,
            Qt::QueuedConnection);
    connect(t, &AnalysisThread::key_results, this, &YPlaylistDatabase::key_results_received,
            Qt::QueuedConnection);
  }
  if (m_analysisThread->isRunning()) return;
  m_analysisThread->abort = 0;
  platform::startInBackground(m_analysisThread, QThread::LowestPriority);
  ++m_analysisRuns;
}

void YPlaylistDatabase::retireAnalysisThreadLocked() {
  AnalysisThread* t = m_analysisThread;
  if (!t) return;
  m_analysisThread = nullptr;
  m_analysisRuns = 0;
  // Its late reports are not this library's business any more; its end
  // has it deleted on the GUI thread.
  disconnect(t, nullptr, this, nullptr);
  m_endingAnalysisThreads << t;
  connect(
      t, &QThread::finished, this,
      [this] {
        QMutexLocker lock(&m_analysisMutex);
        deleteEndedThreadsLocked();
      },
      Qt::QueuedConnection);
  t->requestStop();
}

void YPlaylistDatabase::deleteEndedThreadsLocked() {
  if (QThread::currentThread() != thread()) return;
  for (qsizetype i = m_endingAnalysisThreads.size() - 1; i >= 0; --i) {
    AnalysisThread* t = m_endingAnalysisThreads[i];
    if (!t->isFinished()) continue;
    m_endingAnalysisThreads.removeAt(i);
    delete t;
  }
}

void YPlaylistDatabase::cancelAnalysis(int deck, bool restart) {
  QMutexLocker lock(&m_analysisMutex);
  AnalysisThread* t = m_analysisThread;
  if (!t || !t->isRunning() || !t->hasRequests() || t->currentId() != deck) return;
  // The deck's jobs go; the thread is asked to end and nobody waits for it.
  retireAnalysisThreadLocked();
  for (auto it = m_analysisJobs.begin(); it != m_analysisJobs.end();) {
    if (it->id == deck) {
      m_analysisOrder.removeOne(it.key());
      it = m_analysisJobs.erase(it);
    } else {
      ++it;
    }
  }
  if (restart && !m_analysisJobs.isEmpty()) requestAnalysisStartLocked();
}

void YPlaylistDatabase::stopAnalysis() {
  QMutexLocker lock(&m_analysisMutex);
  if (!m_analysisThread || !m_analysisThread->isRunning()) return;
  m_analysisThread->requestStop();
  m_analysisJobs.clear();
  m_analysisOrder.clear();
}

bool YPlaylistDatabase::analysisIdle() const {
  QMutexLocker lock(&m_analysisMutex);
  if (!m_analysisJobs.isEmpty() || m_analysisStartPosted || !m_endingAnalysisThreads.isEmpty())
    return false;
  return !m_analysisThread || (!m_analysisThread->isRunning() && m_analysisRuns == 0);
}

void YPlaylistDatabase::AnalyzeImportedTracks(dj::dbase::TrackList tracks) {
  updateAllTracks(tracks);  // the tags first
  if (tracks.isEmpty()) {
    emit show_stop_analyze(false);
    return;
  }
  for (const TrackPtr& track : std::as_const(tracks)) {
    if (track) queueAnalysis(track->absolutePath(), float(track->bpm()), 0, kNormalMode);
  }
  emit show_stop_analyze(true);
}

void YPlaylistDatabase::scan_bpm_thread_finished() { analysisEnded(); }

void YPlaylistDatabase::scan_bpm_thread_stopped() { analysisEnded(); }

void YPlaylistDatabase::analysisEnded() {
  {
    QMutexLocker lock(&m_analysisMutex);
    deleteEndedThreadsLocked();
    // A retired thread's end, or an earlier run's end while a newer run goes
    // on, changes nothing.
    if (!m_analysisThread || sender() != m_analysisThread) return;
    if (m_analysisRuns > 0) --m_analysisRuns;
    if (m_analysisRuns > 0) return;
    // finished() comes just before the run is over.
    m_analysisThread->wait();
    if (m_analysisThread->hasRequests() && !m_unloading.load()) {
      // A job landed while the run was leaving.
      m_analysisThread->abort = 0;
      platform::startInBackground(m_analysisThread, QThread::LowestPriority);
      ++m_analysisRuns;
      return;
    }
    m_analysisJobs.clear();
    m_analysisOrder.clear();
  }
  // The batch is over: what it could not analyse is told once.
  const QString notice = m_analysisFailures.takeNotice();
  if (!notice.isEmpty()) reportError(notice);
  emit hide_stop_analyze();
}

void YPlaylistDatabase::bpm_results_received(dj::AUDIOEnum, int, QVariant value) {
  if (!holds<dj::AUDIOBPMResults>(value)) return;
  const auto results = value.value<dj::AUDIOBPMResults>();
  if (results.path.isEmpty()) return;
  if (results.bpm == 0.0 && !results.flag) return;
  // No tempo found: the track keeps the one it has.
  if (!(results.bpm >= 0.0)) return;
  {
    QMutexLocker lock(&m_databaseMutex);
    const TrackPtr track = getTrack(results.path);
    if (!track) return;
    track->setText(ColumnBpm, bpmText(results.bpm));
  }
  emit updateTracksTable(results.path, false);
}

void YPlaylistDatabase::beats_results_received(dj::AUDIOEnum, int, QVariant value) {
  if (!holds<dj::AUDIOBPMResults>(value)) return;
  const auto results = value.value<dj::AUDIOBPMResults>();
  if (results.path.isEmpty() || (results.beats.isEmpty() && !results.flag)) return;
  QVector<double> times;
  times.reserve(results.beats.size());
  for (const dj::AUDIOBeatInfo& beat : results.beats) times << beat.time;
  QMutexLocker lock(&m_databaseMutex);
  const TrackPtr track = getTrack(results.path);
  if (!track) return;
  track->setBeats(times);
  QMutexLocker record(&track->mutex);
  track->timeSignature = results.timeSignature;
  track->bpmOffset = results.gridOffset;
}

void YPlaylistDatabase::key_results_received(dj::AUDIOEnum, int, QVariant value) {
  if (!holds<dj::AUDIOKeyResults>(value)) return;
  const auto results = value.value<dj::AUDIOKeyResults>();
  if (results.path.isEmpty()) return;
  {
    QMutexLocker lock(&m_databaseMutex);
    const TrackPtr track = getTrack(results.path);
    if (!track) return;
    if (!track->text(ColumnKey).isEmpty() && !results.flag) return;
    track->setText(ColumnKey, QString::number(results.key));
  }
  emit updateTracksTable(results.path, false);
}

void YPlaylistDatabase::analyze_track_finished(dj::AUDIOEnum state, int deck, QVariant value) {
  if (state != dj::AUDIO_ANALYSIS_PROGRESS || !holds<dj::AudioAnalyzeData>(value)) return;
  const auto data = value.value<dj::AudioAnalyzeData>();
  const QString failure = m_analysisFailures.take(data);
  if (!failure.isEmpty()) Logger::log(failure);
  dj::control_value action;
  action.text = data.path;
  action.temporary = data.flag;
  action.payload = value;
  emit send_ui_action(dj::UI_database, deck, action);
  // The library panel hands its next track over once one is done.
  if (data.status == kFinished || data.status == kFailed) emit get_next_track_to_analyze();
  if (data.status != kFinished || data.path.isEmpty()) return;
  const TrackPtr track = getTrack(data.path);
  if (!track) return;
  {
    QMutexLocker lock(&m_databaseMutex);
    // The decoded length wins over any other, tempo found or not.
    if (data.lengthSeconds > 0.0)
      track->setText(ColumnLength, QString::number(data.lengthSeconds, 'g', 6));
    QMutexLocker record(&track->mutex);
    track->max_val_gain = data.loudness;
    if (data.lengthSeconds > 0.0) track->length_decoded = true;
  }
  // The save writes the tempo, key and grid gathered by the other slots too.
  saveTracks({track}, true);
  if (data.lengthSeconds > 0.0) emit updateTracksTable(data.path, false);
}

}  // namespace dj::dbase
