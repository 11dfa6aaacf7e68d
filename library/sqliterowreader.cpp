#include "library/sqliterowreader.h"

#include <sqlite3.h>
#include <QLocale>
#include <QSqlDriver>
#include <QVariant>
#include <cstring>

namespace dj::dbase {

SqliteRowReader::SqliteRowReader(const QSqlDatabase& db, const char* statement) {
  const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
    m_error = QStringLiteral("no open SQLite connection");
    return;
  }
  m_db = *static_cast<sqlite3* const*>(handle.data());
  if (!m_db || sqlite3_prepare_v2(m_db, statement, -1, &m_statement, nullptr) != SQLITE_OK) {
    m_error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no handle");
    m_statement = nullptr;
    return;
  }
  m_last.resize(sqlite3_column_count(m_statement));
  m_shared.resize(m_last.size());
}

SqliteRowReader::~SqliteRowReader() {
  if (m_statement) sqlite3_finalize(m_statement);
}

bool SqliteRowReader::next() {
  if (!ok()) return false;
  const int result = sqlite3_step(m_statement);
  if (result == SQLITE_ROW) return true;
  if (result != SQLITE_DONE) {
    m_failed = true;
    m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
  }
  return false;
}

bool SqliteRowReader::isNull(int column) const {
  return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QString SqliteRowReader::text(int column) {
  const int type = sqlite3_column_type(m_statement, column);
  if (type == SQLITE_NULL) return QString();
  LastValue& last = m_last[column];
  if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
    // The number's own bytes are its identity.
    char bytes[sizeof(double)];
    if (type == SQLITE_INTEGER) {
      const qint64 value = sqlite3_column_int64(m_statement, column);
      std::memcpy(bytes, &value, sizeof value);
    } else {
      const double value = sqlite3_column_double(m_statement, column);
      std::memcpy(bytes, &value, sizeof value);
    }
    if (last.type == type && last.bytes.size() == int(sizeof bytes) &&
        std::memcmp(last.bytes.constData(), bytes, sizeof bytes) == 0)
      return last.text;
    last.type = type;
    last.bytes.resize(sizeof bytes);  // keeps its buffer: no allocation per row
    std::memcpy(last.bytes.data(), bytes, sizeof bytes);
    last.text = type == SQLITE_INTEGER ? QString::number(sqlite3_column_int64(m_statement, column))
                                       : QString::number(sqlite3_column_double(m_statement, column),
                                                         'g', QLocale::FloatingPointShortest);
    return last.text;
  }
  const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
  const int size = sqlite3_column_bytes(m_statement, column);
  if (last.type == SQLITE_TEXT && last.bytes.size() == size &&
      std::memcmp(last.bytes.constData(), bytes, size_t(size)) == 0)
    return last.text;
  last.type = SQLITE_TEXT;
  last.bytes.resize(size);
  if (size > 0) std::memcpy(last.bytes.data(), bytes, size_t(size));
  last.text = QString::fromUtf8(bytes, size);
  return last.text;
}

QString SqliteRowReader::sharedText(int column) {
  // A column with this many distinct values gains nothing from sharing.
  constexpr int kMaxShared = 65536;
  if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT) return text(column);
  const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
  const int size = sqlite3_column_bytes(m_statement, column);
  QHash<QByteArray, QString>& shared = m_shared[column];
  const auto found = shared.constFind(QByteArray::fromRawData(bytes, size));
  if (found != shared.constEnd()) return *found;
  const QString value = QString::fromUtf8(bytes, size);
  if (shared.size() < kMaxShared) shared.insert(QByteArray(bytes, size), value);
  return value;
}

double SqliteRowReader::number(int column) const {
  return sqlite3_column_double(m_statement, column);
}

qint64 SqliteRowReader::integer(int column) const {
  return sqlite3_column_int64(m_statement, column);
}

}  // namespace dj::dbase
