#include "library/savetodatabasethread.h"

#include <QElapsedTimer>
#include <QSet>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <sqlite3.h>

#include "app/logger.h"
#include "library/librarysql.h"
#include "library/yplaylistdatabase.h"
#include "platform/system/fatalsignals.h"

namespace dj::dbase {

SaveToDatabaseThread::SaveToDatabaseThread(YPlaylistDatabase* database, QObject* parent)
    : QThread(parent), m_database(database) {}

SaveToDatabaseThread::~SaveToDatabaseThread() {
  // Nothing queued is dropped by a deletion either.
  if (isRunning()) stop(nullptr, nullptr);
  wait();
  m_exit.await(*this);
}

void SaveToDatabaseThread::addTracks(const TrackList& tracks, bool analysed) {
  if (tracks.isEmpty()) return;
  {
    std::lock_guard lock(m_mutex);
    m_pending.append(tracks);
    m_pendingAnalysed.append(QList<bool>(tracks.size(), analysed));
  }
  m_wake.notify_all();
}

void SaveToDatabaseThread::hold(bool held) {
  {
    std::lock_guard lock(m_mutex);
    m_held = held;
  }
  m_wake.notify_all();
}

QString SaveToDatabaseThread::stop(ProgressCallback callback, void* userData) {
  {
    std::lock_guard lock(m_mutex);
    m_callback = callback;
    m_userData = userData;
    m_stop = true;
  }
  m_wake.notify_all();
  wait();
  m_exit.await(*this);
  std::lock_guard lock(m_mutex);
  return m_notSaved;
}

namespace {

std::atomic<int> g_retryPauseMs{SaveToDatabaseThread::kRetryPauseMs};
std::atomic<int> g_noticeAfterMs{SaveToDatabaseThread::kNoticeAfterMs};

// SQLite's own words, without the driver's.
QString sqliteText(const QSqlError& error) {
  return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// Why the file refused the batch, in the DJ's words.
QString refusalReason(const YPlaylistDatabase::BatchWrite& outcome) {
  return sql::fileRefusalReason(outcome.error, outcome.systemError);
}

// The log's line: the status line's words with SQLite's own.
QString withSQLiteReason(const QString& message, const YPlaylistDatabase::BatchWrite& outcome) {
  QString line = message + " (SQLite: " + sqliteText(outcome.error);
  if (outcome.systemError != 0)
    line += "; " + QString::fromLocal8Bit(strerror(outcome.systemError));
  return line + ")";
}

QString trackCount(int count) {
  return count == 1 ? QStringLiteral("1 track") : QStringLiteral("%1 tracks").arg(count);
}

// "3 tracks not saved: ", with the analyses among them ("3 tracks not
// saved, with 2 analyses: "). Records queued more than once are one track
// to the DJ.
QString notSavedText(const TrackList& tracks, const QList<bool>& analysed, const char* state) {
  QSet<const Track*> distinct;
  QSet<const Track*> withAnalysis;
  for (qsizetype i = 0; i < tracks.size(); ++i) {
    distinct.insert(tracks[i].get());
    if (analysed.value(i)) withAnalysis.insert(tracks[i].get());
  }
  QString text = trackCount(int(distinct.size())) + " " + state;
  if (withAnalysis.size() == 1) text += QStringLiteral(", with 1 analysis");
  if (withAnalysis.size() > 1)
    text += QStringLiteral(", with %1 analyses").arg(withAnalysis.size());
  return text + QStringLiteral(": ");
}

}  // namespace

void SaveToDatabaseThread::setRetryTimes(int pauseMs, int noticeAfterMs) {
  g_retryPauseMs.store(pauseMs);
  g_noticeAfterMs.store(noticeAfterMs);
}

void SaveToDatabaseThread::run() {
  platform::add_signal_stack();
  qint64 saved = 0;
  qint64 total = -1;  // fixed at the first report of a stop
  bool callbackRead = false;
  ProgressCallback callback = nullptr;
  void* userData = nullptr;
  QElapsedTimer failing;  // since the first of the tries that failed in a row
  bool told = false;      // those failures were said
  for (;;) {
    TrackList batch;
    QList<bool> batchAnalysed;
    // Under the lock: the batch goes back ahead of what came since, so that
    // a record's writes stay in their order, and a stop's report counts the
    // next try from the start.
    const auto putBatchBack = [&] {
      batch.append(m_pending);
      m_pending.swap(batch);
      batchAnalysed.append(m_pendingAnalysed);
      m_pendingAnalysed.swap(batchAnalysed);
      saved = 0;
      total = -1;
    };
    bool lastTry = false;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return (!m_pending.isEmpty() && !m_held) || m_stop; });
      if (m_pending.isEmpty()) break;
      batch.swap(m_pending);
      batchAnalysed.swap(m_pendingAnalysed);
      lastTry = m_stop;
    }
    bool cancelled = false;
    qsizetype cancelledAt = 0;  // the first track of the batch left unwritten
    QElapsedTimer attempt;
    attempt.start();
    const YPlaylistDatabase::BatchWrite outcome =
        m_database->writeTracks(batch, [&](qsizetype index) {
          std::unique_lock lock(m_mutex);
          if (!m_stop) return true;
          if (!callbackRead) {
            callback = m_callback;
            userData = m_userData;
            callbackRead = true;
          }
          // Without a callback nobody watches: everything is written.
          if (!callback) return true;
          if (total < 0) total = (batch.size() - index) + m_pending.size();
          lock.unlock();
          if (!callback(total > 0 ? int(saved * 100 / total) : 0, userData)) {
            cancelled = true;
            cancelledAt = index;
            return false;
          }
          ++saved;
          return true;
        });
    // A batch committed into a log another program removed from the folder
    // is in no file yet that anyone else reads: it is written again, through
    // the connection opened in its place, and only that is said.
    const bool intoRemovedLog = outcome.committed && !cancelled && !m_database->logStillInFolder();
    if (intoRemovedLog) {
      std::lock_guard lock(m_mutex);
      putBatchBack();
      continue;
    }
    if (outcome.committed) {
      // The line said the tracks wait: it says their end too.
      if (told)
        emit savedAfterWait(
            QStringLiteral("The tracks not saved before are in the library file now."));
      failing.invalidate();
      told = false;
    }
    if (cancelled) {
      // What was written is committed; the rest is dropped, and said.
      std::unique_lock lock(m_mutex);
      const qsizetype from = outcome.committed ? cancelledAt : 0;
      TrackList dropped = batch.mid(from) + m_pending;
      const QList<bool> droppedAnalysed = batchAnalysed.mid(from) + m_pendingAnalysed;
      m_pending.clear();
      m_pendingAnalysed.clear();
      if (!dropped.isEmpty()) {
        m_notSaved = notSavedText(dropped, droppedAnalysed, "not saved") +
                     (outcome.committed ? QStringLiteral("the close was cancelled")
                                        : refusalReason(outcome));
        const QString message = m_notSaved;
        lock.unlock();
        emit saveFailed(message, outcome.committed ? message : withSQLiteReason(message, outcome));
      }
      break;
    }
    if (outcome.committed) continue;

    // None of the batch reached the file: it is tried again.
    std::unique_lock lock(m_mutex);
    putBatchBack();
    const QString reason = refusalReason(outcome);
    if (lastTry) {
      m_notSaved = notSavedText(m_pending, m_pendingAnalysed, "not saved") + reason;
      m_pending.clear();
      m_pendingAnalysed.clear();
      const QString message = m_notSaved;
      lock.unlock();
      emit saveFailed(message, withSQLiteReason(message, outcome));
      break;
    }
    // A busy file's try waits out the busy timeout: the failure is timed
    // from the start of the first try that failed.
    if (!failing.isValid()) failing = attempt;
    if (!told && failing.hasExpired(g_noticeAfterMs.load())) {
      told = true;
      const QString message = notSavedText(m_pending, m_pendingAnalysed, "not saved yet") + reason;
      lock.unlock();
      emit saveFailed(message,
                      withSQLiteReason(message, outcome) +
                          QString(", tried again every %1 s").arg(g_retryPauseMs.load() / 1000.0));
      lock.lock();
    }
    m_wake.wait_for(lock, std::chrono::milliseconds(g_retryPauseMs.load()),
                    [this] { return m_stop; });
  }
  m_exit.mark();
}

}  // namespace dj::dbase
