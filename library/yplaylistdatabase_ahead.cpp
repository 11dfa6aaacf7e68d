// The tracks read ahead at the program's start: the read of a large library
// is the longest step of a start, so it begins before the library is made
// and goes on beside everything else the start builds.
#include <pthread.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/tracescope.h"
#include "library/sqlitefileio.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

namespace {

// The file itself: a file put in the path's place since differs.
struct FileId {
  bool valid = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId& other) const {
    return valid && other.valid && device == other.device && inode == other.inode;
  }
};

FileId fileIdOf(const QString& path) {
  FileId id;
  struct stat file {};
  if (::stat(QFile::encodeName(path).constData(), &file) != 0 || !S_ISREG(file.st_mode)) return id;
  id.valid = true;
  id.device = file.st_dev;
  id.inode = file.st_ino;
  return id;
}

// Only a library file in write-ahead logging (its header's read and write
// versions 2) is read ahead: there a reader never holds up the library's
// opening, which must not wait for it. Another file (new, empty, not a
// library, an old one still in rollback mode) is read by the load as before.
// The header is read through SQLite: the check ahead's connection may be
// open on the file already.
bool isWriteAheadLibrary(const QString& path) {
  const QByteArray header = leadingBytesOf(path, 20);
  static const char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
  return header.size() == 20 && header.startsWith(QByteArray(kMagic, sizeof kMagic)) &&
         header[18] == 2 && header[19] == 2;
}

// SQLite's count of the changes other connections committed to the file,
// as this connection sees it; -1 when it cannot tell.
qint64 dataVersion(QSqlDatabase& db) {
  QSqlQuery query(db);
  query.setForwardOnly(true);
  if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next()) return -1;
  return query.value(0).toLongLong();
}

std::atomic<quint64> g_aheadConnections{0};

}  // namespace

class YPlaylistDatabase::TracksAhead {
 public:
  explicit TracksAhead(const QString& path) : m_path(path) {
    m_worker = std::thread([this] { run(); });
  }
  ~TracksAhead() {
    {
      std::lock_guard lock(m_mutex);
      if (m_answer == Answer::None) m_answer = Answer::Drop;
    }
    m_stop.store(true);
    m_asked.notify_all();
    if (m_worker.joinable()) m_worker.join();
  }
  TracksAhead(const TracksAhead&) = delete;
  TracksAhead& operator=(const TracksAhead&) = delete;

  // The read started and not yet taken by the library. A read nobody took
  // ends with the application object (drop), before the SQL connections'
  // own bookkeeping goes.
  static std::mutex s_mutex;
  static std::shared_ptr<TracksAhead> s_waiting;
  static void drop();

  // Waits for the read: what it read when the library's file at path is
  // the file read and nothing was committed to it since the read began;
  // nothing otherwise. Once only; a worker's call, never the GUI thread's.
  std::optional<LoadedTracks> take(const QString& path) {
    if (!m_worker.joinable()) return std::nullopt;
    {
      std::lock_guard lock(m_mutex);
      m_answer = Answer::Confirm;
      m_openedPath = path;
    }
    m_asked.notify_all();
    m_worker.join();
    return std::move(m_loaded);
  }

 private:
  enum class Answer { None, Confirm, Drop };

  void run() {
    pthread_setname_np(pthread_self(), "tracks ahead");
    const QString name = QStringLiteral("tracks-ahead-%1").arg(g_aheadConnections.fetch_add(1) + 1);
    {
      const FileId read = fileIdOf(m_path);
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
      db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
      db.setDatabaseName(m_path);
      if (read.valid && db.open()) {
        // The read scans each table once, so a small page cache serves it
        // as well as the default 2 MB would, whose pages, freed when the
        // connection closes, would stay among the records this thread
        // made as holes the heap cannot give back.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size = -64"));
        // Taken before the read's snapshot: a commit in between makes the
        // two differ, and the read is dropped.
        const qint64 before = dataVersion(db);
        QStringList failures;
        std::optional<LoadedTracks> loaded;
        {
          TraceScope trace("library: tracks read ahead", TraceScope::Step);
          loaded = readTracks(db, nullptr, nullptr, &m_stop, &failures, m_path);
        }
        Answer answer = Answer::None;
        QString openedPath;
        {
          std::unique_lock lock(m_mutex);
          m_asked.wait(lock, [this] { return m_answer != Answer::None; });
          answer = m_answer;
          openedPath = m_openedPath;
        }
        // A failed read is dropped too: the load reads again and reports
        // what fails as it always does.
        if (answer == Answer::Confirm && failures.isEmpty() && before >= 0 &&
            dataVersion(db) == before && fileIdOf(openedPath) == read)
          m_loaded = std::move(loaded);
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
  }

  const QString m_path;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::condition_variable m_asked;
  Answer m_answer = Answer::None;
  QString m_openedPath;
  std::optional<LoadedTracks> m_loaded;  // the worker's until it ends
  std::thread m_worker;
};

std::mutex YPlaylistDatabase::TracksAhead::s_mutex;
std::shared_ptr<YPlaylistDatabase::TracksAhead> YPlaylistDatabase::TracksAhead::s_waiting;

void YPlaylistDatabase::TracksAhead::drop() {
  std::shared_ptr<TracksAhead> ahead;
  {
    std::lock_guard lock(s_mutex);
    ahead.swap(s_waiting);
  }
}

void YPlaylistDatabase::readTracksAhead(const QString& path) {
  TracksAhead::drop();
  if (path.isEmpty() || path.contains(QChar(0)) || !isWriteAheadLibrary(path)) return;
  qRemovePostRoutine(&TracksAhead::drop);
  qAddPostRoutine(&TracksAhead::drop);
  auto ahead = std::make_shared<TracksAhead>(path);
  std::lock_guard lock(TracksAhead::s_mutex);
  TracksAhead::s_waiting = std::move(ahead);
}

std::shared_ptr<YPlaylistDatabase::TracksAhead> YPlaylistDatabase::takeTracksAhead() {
  std::lock_guard lock(TracksAhead::s_mutex);
  return std::exchange(TracksAhead::s_waiting, nullptr);
}

bool YPlaylistDatabase::tracksReadAhead(std::shared_ptr<TracksAhead> ahead, const QString& path,
                                        LoadedTracks* loaded) {
  if (!ahead) return false;
  std::optional<LoadedTracks> read = ahead->take(path);
  ahead.reset();  // its worker ended in take
  if (!read) return false;
  *loaded = std::move(*read);
  return true;
}

}  // namespace dj::dbase
