#pragma once

#include <QThread>
#include <condition_variable>
#include <mutex>

#include "app/threadexit.h"
#include "library/track.h"

namespace dj::dbase {

class YPlaylistDatabase;

// Writes tracks to the library file in the background. Whatever is pending
// when the thread wakes is written as one batch: one transaction, each
// track in a savepoint of its own, so a track that fails is rolled back
// alone and the others are committed. The thread sleeps until work or a
// stop arrives.
//
// A batch the file took none of (another program holds its write lock,
// the disk is full) stays queued, ahead of what came since, and is tried
// again after a pause until it is written or the thread stops. Failing for
// longer than a few seconds is said once, with the tracks waiting and the
// reason; a stop makes a last try, and its failure is said too.
//
// It is created, started and deleted on the GUI thread; addTracks and stop
// may be called from any thread.
class SaveToDatabaseThread : public QThread {
  Q_OBJECT
 public:
  using ProgressCallback = bool (*)(int percent, void* userData);

  explicit SaveToDatabaseThread(YPlaylistDatabase* database, QObject* parent = nullptr);
  ~SaveToDatabaseThread() override;

  // Queues the tracks (the same record may be queued more than once; each
  // is written when its turn comes, as it is then). Analysed: the write
  // carries what an analysis found, which the reports of tracks not
  // written count apart.
  void addTracks(const TrackList& tracks, bool analysed = false);
  // Holds what is queued back while `held`: the library's tracks are being
  // read then, and a write would make that read stale. A stop writes
  // everything all the same.
  void hold(bool held);
  // Writes everything pending and waits until the thread has ended. With a
  // callback, each track is preceded by a report of the percentage written;
  // a false answer commits what was written and drops the rest. Returns
  // what the last try could not write, as said ("3 tracks not saved: the
  // disk is full", "3 tracks not saved, with 2 analyses: ..."); empty when
  // everything was written.
  QString stop(ProgressCallback callback, void* userData);

  // The pause between two tries of a batch the file refused, and how long
  // the tries fail before that is said. For tests that cannot wait as long.
  static void setRetryTimes(int pauseMs, int noticeAfterMs);
  static constexpr int kRetryPauseMs = 2000;
  static constexpr int kNoticeAfterMs = 5000;

 signals:
  void FileSaved();
  // Tracks could not be written for a while, or at the stop for good:
  // message is for the status line, logged names SQLite's reason too.
  void saveFailed(QString message, QString logged);
  // The tracks said not saved yet are in the file now.
  void savedAfterWait(QString message);

 protected:
  void run() override;

 private:
  YPlaylistDatabase* m_database;
  // The standard pair rather than Qt's: Qt's wait condition unlocks and
  // relocks inside uninstrumented code, which the race checker takes for a
  // double lock.
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  bool m_held = false;
  TrackList m_pending;
  QList<bool> m_pendingAnalysed;  // by entry of m_pending
  ProgressCallback m_callback = nullptr;
  void* m_userData = nullptr;
  QString m_notSaved;  // what the last try at the stop could not write
  dj::common::ThreadExit m_exit;
};

}  // namespace dj::dbase
