#include "library/librarywriter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <cstring>

#include "app/logger.h"
#include "library/librarysql.h"
#include "platform/system/fatalsignals.h"

namespace dj::dbase {

namespace {

std::atomic<int> g_retryPauseMs{LibraryWriter::kRetryPauseMs};
std::atomic<int> g_noticeAfterMs{LibraryWriter::kNoticeAfterMs};

QString changeCount(qsizetype count) {
  return count == 1 ? QStringLiteral("1 library change")
                    : QStringLiteral("%1 library changes").arg(count);
}

}  // namespace

LibraryWriter::LibraryWriter(Connect connect, OpenFile openFile, QObject* parent)
    : QThread(parent), m_connect(std::move(connect)), m_openFile(std::move(openFile)) {
  setObjectName(QStringLiteral("LibraryWriter"));
}

LibraryWriter::~LibraryWriter() {
  // Nothing queued is dropped by a deletion either.
  stop();
}

void LibraryWriter::setRetryTimes(int pauseMs, int noticeAfterMs) {
  g_retryPauseMs.store(pauseMs);
  g_noticeAfterMs.store(noticeAfterMs);
}

LibraryWriter::Outcome LibraryWriter::outcomeOf(bool ok, const QSqlDatabase& db, QSqlError& why,
                                                const QSqlError& met) {
  if (ok) return Outcome::Written;
  why = met.type() != QSqlError::NoError ? met : sql::connectionError(db);
  return sql::isFileError(why) ? Outcome::Refused : Outcome::Failed;
}

void LibraryWriter::add(Write write, Answer answer) {
  bool start = false;
  bool late = false;
  QString file = m_openFile ? m_openFile() : QString();
  {
    std::lock_guard lock(m_mutex);
    ++m_unanswered;
    // After the stop nothing reaches the file any more.
    late = m_stop;
    if (!late) {
      m_jobs.push_back({std::move(write), std::move(answer), std::move(file)});
      start = !std::exchange(m_started, true);
    }
  }
  if (late) {
    Logger::log("A library change came after the library was stored: it was not written.");
    this->answer(std::move(answer), false);
    return;
  }
  if (start) QThread::start(QThread::LowPriority);
  m_wake.notify_all();
}

void LibraryWriter::requestStop() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
}

QString LibraryWriter::stop() {
  requestStop();
  bool started = false;
  {
    std::lock_guard lock(m_mutex);
    started = m_started;
  }
  if (started) {
    wait();
    m_exit.await(*this);
  }
  std::lock_guard lock(m_mutex);
  return m_notWritten;
}

void LibraryWriter::answer(Answer answer, bool written) {
  // The one copy travels with the call: what it holds is let go on the
  // owner's thread.
  QMetaObject::invokeMethod(
      this,
      [this, answer = std::move(answer), written] {
        if (answer) answer(written);
        --m_unanswered;
      },
      Qt::QueuedConnection);
}

bool LibraryWriter::dropWritesForAnotherFile() {
  if (!m_openFile) return false;
  const QString open = m_openFile();
  std::deque<Job> dropped;
  QString file;
  {
    std::lock_guard lock(m_mutex);
    while (!m_jobs.empty() && m_jobs.front().file != open) {
      file = m_jobs.front().file;
      dropped.push_back(std::move(m_jobs.front()));
      m_jobs.pop_front();
    }
  }
  if (dropped.empty()) return false;
  const QString message = changeCount(qsizetype(dropped.size())) +
                          " not saved: they were made in " + QFileInfo(file).fileName() +
                          ", and another library was opened before they could be written";
  for (Job& job : dropped) answer(std::move(job.answer), false);
  emit writeFailed(message, message + " (" + file + ")");
  return true;
}

bool LibraryWriter::foldLog() {
  QSqlDatabase db = m_connect();
  // No file open (closed, or refused since): nothing is left to fold in.
  if (!db.isOpen()) return true;
  QSqlQuery query(db);
  // Its answer: busy, the log's frames, the frames now in the file (-1 and
  // -1 when the file keeps no log).
  if (!query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) || !query.next())
    return false;
  return query.value(0).toInt() == 0 && query.value(1).toInt() == query.value(2).toInt();
}

void LibraryWriter::run() {
  platform::add_signal_stack();
  QElapsedTimer failing;  // since the first of the tries that failed in a row
  bool told = false;      // those failures were said
  bool unfolded = false;  // writes made are in the file's log only
  for (;;) {
    Write* write = nullptr;
    bool lastTry = false;
    {
      std::unique_lock lock(m_mutex);
      const auto asked = [this] { return !m_jobs.empty() || m_stop; };
      // A log another connection's reader held back is folded in once it
      // lets go: tried again at each pause while nothing else is asked.
      while (unfolded && !asked()) {
        if (m_wake.wait_for(lock, std::chrono::milliseconds(g_retryPauseMs.load()), asked))
          break;
        lock.unlock();
        unfolded = !foldLog();
        lock.lock();
      }
      m_wake.wait(lock, asked);
      if (m_jobs.empty()) break;
    }
    if (dropWritesForAnotherFile()) continue;
    {
      std::unique_lock lock(m_mutex);
      if (m_jobs.empty()) break;
      // Only this thread takes jobs off the queue, and adding one moves
      // none: the first stays where it is while it is tried.
      write = &m_jobs.front().write;
      lastTry = m_stop;
    }
    QElapsedTimer attempt;
    attempt.start();
    QSqlDatabase db = m_connect();
    QSqlError error;
    const Outcome outcome = db.isOpen() ? (*write)(db, error) : Outcome::Refused;
    if (error.type() == QSqlError::NoError) error = sql::connectionError(db);
    const int systemError = sql::systemError(db);
    db = QSqlDatabase();
    if (outcome != Outcome::Refused) {
      Answer done;
      bool last = false;
      {
        std::lock_guard lock(m_mutex);
        done = std::move(m_jobs.front().answer);
        m_jobs.pop_front();
        last = m_jobs.empty();
      }
      // What the DJ did is in the library file itself, flushed to the disk,
      // once nothing else waits: SQLite alone would leave small writes in
      // the file's log until it holds a thousand pages or the program ends.
      if (outcome == Outcome::Written) unfolded = true;
      if (unfolded && last) unfolded = !foldLog();
      if (outcome == Outcome::Failed)
        Logger::log("A library change could not be written: " + error.text());
      answer(std::move(done), outcome == Outcome::Written);
      if (told) {
        const QString message = QStringLiteral(
            "The library changes not saved before are in the "
            "library file now.");
        Logger::log(message);
        emit writesLanded(message);
      }
      failing.invalidate();
      told = false;
      continue;
    }
    // The file refused it: it stays first, so that the writes keep their
    // order; at the last try, what waits is given up.
    std::unique_lock lock(m_mutex);
    const QString reason = sql::fileRefusalReason(error, systemError);
    const QString sqlite =
        QStringLiteral(" (SQLite: %1%2)")
            .arg(error.databaseText().isEmpty() ? error.text() : error.databaseText(),
                 systemError != 0 ? "; " + QString::fromLocal8Bit(strerror(systemError))
                                  : QString());
    if (lastTry) {
      std::deque<Job> lost;
      lost.swap(m_jobs);
      m_notWritten = changeCount(qsizetype(lost.size())) + " not saved: " + reason;
      const QString message = m_notWritten;
      lock.unlock();
      for (Job& dropped : lost) answer(std::move(dropped.answer), false);
      emit writeFailed(message, message + sqlite);
      break;
    }
    if (!failing.isValid()) failing = attempt;
    if (!told && failing.hasExpired(g_noticeAfterMs.load())) {
      told = true;
      const QString message = changeCount(qsizetype(m_jobs.size())) + " not saved yet: " + reason;
      lock.unlock();
      emit writeFailed(message,
                       message + sqlite +
                           QString(", tried again every %1 s").arg(g_retryPauseMs.load() / 1000.0));
      lock.lock();
    }
    m_wake.wait_for(lock, std::chrono::milliseconds(g_retryPauseMs.load()),
                    [this] { return m_stop; });
  }
  m_exit.mark();
}

}  // namespace dj::dbase
