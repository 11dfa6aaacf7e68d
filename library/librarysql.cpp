/*
 * Runs bound statements on Qt's SQLite connections, sorts their failures and brackets work in
 * transactions. A failure is read from a query's own error or, once the query is gone, from the
 * raw SQLite handle. Both end up as a QSqlError with the result code as text, so the sorting and
 * the wording of reasons take either. The transaction guards remember whether their BEGIN
 * succeeded and end only what they began.
 */
#include "library/librarysql.h"

#include <sqlite3.h>
#include <QSqlDriver>
#include <QSqlError>
#include <cerrno>

namespace dj::dbase::sql {

bool run(QSqlQuery& query, const QString& statement,
         std::initializer_list<std::pair<const char*, QVariant>> values) {
  if (!query.prepare(statement)) return false;
  for (const auto& [name, value] : values) query.bindValue(QString::fromLatin1(name), value);
  return query.exec();
}

QVariant scalar(QSqlDatabase& db, const QString& statement,
                std::initializer_list<std::pair<const char*, QVariant>> values) {
  QSqlQuery query(db);
  query.setForwardOnly(true);
  // A failed statement and one without rows both give the invalid value; the caller cannot tell
  // them apart.
  if (!run(query, statement, values) || !query.next()) return {};
  return query.value(0);
}

int errorCode(const QSqlQuery& query) { return errorCode(query.lastError()); }

// The low byte of an extended code is its primary code: 778 (a failed write) & 0xff = 10,
// SQLITE_IOERR.
int errorCode(const QSqlError& error) { return error.nativeErrorCode().toInt() & 0xff; }

int extendedErrorCode(const QSqlQuery& query) {
  return query.lastError().nativeErrorCode().toInt();
}

sqlite3* handle(const QSqlDatabase& db) {
  const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
  // The cast below trusts the stored type, so another driver's handle must be turned away here.
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(handle.data());
}

QSqlError connectionError(const QSqlDatabase& db) {
  sqlite3* connection = handle(db);
  if (!connection) return db.lastError();
  const int code = sqlite3_extended_errcode(connection);
  return QSqlError(QString::fromUtf8(sqlite3_errmsg(connection)), {}, QSqlError::StatementError,
                   QString::number(code));
}

int systemError(const QSqlDatabase& db) {
  sqlite3* connection = handle(db);
  return connection ? sqlite3_system_errno(connection) : 0;
}

bool isFileError(const QSqlError& error) {
  switch (errorCode(error)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
      return true;
    default:
      return false;
  }
}

QString fileRefusalReason(const QSqlError& error, int systemErrno) {
  switch (errorCode(error)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return QStringLiteral("the library file is busy");
    case SQLITE_FULL:
      return QStringLiteral("the disk is full");
    case SQLITE_IOERR:
      if (systemErrno == ENOSPC || systemErrno == EDQUOT) return QStringLiteral("the disk is full");
      if (systemErrno == EFBIG)
        return QStringLiteral("the library file may grow no larger (file size limit)");
      // Other I/O errors have no wording of their own and quote SQLite's text.
      [[fallthrough]];
    default:
      return QStringLiteral("the library file could not be written (%1)")
          .arg(error.databaseText().isEmpty() ? error.text() : error.databaseText());
  }
}

WriteTransaction::WriteTransaction(QSqlDatabase db) : m_db(std::move(db)) {
  if (!m_db.isOpen()) {
    m_error =
        QSqlError(QStringLiteral("the library file is not open"), {}, QSqlError::ConnectionError);
    return;
  }
  QSqlQuery query(m_db);
  // If this fails, commit() returns false and rollback() does nothing, so check active() before
  // writing.
  m_active = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
  if (!m_active) m_error = query.lastError();
}

WriteTransaction::~WriteTransaction() { rollback(); }

bool WriteTransaction::commit(const std::function<void()>& undo) {
  if (!m_active) return false;
  QSqlQuery query(m_db);
  if (!query.exec(QStringLiteral("COMMIT"))) {
    m_error = query.lastError();
    if (undo) undo();
    // m_active is still set, so this does send the ROLLBACK; a busy COMMIT leaves the transaction
    // open.
    rollback();
    return false;
  }
  m_active = false;
  return true;
}

void WriteTransaction::rollback() {
  if (!m_active) return;
  m_active = false;
  QSqlQuery query(m_db);
  query.exec(QStringLiteral("ROLLBACK"));
}

ReadTransaction::ReadTransaction(QSqlDatabase db) : m_db(std::move(db)) {
  if (!m_db.isOpen()) return;
  QSqlQuery query(m_db);
  // A plain BEGIN takes no snapshot yet: the first read does.
  m_active = query.exec(QStringLiteral("BEGIN"));
}

ReadTransaction::~ReadTransaction() {
  if (!m_active) return;
  QSqlQuery query(m_db);
  query.exec(QStringLiteral("COMMIT"));
}

}  // namespace dj::dbase::sql
