#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "app/threadexit.h"

namespace dj::dbase {

// Writes to the library file that the GUI thread asks for (a column's
// layout, the browser's options, a favourite folder's row), on a thread of
// their own, one after another in the order asked: the GUI thread never
// waits for the file, however long another program holds its write lock.
//
// A write the file refuses for a fault of its own (busy, full, not
// writable) is tried again after a pause, ahead of what came since, until
// the file takes it or the writer stops; one that fails for itself (a
// statement the file holds no row for) is given up and answered false.
// Failing for longer than a few seconds is said once; the end of that wait
// is said too. Once the queue is empty, what was written is copied from the
// file's write-ahead log into the file and flushed to the disk, so that it
// is there within a pause even when no more comes before the quit. A stop makes a last try of what waits: what it could not
// write is answered false and counted in stop()'s answer.
//
// Created and deleted on the library's thread; add and stop from any.
class LibraryWriter : public QThread {
  Q_OBJECT
 public:
  // What one try of a write did.
  enum class Outcome { Written, Failed, Refused };
  // A write: runs on the writer's thread with its connection to the file,
  // and is let go there (what it holds must allow that). Unless written, why
  // holds SQLite's word on the failure, as it was met.
  using Write = std::function<Outcome(QSqlDatabase& db, QSqlError& why)>;
  // Its answer, called and let go on the thread that created the writer:
  // whether it was written. Dropped unanswered when the writer goes first.
  using Answer = std::function<void(bool written)>;
  // The calling thread's connection to the open file (the library's).
  using Connect = std::function<QSqlDatabase()>;
  // The open file's path. Given, a write is made only in the file open when
  // it was asked for: one asked before another library was opened is given
  // up, and said, rather than written into the other file.
  using OpenFile = std::function<QString()>;

  explicit LibraryWriter(Connect connect, OpenFile openFile = {}, QObject* parent = nullptr);
  ~LibraryWriter() override;

  // Queues the write; returns at once.
  void add(Write write, Answer answer = {});
  // Whether writes wait or their answers are on their way.
  bool busy() const { return m_unanswered.load() > 0; }
  // The outcome of a write that ran its statements: written when ok, else
  // refused when its error is a fault of the file. The error is `met` when
  // given (a commit's, which its rollback leaves the connection without),
  // else the connection's last; it goes into why.
  static Outcome outcomeOf(bool ok, const QSqlDatabase& db, QSqlError& why,
                           const QSqlError& met = QSqlError());

  // Asks the thread to make its last try and end; returns at once.
  void requestStop();
  // requestStop, then waits until the thread has ended. Returns what the
  // last try could not write, as said ("2 library changes not saved: the
  // library file is busy"); empty when everything was written.
  QString stop();

  // The pause between two tries of a write the file refused, and how long
  // the tries fail before that is said. For tests that cannot wait as long.
  static void setRetryTimes(int pauseMs, int noticeAfterMs);
  static constexpr int kRetryPauseMs = 1000;
  static constexpr int kNoticeAfterMs = 5000;

 signals:
  // Writes waited for the file for a while, or at the stop for good
  // (message for the status line, logged with SQLite's reason too); and
  // the end of a wait that was said.
  void writeFailed(QString message, QString logged);
  void writesLanded(QString message);

 protected:
  void run() override;

 private:
  struct Job {
    Write write;
    Answer answer;
    QString file;  // open when the write was asked for
  };
  // Gives up the writes at the queue's head asked for in a file no longer
  // open, and says so; true when it gave up any.
  bool dropWritesForAnotherFile();
  // Hands an answer to the writer's owner thread.
  void answer(Answer answer, bool written);
  // Copies the file's write-ahead log into the file itself (a checkpoint
  // that waits for no one); true when all of it is there.
  bool foldLog();

  Connect m_connect;
  OpenFile m_openFile;
  std::atomic<int> m_unanswered{0};  // added, and not yet answered
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;
  bool m_stop = false;
  bool m_started = false;
  QString m_notWritten;
  dj::common::ThreadExit m_exit;
};

}  // namespace dj::dbase
