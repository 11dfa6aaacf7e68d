#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace dj::test {

// The write lock of the file, taken by a connection on a thread of its
// own and let go after holdMs: the GUI thread never has to turn for the
// lock to end.
class HeldWriteLock {
 public:
  HeldWriteLock(const QString& path, int holdMs) {
    m_thread = std::thread([this, path, holdMs] {
      {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "held-write-lock");
        db.setDatabaseName(path);
        const bool held = db.open() && QSqlQuery(db).exec("BEGIN IMMEDIATE");
        {
          std::unique_lock lock(m_mutex);
          m_state = held ? State::Held : State::Failed;
          m_changed.notify_all();
          m_changed.wait_for(lock, std::chrono::milliseconds(holdMs),
                             [this] { return m_state == State::Ending; });
        }
        if (held) QSqlQuery(db).exec("COMMIT");
        db.close();
      }
      QSqlDatabase::removeDatabase("held-write-lock");
      m_released.store(true);
    });
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_state != State::Taking; });
  }
  ~HeldWriteLock() {
    {
      std::lock_guard lock(m_mutex);
      m_state = State::Ending;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  bool held() {
    std::lock_guard lock(m_mutex);
    return m_state == State::Held;
  }
  bool released() const { return m_released.load(); }

 private:
  enum class State { Taking, Held, Failed, Ending };
  std::mutex m_mutex;
  std::condition_variable m_changed;
  State m_state = State::Taking;
  std::atomic<bool> m_released{false};
  std::thread m_thread;
};

// A timer firing every 16 ms on the GUI thread, as a frame's would: the
// longest time between two fires (or since the last one) is how long the
// GUI thread stood still.
class FrameClock {
 public:
  FrameClock() {
    m_since.start();
    QObject::connect(&m_timer, &QTimer::timeout,
                     [this] { m_longest = std::max(m_longest, m_since.restart()); });
    m_timer.start(16);
  }
  qint64 longestGapMs() const { return std::max(m_longest, m_since.elapsed()); }

 private:
  QTimer m_timer;
  QElapsedTimer m_since;
  qint64 m_longest = 0;
};

}  // namespace dj::test
