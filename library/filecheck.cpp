#include "library/filecheck.h"

#include <sys/stat.h>

#include <QFile>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>

#include "app/fileoperations.h"
#include "app/folders.h"
#include "library/librarysql.h"

namespace dj::dbase {

void quickCheck(QSqlDatabase& db, QString* damage, QString* failure) {
  QSqlQuery query(db);
  query.setForwardOnly(true);
  if (!query.exec(QStringLiteral("PRAGMA quick_check"))) {
    const int code = sql::errorCode(query);
    // Only a file that is not a database, or a damaged one, counts as
    // damaged; a busy or unreadable file is a failure to read it.
    constexpr int kCorrupt = 11;
    constexpr int kNotADatabase = 26;
    (code == kCorrupt || code == kNotADatabase ? *damage : *failure) = query.lastError().text();
    return;
  }
  QStringList problems;
  while (query.next()) problems << query.value(0).toString();
  if (problems != QStringList{"ok"}) *damage = problems.mid(0, 5).join("; ");
}

namespace {

// What tells that a file is still the one that was checked: the file itself
// (device and inode, so a file put in its place differs), its size and its
// change times to the nanosecond, and an empty log beside it (a log with
// pages in it is folded into the file when the checking connection closes).
struct Stamp {
  bool valid = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const Stamp& other) const {
    return valid && other.valid && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};

Stamp stampOf(const QString& path) {
  Stamp stamp;
  struct stat file {};
  if (::stat(QFile::encodeName(path).constData(), &file) != 0 || !S_ISREG(file.st_mode))
    return stamp;
  struct stat log {};
  if (::stat(QFile::encodeName(path + "-wal").constData(), &log) == 0 && log.st_size != 0)
    return stamp;
  stamp.valid = true;
  stamp.device = file.st_dev;
  stamp.inode = file.st_ino;
  stamp.size = file.st_size;
  stamp.modified = file.st_mtim;
  stamp.changed = file.st_ctim;
  return stamp;
}

// Where the file the library last left sound is remembered: its path and
// its stamp, as one text (common::file_stamp).
QString leftSoundRecord() {
  const QString cache = common::cache_folder();
  return cache.isEmpty() ? QString() : cache + QStringLiteral("/library-left-sound");
}

// Whether the note names path as it is now; `now` says whether it is
// whole (no log beside it).
bool leftSoundAndUnchanged(const QString& path, const Stamp& now) {
  const QString record = leftSoundRecord();
  if (record.isEmpty() || !now.valid) return false;
  QFile file(record);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray expected = common::file_stamp(path);
  return !expected.isEmpty() && file.read(expected.size() + 1) == expected;
}

bool hasSqliteHeader(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() == 0) return false;
  static const char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
  return file.read(16) == QByteArray(kHeader, sizeof kHeader);
}

struct Ahead {
  QString path;
  Stamp before;
  Stamp after;
  QString damage;
  QString failure;
  std::thread worker;
};

std::mutex g_mutex;
Ahead* g_ahead = nullptr;  // owned; set between start and take
std::atomic<quint64> g_checks{0};

// Ends a check ahead: waits for its worker and drops it.
void finish(Ahead* ahead) {
  if (!ahead) return;
  if (ahead->worker.joinable()) ahead->worker.join();
  delete ahead;
}

// A check ahead that was never taken is waited for when the program ends.
struct Leftover {
  ~Leftover() {
    std::lock_guard lock(g_mutex);
    finish(g_ahead);
    g_ahead = nullptr;
  }
} g_leftover;

void run(Ahead* ahead) {
  ahead->before = stampOf(ahead->path);
  if (!ahead->before.valid) return;
  const QString name = QStringLiteral("check-ahead-%1").arg(++g_checks);
  {
    // Opened as the library opens it; the check itself writes nothing.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    db.setDatabaseName(ahead->path);
    if (db.open())
      quickCheck(db, &ahead->damage, &ahead->failure);
    else
      ahead->failure = db.lastError().text();
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  ahead->after = stampOf(ahead->path);
}

}  // namespace

void FileCheckAhead::start(const QString& path) {
  Ahead* previous = nullptr;
  {
    std::lock_guard lock(g_mutex);
    previous = g_ahead;
    g_ahead = nullptr;
  }
  finish(previous);
  if (path.isEmpty() || path.contains(QChar(0)) || !hasSqliteHeader(path)) return;
  auto* ahead = new Ahead;
  ahead->path = path;
  const Stamp now = stampOf(path);
  if (leftSoundAndUnchanged(path, now))
    ahead->before = ahead->after = now;  // found sound, as taking it confirms
  else
    ahead->worker = std::thread(run, ahead);
  std::lock_guard lock(g_mutex);
  g_ahead = ahead;
}

bool FileCheckAhead::take(const QString& path, QString* damage, QString* failure) {
  Ahead* ahead = nullptr;
  {
    std::lock_guard lock(g_mutex);
    ahead = g_ahead;
    g_ahead = nullptr;
  }
  if (!ahead) return false;
  if (ahead->worker.joinable()) ahead->worker.join();
  // A result counts only for the file as it was throughout the check and
  // still is; a failure to read may have passed (a busy file): checked again.
  const bool usable = ahead->path == path && ahead->before == ahead->after &&
                      ahead->after == stampOf(path) && ahead->failure.isEmpty();
  if (usable) {
    *damage = ahead->damage;
    *failure = ahead->failure;
  }
  finish(ahead);
  return usable;
}

void FileCheckAhead::recordLeftSound(const QString& path) {
  const QString record = leftSoundRecord();
  if (record.isEmpty() || path.isEmpty() || path.contains(QChar(0))) return;
  if (!stampOf(path).valid) return;
  const QByteArray text = common::file_stamp(path);
  if (text.isEmpty()) return;
  QSaveFile file(record);
  if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size()) file.commit();
}

bool FileCheckAhead::isLeftSound(const QString& path) {
  return !path.contains(QChar(0)) && leftSoundAndUnchanged(path, stampOf(path));
}

void FileCheckAhead::waitUntilChecked() {
  std::lock_guard lock(g_mutex);
  if (g_ahead && g_ahead->worker.joinable()) g_ahead->worker.join();
}

}  // namespace dj::dbase
