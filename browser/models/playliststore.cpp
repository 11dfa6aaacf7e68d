/*
 * Passes playlist writes from the owner's thread to one worker and brings the results back. The
 * public calls wrap their arguments in a closure, enqueue() numbers it and starts the worker if
 * needed, workLoop() runs the closures one by one, and deliverResults() emits the signals on the
 * store's thread. The two queues and the stop flag are shared under m_mutex. The jobs themselves
 * run outside it, so asking for another one does not wait for a file being written.
 */
#include "browser/models/playliststore.h"

#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include "library/playlistpaths.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

PlaylistStore::PlaylistStore(YPlaylistDatabase* library, QObject* parent)
    : QObject(parent), m_library(library) {}

PlaylistStore::~PlaylistStore() {
  if (!m_thread) return;
  {
    // Set under the mutex, so the worker cannot test the flag, miss the wake-up and then sleep for
    // good.
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_thread->wait();
  m_exit.await(*m_thread);
}

int PlaylistStore::exportTracks(int kind, const QString& name, const TrackList& tracks) {
  return exportTracks(kind, name, [tracks] { return tracks; });
}

int PlaylistStore::exportTracks(int kind, const QString& name,
                                std::function<TrackList()> makeTracks) {
  YPlaylistDatabase* library = m_library;
  return enqueue([library, kind, name, makeTracks = std::move(makeTracks)] {
    const TrackList tracks = makeTracks();
    if (library) {
      const QString path = library->exportPlaylist(kind, name, tracks);
      return Outcome{path, !path.isEmpty(), {}};
    }
    const QString path = playlistExportPath(name, kind);
    return Outcome{path, writeTracksAsPlaylist(kind, tracks, QFileInfo(path), path), {}};
  });
}

int PlaylistStore::rewritePlaylist(const QString& url, const TrackList& tracks) {
  YPlaylistDatabase* library = m_library;
  return enqueue([library, url, tracks] {
    if (library) return Outcome{url, library->setPlaylistTracks(url, tracks), {}};
    // A file whose name gives no known playlist kind is written as M3U.
    const int kind = playlistFileKind(QFileInfo(url));
    return Outcome{url,
                   writeTracksAsPlaylist(kind == PlaylistNone ? PlaylistM3U : kind, tracks,
                                         QFileInfo(url), url),
                   {}};
  });
}

int PlaylistStore::appendTracks(const QString& path, const TrackList& tracks) {
  YPlaylistDatabase* library = m_library;
  return enqueue([library, path, tracks] {
    Outcome outcome{path, false, {}};
    outcome.ok = library ? library->appendPlaylistTracks(path, tracks, &outcome.refusal)
                         : appendToPlaylistFile(QFileInfo(path), tracks, nullptr, &outcome.refusal);
    return outcome;
  });
}

int PlaylistStore::enqueue(std::function<Outcome()> run) {
  // Needs no lock, as the worker never touches the counter: it reads the id from its job.
  const int id = ++m_lastId;
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back({id, std::move(run)});
  }
  // The job is queued before the thread exists, so a new worker finds it through the wait's
  // predicate even if no one was waiting at the notify.
  if (!m_thread) {
    m_thread.reset(QThread::create([this] {
      workLoop();
      m_exit.mark();
    }));
    m_thread->setObjectName(QStringLiteral("PlaylistStore"));
    m_thread->start();
  }
  m_wake.notify_one();
  return id;
}

void PlaylistStore::workLoop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
      // The stop counts only once the queue is empty: with three jobs waiting, all three still
      // run.
      if (m_jobs.empty()) return;  // stopping, and every job done
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    Outcome outcome = job.run();
    {
      std::lock_guard lock(m_mutex);
      m_results.push_back({job.id, std::move(outcome)});
    }
    // Posted to the store's thread; dropped if the store is gone by then.
    QMetaObject::invokeMethod(this, "deliverResults", Qt::QueuedConnection);
  }
}

void PlaylistStore::deliverResults() {
  std::deque<Result> results;
  {
    // Swapping under the lock and emitting after it lets a slot ask for a new job, which takes the
    // same non-recursive mutex. If two jobs end before the first call runs, that call delivers
    // both and the second finds nothing.
    std::lock_guard lock(m_mutex);
    results.swap(m_results);
  }
  // An earlier call may have taken these results already.
  for (const Result& result : results) {
    const Outcome& outcome = result.outcome;
    if (!outcome.ok && !outcome.refusal.isEmpty())
      emit refused(result.id, outcome.path, outcome.refusal);
    emit finished(result.id, outcome.path, outcome.ok);
  }
}

}  // namespace dj::dbase
