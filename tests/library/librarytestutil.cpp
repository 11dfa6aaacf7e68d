/*
 * Opens short-lived SQLite connections so that tests can prepare, inspect or lock a library file
 * from outside the code under test. The statement and query helpers both run through one wrapper
 * that opens, uses and removes a connection per call. The write lock instead keeps its connection
 * registered under a name until it is released.
 */
#include "tests/library/librarytestutil.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>

#include "tests/support/testenv.h"

namespace dj::test {

namespace {
std::atomic<int> g_connections{0};

// The body is skipped when the open fails, so callers must preset their result for that case. The
// inner scope destroys the handle before removeDatabase, which Qt requires to be called with no
// handle left.
template <typename Body>
void withConnection(const QString& path, Body body) {
  const QString name = QString("test-%1").arg(++g_connections);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(path);
    db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=5000");
    if (db.open()) body(db);
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}
}  // namespace

WriteLock::WriteLock(const QString& path) : m_name(QString("writelock-%1").arg(++g_connections)) {
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_name);
  db.setDatabaseName(path);
  db.open();
  // IMMEDIATE takes SQLite's write lock now; a plain BEGIN would wait for the first write.
  QSqlQuery(db).exec("BEGIN IMMEDIATE");
}

void WriteLock::release() {
  // An empty name marks a lock already released, so a repeated call does nothing.
  if (m_name.isEmpty()) return;
  {
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    QSqlQuery(db).exec("COMMIT");
    db.close();
  }
  QSqlDatabase::removeDatabase(m_name);
  m_name.clear();
}

QString libraryPath(const QString& name, bool create) {
  const QString path = homeDir() + "/" + name;
  // SQLite accepts a zero-length file as an empty database.
  if (create) writeFile(path, QByteArray());
  return path;
}

// Stops at the first failing statement. A failed open returns false and leaves error untouched.
bool execOn(const QString& path, const QStringList& statements, QString* error) {
  bool ok = false;
  withConnection(path, [&](QSqlDatabase& db) {
    ok = true;
    for (const QString& statement : statements) {
      QSqlQuery query(db);
      if (!query.exec(statement)) {
        if (error) *error = statement + ": " + query.lastError().text();
        ok = false;
        return;
      }
    }
  });
  return ok;
}

// An SQL error comes back as a row, but a failed open gives an empty list.
QStringList rowsOf(const QString& path, const QString& statement) {
  QStringList rows;
  withConnection(path, [&](QSqlDatabase& db) {
    QSqlQuery query(db);
    if (!query.exec(statement)) {
      rows << "ERROR: " + query.lastError().text();
      return;
    }
    while (query.next()) {
      QStringList values;
      for (int i = 0; i < query.record().count(); ++i)
        values << (query.value(i).isNull() ? QString("<null>") : query.value(i).toString());
      rows << values.join("|");
    }
  });
  return rows;
}

dj::dbase::TrackPtr makeTrack(const QString& absolutePath, const QString& title, const QString& bpm,
                              const QString& length) {
  using namespace dj::dbase;
  TrackPtr track(new Track(false));
  // For "/m/a.b.mp3" this yields path "/m", name "a.b.mp3" and type "mp3".
  const QFileInfo file(absolutePath);
  track->setText(ColumnAbsolutePath, absolutePath);
  track->setText(ColumnFilePath, file.path());
  track->setText(ColumnFileName, file.fileName());
  track->setText(ColumnFileType, file.suffix());
  track->setText(ColumnTitle, title);
  track->setText(ColumnBpm, bpm);
  track->setText(ColumnLength, length);
  return track;
}

}  // namespace dj::test
