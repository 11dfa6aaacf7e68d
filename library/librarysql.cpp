#include "library/librarysql.h"

#include <QSqlError>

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
  if (!run(query, statement, values) || !query.next()) return {};
  return query.value(0);
}

int errorCode(const QSqlQuery& query) { return query.lastError().nativeErrorCode().toInt() & 0xff; }

int extendedErrorCode(const QSqlQuery& query) {
  return query.lastError().nativeErrorCode().toInt();
}

WriteTransaction::WriteTransaction(QSqlDatabase db) : m_db(std::move(db)) {
  if (!m_db.isOpen()) return;
  QSqlQuery query(m_db);
  m_active = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

WriteTransaction::~WriteTransaction() { rollback(); }

bool WriteTransaction::commit() {
  if (!m_active) return false;
  QSqlQuery query(m_db);
  if (!query.exec(QStringLiteral("COMMIT"))) {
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
  m_active = query.exec(QStringLiteral("BEGIN"));
}

ReadTransaction::~ReadTransaction() {
  if (!m_active) return;
  QSqlQuery query(m_db);
  query.exec(QStringLiteral("COMMIT"));
}

}  // namespace dj::dbase::sql
