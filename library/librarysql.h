#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <utility>

struct sqlite3;

// Small helpers shared by the library's SQL code: bound statements and the
// transaction guard.
namespace dj::dbase::sql {

// The connection's SQLite handle, or null when it has none open.
sqlite3* handle(const QSqlDatabase& db);

// Runs one statement with its named values bound; false (and the error in
// the query) when it fails.
bool run(QSqlQuery& query, const QString& statement,
         std::initializer_list<std::pair<const char*, QVariant>> values = {});

// The first column of the first row, or an invalid value.
QVariant scalar(QSqlDatabase& db, const QString& statement,
                std::initializer_list<std::pair<const char*, QVariant>> values = {});

// The SQLite primary result code of the query's last error (0 when none).
int errorCode(const QSqlQuery& query);
int errorCode(const QSqlError& error);
// SQLite's extended result code of the query's last error (0 when none).
int extendedErrorCode(const QSqlQuery& query);
// The last error SQLite met on the connection, with its result code: for
// a failure inside helpers whose query is gone.
QSqlError connectionError(const QSqlDatabase& db);
// The system's error number behind the connection's last I/O error.
int systemError(const QSqlDatabase& db);
// Whether the error is the file's rather than the statement's: the file
// busy, full, not writable or unreadable. Whatever was being written is
// then to be written again later, not given up. A damaged page is not: a
// try again meets it again, so the row that met it fails alone.
bool isFileError(const QSqlError& error);

// Why the file refused a write, in the DJ's words ("the library file is
// busy", "the disk is full"...), from SQLite's error and the system's error
// number behind an I/O error.
QString fileRefusalReason(const QSqlError& error, int systemErrno);

// A write transaction: begins immediately (so a busy file is waited for),
// rolls back on destruction unless committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(QSqlDatabase db);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  bool active() const { return m_active; }
  // A failed commit calls undo, while the write lock is still held where
  // SQLite kept the transaction, then rolls back.
  bool commit(const std::function<void()>& undo = {});
  void rollback();
  // Why the BEGIN or the COMMIT failed, as SQLite said it.
  const QSqlError& error() const { return m_error; }

 private:
  QSqlDatabase m_db;
  bool m_active = false;
  QSqlError m_error;
};

// A read transaction: every statement inside it sees the same snapshot.
class ReadTransaction {
 public:
  explicit ReadTransaction(QSqlDatabase db);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  QSqlDatabase m_db;
  bool m_active = false;
};

}  // namespace dj::dbase::sql
