/*
 * Steps through the rows of one prepared statement and hands out column values as strings, views,
 * pool indices or numbers. Column reads refer to the row that the last successful next() reached.
 * Neighbouring rows often repeat a value, so m_last remembers each column's latest type and bytes,
 * and a repeat returns the earlier result without decoding or formatting it again. text(),
 * pooled() and sameAsBefore() share that memory, while sharedText() and pooled() also keep tables
 * of values met further back.
 */
#include "library/sqliterowreader.h"

#include <sqlite3.h>
#include <QLocale>
#include <QSqlDriver>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <cstring>

#include "library/librarysql.h"

namespace dj::dbase {

SqliteRowReader::SqliteRowReader(const QSqlDatabase& db, const char* statement) {
  m_db = sql::handle(db);
  if (!m_db) {
    m_error = QStringLiteral("no open SQLite connection");
    return;
  }
  if (sqlite3_prepare_v2(m_db, statement, -1, &m_statement, nullptr) != SQLITE_OK) {
    // Fetched at once, because the message belongs to the connection and its next call may replace
    // it.
    m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    m_statement = nullptr;
    return;
  }
  // One slot for each result column. The readers index these without a check, so a column must lie
  // between 0 and the count less one.
  m_last.resize(sqlite3_column_count(m_statement));
  m_shared.resize(m_last.size());
  m_pooledNumbers.resize(m_last.size());
  m_views.resize(m_last.size());
}

SqliteRowReader::~SqliteRowReader() {
  if (m_statement) sqlite3_finalize(m_statement);
}

bool SqliteRowReader::next() {
  if (!ok()) return false;
  const int result = sqlite3_step(m_statement);
  if (result == SQLITE_ROW) return true;
  // The end of the rows and an error both return false; only an error sets m_failed and the
  // message.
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
  // The type is asked for before the value, since SQLite leaves it undefined once a read has
  // converted the value.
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
    // The type must match as well as the bytes: the integer 4607182418800017408 has the same eight
    // bytes as the real 1.0.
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
  // The text is fetched before its size, so that the size counts the UTF-8 form, after any
  // conversion.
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

// Rows with equal text get the same implicitly shared QString, so 10000 rows of one genre hold one
// buffer. Once the table is full, new values are still returned but no longer remembered.
QString SqliteRowReader::sharedText(int column) {
  // A column with this many distinct values gains nothing from sharing.
  constexpr int kMaxShared = 65536;
  if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT) return text(column);
  const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
  const int size = sqlite3_column_bytes(m_statement, column);
  QHash<QByteArray, QString>& shared = m_shared[column];
  // The lookup key borrows SQLite's bytes without copying them. The key inserted below is a real
  // copy, because those bytes do not outlive the row.
  const auto found = shared.constFind(QByteArray::fromRawData(bytes, size));
  if (found != shared.constEnd()) return *found;
  const QString value = QString::fromUtf8(bytes, size);
  if (shared.size() < kMaxShared) shared.insert(QByteArray(bytes, size), value);
  return value;
}

// Compares and remembers in one call: on a difference the new type and bytes replace the old ones,
// but the remembered text and pool index are left for the caller to renew.
bool SqliteRowReader::sameAsLast(int column, int type) {
  // Numbers by their own bytes, texts by theirs; the buffer is kept, so
  // remembering a value allocates nothing per row.
  LastValue& last = m_last[column];
  char number[sizeof(double)];
  const char* bytes = number;
  qsizetype size = sizeof number;
  if (type == SQLITE_INTEGER) {
    const qint64 value = sqlite3_column_int64(m_statement, column);
    std::memcpy(number, &value, sizeof value);
  } else if (type == SQLITE_FLOAT) {
    const double value = sqlite3_column_double(m_statement, column);
    std::memcpy(number, &value, sizeof value);
  } else {
    bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    size = sqlite3_column_bytes(m_statement, column);
  }
  // NULL has size 0 and no bytes to compare, so the size is checked before memcmp. Two NULLs in a
  // row are the same; NULL and an empty text differ by type.
  if (last.type == type && last.bytes.size() == size &&
      (size == 0 || std::memcmp(last.bytes.constData(), bytes, size_t(size)) == 0))
    return true;
  last.type = type;
  last.bytes.resize(size);
  if (size > 0) std::memcpy(last.bytes.data(), bytes, size_t(size));
  return false;
}

// Asking replaces the remembered value, so a second call for the same column and row answers true.
bool SqliteRowReader::sameAsBefore(int column) {
  return sameAsLast(column, sqlite3_column_type(m_statement, column));
}

quint32 SqliteRowReader::pooled(int column, StringPool& pool) {
  const int type = sqlite3_column_type(m_statement, column);
  // Returns before touching the remembered value, so in the sequence "A", NULL, "A" the second "A"
  // still counts as a repeat.
  if (type == SQLITE_NULL) return StringPool::kEmpty;
  LastValue& last = m_last[column];
  // sameAsLast must run first, even when the pool differs: it also stores this row's bytes, which
  // the text branch below interns. The index holds only for the pool it came from.
  if (sameAsLast(column, type) && last.pool == &pool) return last.index;
  last.pool = &pool;
  if (type == SQLITE_INTEGER) {
    // The longest 64-bit integer takes 20 characters with its sign, so the conversion always fits.
    char digits[24];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(m_statement, column));
    last.index = pool.internUtf8(digits, end.ptr - digits);
  } else if (type == SQLITE_FLOAT) {
    const double value = sqlite3_column_double(m_statement, column);
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // Keyed by the bits, this spares formatting reals that return later: for 128.0, 90.0, 128.0
    // only the first two are formatted.
    QHash<quint64, quint32>& known = m_pooledNumbers[column];
    const auto found = known.constFind(bits);
    if (found != known.constEnd()) {
      last.index = *found;
    } else {
      last.index = pool.intern(QString::number(value, 'g', QLocale::FloatingPointShortest));
      known.insert(bits, last.index);
    }
  } else {
    last.index = pool.internUtf8(last.bytes.constData(), last.bytes.size());
  }
  return last.index;
}

// The reference is to one buffer shared by all columns, so the next call overwrites it. A caller
// that keeps the value must copy the QString; the next call then detaches and leaves that copy
// unchanged.
const QString& SqliteRowReader::keyText(int column) {
  const QStringView value = view(column);
  m_key.resize(value.size());  // keeps the buffer while nobody shares it
  std::copy(value.begin(), value.end(), m_key.data());
  return m_key;
}

QStringView SqliteRowReader::view(int column) {
  const int type = sqlite3_column_type(m_statement, column);
  if (type == SQLITE_NULL) return {};
  if (type != SQLITE_TEXT) {
    // Numbers as text() gives them; the text stays until the column's next
    // number.
    text(column);
    return m_last[column].text;
  }
  // Each column decodes with its own buffer, so reading one column does not disturb another's
  // view.
  const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
  return StringPool::decodeUtf8(bytes, sqlite3_column_bytes(m_statement, column), m_views[column]);
}

// SQLite converts here: NULL gives 0 and the text "12abc" gives 12, so isNull() is needed to tell
// a missing value from zero.
double SqliteRowReader::number(int column) const {
  return sqlite3_column_double(m_statement, column);
}

// Converted in the same way, and a real loses its fraction: 3.9 gives 3.
qint64 SqliteRowReader::integer(int column) const {
  return sqlite3_column_int64(m_statement, column);
}

}  // namespace dj::dbase
