#pragma once

#include <QByteArray>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringView>
#include <QVector>
#include <vector>

#include "library/stringpool.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dj::dbase {

// Reads the rows of one statement straight from SQLite, for the library's
// bulk reads: a whole library is several hundred thousand rows, and going
// through QSqlQuery's row cache costs several allocations per value.
//
// Values equal to the same column's value in the row before are handed out
// as shared copies of that row's text, so a library read in folder order
// keeps one copy of each folder, artist, album and date; sharedText goes
// further for columns with few distinct values, and pooled interns into a
// StringPool.
class SqliteRowReader {
 public:
  // The statement runs on the connection's own SQLite handle, on the
  // connection's thread.
  SqliteRowReader(const QSqlDatabase& db, const char* statement);
  ~SqliteRowReader();
  SqliteRowReader(const SqliteRowReader&) = delete;
  SqliteRowReader& operator=(const SqliteRowReader&) = delete;

  bool ok() const { return m_statement != nullptr && !m_failed; }
  QString error() const { return m_error; }
  bool next();  // false at the end or on an error (see ok)

  bool isNull(int column) const;
  // The value as text, as QVariant would convert it: integers in decimal,
  // reals in their shortest exact form, NULL as the empty text.
  QString text(int column);
  // The same, shared with every earlier equal value of the column: for
  // columns whose values repeat across the rows (artists, albums, folders,
  // cue names).
  QString sharedText(int column);
  // The value as text in a buffer the reader reuses, for looking values
  // up: no allocation per row as long as the caller keeps no copy. Valid
  // until the next call.
  const QString& keyText(int column);
  // The value as a view of the same text, valid until the next row; no
  // QString is made for a text value.
  QStringView view(int column);
  // The value's index in pool, interned straight from SQLite's bytes; a
  // number is turned into text once per distinct value.
  quint32 pooled(int column, StringPool& pool);
  // Whether the value is the one the column held in the row before, by
  // SQLite's own bytes; no text is made. The first row has no row before.
  bool sameAsBefore(int column);
  double number(int column) const;
  qint64 integer(int column) const;

 private:
  struct LastValue {
    int type = 0;
    QByteArray bytes;
    QString text;
    quint32 index = 0;      // for pooled
    StringPool* pool = nullptr;
  };
  bool sameAsLast(int column, int type);
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_statement = nullptr;
  bool m_failed = false;
  QString m_error;
  QVector<LastValue> m_last;
  QVector<QHash<QByteArray, QString>> m_shared;
  QVector<QHash<quint64, quint32>> m_pooledNumbers;  // by the number's bits
  QVector<std::vector<char16_t>> m_views;
  QString m_key;
};

}  // namespace dj::dbase
