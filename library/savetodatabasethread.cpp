#include "library/savetodatabasethread.h"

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

void SaveToDatabaseThread::addTracks(const TrackList& tracks) {
  if (tracks.isEmpty()) return;
  {
    std::lock_guard lock(m_mutex);
    m_pending.append(tracks);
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

void SaveToDatabaseThread::stop(ProgressCallback callback, void* userData) {
  {
    std::lock_guard lock(m_mutex);
    m_callback = callback;
    m_userData = userData;
    m_stop = true;
  }
  m_wake.notify_all();
  wait();
  m_exit.await(*this);
}

void SaveToDatabaseThread::run() {
  platform::add_signal_stack();
  qint64 saved = 0;
  qint64 total = -1;  // fixed at the first report of a stop
  bool callbackRead = false;
  ProgressCallback callback = nullptr;
  void* userData = nullptr;
  for (;;) {
    TrackList batch;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return (!m_pending.isEmpty() && !m_held) || m_stop; });
      if (m_pending.isEmpty()) break;
      batch.swap(m_pending);
    }
    bool cancelled = false;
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
        return false;
      }
      ++saved;
      return true;
    });
    if (cancelled) {
      // What was written is committed; the rest is dropped.
      std::lock_guard lock(m_mutex);
      m_pending.clear();
      break;
    }
  }
  m_exit.mark();
}

}  // namespace dj::dbase
