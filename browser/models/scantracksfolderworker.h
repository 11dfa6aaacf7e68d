#pragma once

#include <QDateTime>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "library/track.h"

namespace dj::dbase {

class ThreadStartQueue;

// The whole seconds of the tracks' lengths, summed as the footer counts
// them (truncated after each track).
int listSeconds(const TrackList& tracks);

// Builds the track table's lists off the GUI thread, one job at a time:
// the files of a folder or a playlist file, the fixed sources (all songs,
// samples, recordings) and the library's queries (artist, genre, recently
// added, most played, a history window). Each job ends with one
// updateTracksTable carrying the whole list, its total length and the job's
// number; new and changed files are then queued for tag reading.
//
// There is one job slot: a newer job replaces a pending one and ends a
// running one at its next file, without its signal. The thread sleeps
// until a job or the stop comes. Threads of this kind start through a
// start queue (by default one of 10 slots for the whole process).
class ScanTracksFolderWorker : public QThread {
  Q_OBJECT
 public:
  // Job kinds, as the browser's categories number them.
  enum Kind {
    ITunesPlaylist = 5,
    PlaylistFile = 6,
    MostPlayed = 8,
    RecentlyAdded = 9,
    Folder = 10,
    Genre = 15,
    HistoryGroup = 16,
    Recordings = 18,
    AllSongs = 20,
    AllSamples = 21,
    Artist = 22,
    Samples = 26,
  };
  struct Job {
    int kind = 0;
    QString path;        // the folder, or "."
    QString text;        // the playlist file, artist or genre
    QDateTime from, to;  // a query's window
    TrackList tracks;    // an iTunes playlist's tracks
    quint64 number = 0;  // the caller's job number, handed back
  };

  // queue: null for the process's own queue of 10.
  explicit ScanTracksFolderWorker(ThreadStartQueue* queue = nullptr);
  // Ends a running job within one file and waits for the thread; a thread
  // still waiting in the start queue is taken out of it.
  ~ScanTracksFolderWorker() override;

  // Any time, from the owner's thread.
  void setJob(const Job& job);
  // Once, after the first job: starts the thread through the start queue.
  void startThread();

  // The label of a kind's result ("Mix" for recordings ...); a folder's
  // and a playlist's label is its path.
  static QString label(const Job& job);

 signals:
  void updateTracksTable(dj::dbase::TrackList tracks, QString source, quint64 job, int seconds);
  // The folder job has listed its folder.
  void notifyLoadingMessage(QString folder);
  // After a playlist job's updateTracksTable: the entries its list left
  // out (how many, and why), for the status line.
  void entriesLeftOut(QString notice, quint64 job);

 public slots:
  void stopThreadReceived() {}

 protected:
  void run() override;

 private:
  // Whether the job was replaced or the worker is stopping: the handlers
  // ask before each file.
  bool superseded(const Job& job) const;
  void runJob(const Job& job);
  bool listFolder(const Job& job, TrackList& tracks, QStringList& tags);
  // `notice` gets what the table leaves out of the playlist, for the
  // status line.
  bool listPlaylist(const Job& job, TrackList& tracks, QStringList& tags, QString& notice);
  bool listSampleFolders(const Job& job, TrackList& tracks, QStringList& tags);
  bool takeCachedTracks(const Job& job, TrackList& tracks, QStringList& tags);
  TrackList query(const Job& job) const;

  ThreadStartQueue* m_queue;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::optional<Job> m_pending;  // under m_mutex
  bool m_stop = false;           // under m_mutex
  std::atomic<quint64> m_latest{0};
  std::atomic<bool> m_stopping{false};
};

}  // namespace dj::dbase
