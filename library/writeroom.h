#pragma once

#include <QSqlDatabase>
#include <QString>

namespace dj::dbase {

// Why writing `needed` more bytes into file fails for want of room, as a DJ
// reads it, or empty when there is room: "no space left on ~/Documents:
// 5.5 MB needed" when the disk holding the file has less free, "files may
// not grow past 64 kB here (the file-size limit): 5.5 MB needed" when the
// program may not write a file that large. A `needed` of 0 stands for the
// few pages any write adds, and is not named.
QString lackOfRoom(const QString& file, qint64 needed);

// What opening a library takes beside it at least: its log's index and a
// few pages of its log.
inline constexpr qint64 kRoomToOpen = 64 * 1024;

// The last failure on an SQLite connection: SQLite's primary result code
// and its text, which for a write that failed for want of room (SQLite says
// "disk I/O error" for the file-size limit) is lackOfRoom's for the
// connection's file, with noRoom set.
struct SqliteFailure {
  int code = 0;
  QString text;
  bool noRoom = false;
};
SqliteFailure lastSqliteFailure(const QSqlDatabase& db);

}  // namespace dj::dbase
