#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <utility>

// Small helpers shared by the library's SQL code: bound statements and the
// transaction guard.
namespace dj::dbase::sql {

// Runs one statement with its named values bound; false (and the error in
// the query) when it fails.
bool run(QSqlQuery& query, const QString& statement,
         std::initializer_list<std::pair<const char*, QVariant>> values = {});

// The first column of the first row, or an invalid value.
QVariant scalar(QSqlDatabase& db, const QString& statement,
                std::initializer_list<std::pair<const char*, QVariant>> values = {});

// The SQLite primary result code of the query's last error (0 when none).
int errorCode(const QSqlQuery& query);
// SQLite's extended result code of the query's last error (0 when none).
int extendedErrorCode(const QSqlQuery& query);

// A write transaction: begins immediately (so a busy file is waited for),
// rolls back on destruction unless committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(QSqlDatabase db);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  bool active() const { return m_active; }
  bool commit();
  void rollback();

 private:
  QSqlDatabase m_db;
  bool m_active = false;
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
