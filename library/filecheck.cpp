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
#include "library/sqlitefileio.h"

namespace dj::dbase {

void quickCheck(QSqlDatabase& db, QString* damage, QString* failure) {
  QSqlQuery query(db);
  query.setForwardOnly(true);
  quickCheck(query, damage, failure);
}

void quickCheck(QSqlQuery& query, QString* damage, QString* failure) {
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

// What tells that a file is still the one that was checked: its stamp
// (common::file_stamp: the file itself, by device and inode, so a file put
// in its place differs, its size and its change times to the nanosecond),
// taken only while the log beside it is empty (a log with pages in it is
// folded into the file when the checking connection closes). Empty
// otherwise.
QByteArray stampOf(const QString& path) {
  struct stat log {};
  if (::stat(QFile::encodeName(path + "-wal").constData(), &log) == 0 && log.st_size != 0)
    return {};
  return common::file_stamp(path);
}

// Where the file the library last left sound is remembered: its path and
// its stamp, as one text (common::file_stamp).
QString leftSoundRecord() {
  const QString cache = common::cache_folder();
  return cache.isEmpty() ? QString() : cache + QStringLiteral("/library-left-sound");
}

// Whether the note holds `now`, the stamp of the file as it is.
bool leftSoundAndUnchanged(const QByteArray& now) {
  const QString record = leftSoundRecord();
  if (record.isEmpty() || now.isEmpty()) return false;
  QFile file(record);
  if (!file.open(QIODevice::ReadOnly)) return false;
  return file.read(now.size() + 1) == now;
}

// Read through SQLite: a connection of the program may be open on the file.
bool hasSqliteHeader(const QString& path) {
  static const char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
  return leadingBytesOf(path, 16) == QByteArray(kHeader, sizeof kHeader);
}

struct Ahead {
  QString path;
  QByteArray before;  // empty: not checked
  QByteArray after;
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
  if (ahead->before.isEmpty()) return;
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
  const QByteArray now = stampOf(path);
  if (leftSoundAndUnchanged(now))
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
  const bool usable = ahead->path == path && !ahead->before.isEmpty() &&
                      ahead->before == ahead->after && ahead->after == stampOf(path) &&
                      ahead->failure.isEmpty();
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
  const QByteArray text = stampOf(path);
  if (text.isEmpty()) return;
  QSaveFile file(record);
  if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size()) file.commit();
}

bool FileCheckAhead::isLeftSound(const QString& path) {
  return !path.contains(QChar(0)) && leftSoundAndUnchanged(stampOf(path));
}

void FileCheckAhead::waitUntilChecked() {
  std::lock_guard lock(g_mutex);
  if (g_ahead && g_ahead->worker.joinable()) g_ahead->worker.join();
}

}  // namespace dj::dbase
