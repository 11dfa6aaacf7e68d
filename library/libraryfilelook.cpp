// What a library file on disk is, found without writing to it, and the
// files kept beside it: the looks the opening and the rescue of a library
// file take before they touch it.
#include "library/libraryfilelook.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QUrl>

#include <atomic>
#include <cerrno>

#include "library/sqlitefileio.h"

namespace dj::dbase {

namespace {

// The names of the read-only connections made here start as the library's
// own connection's does.
const char kConnectionName[] = "DADAVARA";

// Whether the file is an SQLite database by its header, read through
// SQLite (a connection of the program may be open on it).
bool startsAsSqlite(const QString& path) {
  static const char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
  return leadingBytesOf(path, 16) == QByteArray(kHeader, sizeof kHeader);
}

bool readable(const QString& path) {
  return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK, AT_EACCESS) == 0;
}

bool writeRefused() { return errno == EACCES || errno == EPERM || errno == EROFS; }

// Whether the program may make files in the folder of the file at path, as
// SQLite makes its journal files beside a library. An unnamed file is made
// and gone when closed: nothing is left in the folder.
bool folderTakesFiles(const QString& path) {
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  const int probe = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe >= 0) {
    ::close(probe);
    return true;
  }
  if (writeRefused()) return false;
  return ::access(folder.constData(), W_OK) == 0;  // a file system without unnamed files
}

}  // namespace

// A file that is empty (SQLite makes a new database in it) or cannot be
// read is left to the open, which reports why.
bool isLibraryFileOrEmpty(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile() || !readable(path) || info.size() == 0) return true;
  return startsAsSqlite(path);
}

// Whether the program may write the file at path and the journal files
// beside it. Asked of the system for the running process (file modes, a
// file system mounted read-only, a file made immutable), without opening
// the file: a connection may be open on it. A file the system cannot
// answer for otherwise counts as writable; its opening reports it.
bool isWritable(const QString& path) {
  if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) != 0)
    return !writeRefused();
  return folderTakesFiles(path);
}

// Runs read(query) on a read-only connection to the library file at path.
// A reader of a file in write-ahead-log mode makes the log and its index
// beside it when they are missing, and cannot remove them itself: they go
// again afterwards when they were not there before and the log is empty.
// Where the folder takes no new file the reader could not make them, and
// SQLite would not open such a file at all: it is then read as a file that
// nothing changes while it is read ("immutable"), which needs neither. A
// log already there is then not read: what is read is the file as it was
// last checkpointed, which is enough to know what the file is.
void readWithoutWriting(const QString& path, const char* purpose,
                        const std::function<void(QSqlQuery&)>& read) {
  static std::atomic<quint64> reads{0};
  const QString name =
      QString("%1-%2-%3").arg(kConnectionName, QLatin1String(purpose)).arg(++reads);
  const QString log = path + "-wal", index = path + "-shm";
  const bool hadLog = QFileInfo::exists(log), hadIndex = QFileInfo::exists(index);
  const bool immutable = !(hadLog && hadIndex) && !folderTakesFiles(path);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (immutable) {
      QUrl url = QUrl::fromLocalFile(path);
      url.setQuery(QStringLiteral("immutable=1"));
      db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
      db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    } else {
      db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
      db.setDatabaseName(path);
    }
    if (db.open()) {
      QSqlQuery query(db);
      query.setForwardOnly(true);
      read(query);
      query.finish();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  // Another connection of the program that opened the file meanwhile uses
  // the log and index this read made: they stay.
  if (!hadLog && !hadIndex && QFileInfo(log).size() == 0 && !heldOpenHere(log) &&
      !heldOpenHere(index)) {
    QFile::remove(log);
    QFile::remove(index);
  }
}

// A value of the key/value table of the library file at path, read
// without writing anything to it: a file that has none, or that cannot be
// read, gives an empty text (the opening deals with it).
QString storedAdminValue(const QString& path, const QString& key) {
  QString value;
  readWithoutWriting(path, "admin", [&](QSqlQuery& query) {
    query.prepare(QStringLiteral("SELECT keyval FROM tblAdmin WHERE key = :key"));
    query.bindValue(QStringLiteral(":key"), key);
    if (query.exec() && query.next()) value = query.value(0).toString();
  });
  return value;
}

QString storedVersion(const QString& path) {
  return storedAdminValue(path, QStringLiteral("DB_VERSION"));
}

QString fileIdentity(const QString& original) {
  const QFileInfo info(original);
  return QString("%1\n%2\n%3")
      .arg(info.absoluteFilePath())
      .arg(info.size())
      .arg(info.lastModified().toMSecsSinceEpoch());
}

QString noticeFileOf(const QString& library) { return library + ".notice"; }

// The notices kept beside the library file at library, one a line.
QStringList keptNoticesOf(const QString& library) {
  QFile file(noticeFileOf(library));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList notices = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  notices.removeDuplicates();
  return notices;
}

// Writes the notices beside the library file whole, or removes the file
// when there are none; a failure is logged (the notice is still reported).
void keepNoticesOf(const QString& library, const QStringList& notices) {
  const QString name = noticeFileOf(library);
  if (notices.isEmpty()) {
    if (QFileInfo::exists(name) && !QFile::remove(name))
      qWarning().noquote() << "library: The shown notices in" << name << "could not be removed.";
    return;
  }
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly) || file.write(notices.join('\n').toUtf8() + '\n') < 0 ||
      !file.commit())
    qWarning().noquote() << "library: A notice could not be kept in" << name << ":"
                         << file.errorString();
}

FileLook lookAt(const QString& path, QuickCheck check) {
  FileLook look;
  readWithoutWriting(path, "check", [&](QSqlQuery& query) {
    look.schemaRead = query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE "
                                                "type = 'table' AND name = 'tblAdmin'")) &&
                      query.next();
    look.hasAdmin = look.schemaRead && query.value(0).toInt() == 1;
    if (check == QuickCheck::Run)
      look.checked = query.exec(QStringLiteral("PRAGMA quick_check")) && query.next() &&
                     query.value(0).toString() == "ok" && !query.next();
  });
  return look;
}

// Whether the file at path is no library at all: not a regular file, one
// that cannot be read, empty, no SQLite database, or one whose tables can
// be read and hold no library (another program's). An SQLite file whose
// check fails, or whose tables cannot even be read (cut short), is a
// damaged library instead; which of the two, its opening finds out (a
// check here would read the whole file once more at every start).
bool isNoLibraryAtAll(const QString& path) {
  if (!QFileInfo(path).isFile() || !readable(path) || !startsAsSqlite(path)) return true;
  const FileLook look = lookAt(path, QuickCheck::Skip);
  return look.schemaRead && !look.hasAdmin;
}

}  // namespace dj::dbase
