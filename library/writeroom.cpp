/*
 * Tells whether a lack of room explains a failed write, by looking at the process's file-size
 * limit first and then at the free space of the file's disk. lastSqliteFailure takes a
 * connection's last error and asks lackOfRoom only about the result codes a lack of room can
 * cause.
 */
#include "library/writeroom.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDriver>
#include <QStorageInfo>
#include <QVariant>
#include <algorithm>

#include "library/librarysql.h"

namespace dj::dbase {

namespace {

// What an SQLite write adds at least: a few pages of its log.
constexpr qint64 kFewPages = 64 * 1024;

QString size(qint64 bytes) {
  return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// The folder as the DJ knows it: the home folder as "~".
QString shownFolder(const QString& folder) {
  const QString home = QDir::cleanPath(QDir::homePath());
  if (folder == home) return QStringLiteral("~");
  // The slash keeps a sibling out: with home /home/dj, /home/dj2/x stays whole.
  if (folder.startsWith(home + '/')) return "~" + folder.mid(home.size());
  return folder;
}

}  // namespace

QString lackOfRoom(const QString& file, qint64 needed) {
  const QFileInfo info(file);
  const qint64 adds = needed > 0 ? needed : kFewPages;
  const QString wanted = needed > 0 ? QString(": %1 needed").arg(size(needed)) : QString();
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    // With no size given the write may land in the log, so the larger file counts: database 40
    // KiB, log 50 KiB, 50 + 64 = 114 exceeds a limit of 100.
    const qint64 largest = std::max(
        info.exists() ? info.size() : 0,
        QFileInfo(file + "-wal").exists() && needed <= 0 ? QFileInfo(file + "-wal").size() : 0);
    if (qint64(limit.rlim_cur) < largest + adds)
      return QString("files may not grow past %1 here (the file-size limit)%2")
          .arg(size(qint64(limit.rlim_cur)), wanted);
  }
  const QString folder = QDir::cleanPath(info.absolutePath());
  const QStorageInfo disk(folder);
  // An unknown disk or free size is not reported as full.
  if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < adds)
    return QString("no space left on %1%2").arg(shownFolder(folder), wanted);
  return QString();
}

SqliteFailure lastSqliteFailure(const QSqlDatabase& db) {
  sqlite3* connection = sql::handle(db);
  if (!connection) return {SQLITE_CANTOPEN, QStringLiteral("the library file is not open")};
  // The low byte is the primary code: 778 (SQLITE_IOERR_WRITE) gives 10, SQLITE_IOERR.
  SqliteFailure failure{sqlite3_errcode(connection) & 0xff,
                        QString::fromUtf8(sqlite3_errmsg(connection))};
  if (failure.code == SQLITE_FULL || failure.code == SQLITE_IOERR) {
    const QString room = lackOfRoom(db.databaseName(), 0);
    if (!room.isEmpty()) {
      failure.text = room;
      failure.noRoom = true;
    }
  }
  return failure;
}

}  // namespace dj::dbase
