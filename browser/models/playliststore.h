#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "app/threadexit.h"
#include "library/track.h"

class QThread;

namespace dj::dbase {

class YPlaylistDatabase;

// Writes playlists off the GUI thread: one worker thread, started by the
// first job, runs the jobs in the order they were asked for. Each job ends
// with finished(jobId, path, ok), delivered on the store's own thread once
// the file and the library's rows are complete. The tracks are shared
// records: the caller hands over its own list, never a shown working list.
//
// The library's playlist operations run on the worker thread with that
// thread's own connection to the library file.
//
// Deleting the store finishes the jobs already asked for (their finished
// signals are not delivered then).
class PlaylistStore : public QObject {
  Q_OBJECT
 public:
  // `library` may be null: the jobs then write files only.
  explicit PlaylistStore(YPlaylistDatabase* library, QObject* parent = nullptr);
  ~PlaylistStore() override;

  // Each returns the job's id (1, 2, ...).
  // The tracks written as a new playlist named `name` of that kind in the
  // export folder, and registered; finished gives its path (empty when
  // the name was refused or the file could not be written).
  int exportTracks(int kind, const QString& name, const TrackList& tracks);
  // As above, with the tracks made by `tracks` on the worker thread when
  // the job runs (it must only read what it captured and what is
  // thread-safe).
  int exportTracks(int kind, const QString& name, std::function<TrackList()> tracks);
  // The library playlist of file `url` rewritten with the tracks, in its
  // own format, and its rows replaced.
  int rewritePlaylist(const QString& url, const TrackList& tracks);
  // The tracks appended to the playlist file's own entries (entries the
  // library does not know are kept); its rows follow when it is
  // registered. A file that could not be read in full is left as it is:
  // refused, then finished with ok false.
  int appendTracks(const QString& path, const TrackList& tracks);

 signals:
  // A job that left its file as it was, and why (for the user), just
  // before its finished.
  void refused(int jobId, const QString& path, const QString& reason);
  void finished(int jobId, const QString& path, bool ok);

 private:
  // What a job did: the path written, whether it worked, and why a file
  // was left as it was.
  struct Outcome {
    QString path;
    bool ok = false;
    QString refusal;
  };

  struct Job {
    int id = 0;
    // Runs on the worker thread.
    std::function<Outcome()> run;
  };

  struct Result {
    int id = 0;
    Outcome outcome;
  };

  int enqueue(std::function<Outcome()> run);
  void workLoop();
  // GUI thread: emits finished for every job done so far, in order.
  Q_INVOKABLE void deliverResults();

  YPlaylistDatabase* m_library;
  // Standard primitives: the thread checker sees their waits (it does not
  // see inside Qt's wait condition). The results cross under the mutex as
  // well; the queued call that wakes the GUI thread carries nothing, as
  // Qt hands its own data over out of the checker's sight.
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;        // guarded by m_mutex
  std::deque<Result> m_results;  // guarded by m_mutex
  bool m_stopping = false;       // guarded by m_mutex
  int m_lastId = 0;              // GUI thread
  std::unique_ptr<QThread> m_thread;
  dj::common::ThreadExit m_exit;
};

}  // namespace dj::dbase
