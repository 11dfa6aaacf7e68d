// The library's watched folders, sample and recording rows, and the writes
// the window asks for, queued on the library's writer.
#include "library/yplaylistdatabase.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadStorage>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/folders.h"
#include "app/logger.h"
#include "app/tracescope.h"
#include "audio/records/deckservices.h"
#include "library/coverimagefetcher.h"
#include "library/coverproviderthread.h"
#include "library/dirthread.h"
#include "library/filecheck.h"
#include "library/fileinfothread.h"
#include "library/libraryfilelook.h"
#include "library/librarysql.h"
#include "library/librarywriter.h"
#include "library/savetodatabasethread.h"
#include "library/supportedfiles.h"
#include "library/systemdirsthread.h"
#include "library/writeroom.h"
#include "platform/system/threadpriority.h"

namespace dj::dbase {

// Watched folders, samples and recordings.

QStringList YPlaylistDatabase::getWatchedFolders() {
  QSqlDatabase db = connection();
  QSqlQuery query(db);
  query.setForwardOnly(true);
  // Three strings go in per row, in the order of the SELECT: id, path, display name.
  // watchedFolderRows() counts on that order and on the step of three. A query that fails gives
  // the same empty list as a table without rows.
  QStringList folders;
  if (!query.exec("SELECT FolderID,FolderPath,DisplayName from tblFolderScan")) return folders;
  while (query.next())
    folders << query.value(0).toString() << query.value(1).toString() << query.value(2).toString();
  return folders;
}

// Cuts the flat list of getWatchedFolders() back into rows of three. Six strings give rows at i =
// 0 and i = 3; the bound on i + 2 stops the loop before it could read past the end of an
// incomplete group.
QList<WatchedFolderRow> YPlaylistDatabase::watchedFolderRows() {
  QList<WatchedFolderRow> rows;
  const QStringList flat = getWatchedFolders();
  for (qsizetype i = 0; i + 2 < flat.size(); i += 3)
    rows.append({flat[i], flat[i + 1], flat[i + 2]});
  return rows;
}

// Returns the id as text, or an empty string when the insert fails. It writes on the caller's own
// connection and does not look for a row of the same path first, as queueWatchedFolder() does.
QString YPlaylistDatabase::addWatchedFolder(const QString& path, const QString& displayName) {
  QSqlDatabase db = connection();
  QSqlQuery query(db);
  // The new row's own id, which a later removal finds even after other
  // folders were removed.
  if (!sql::run(query,
                "INSERT INTO tblFolderScan(Scan,FolderPath, DisplayName) values(0, :path, "
                ":displayName)",
                {{":path", path}, {":displayName", displayName}}))
    return QString();
  return query.lastInsertId().toString();
}

void YPlaylistDatabase::removeWatchedFolder(const QString& folderId) {
  bool ok = false;
  // An empty or non-numeric id leaves ok false, and the table is then not touched.
  const qlonglong id = folderId.trimmed().toLongLong(&ok);
  if (!ok) return;
  QSqlDatabase db = connection();
  QSqlQuery query(db);
  sql::run(query, "DELETE FROM tblFolderScan WHERE FolderId=:id", {{":id", id}});
}

// The row is found by its path, not its id, so the path must be written exactly as it was stored.
void YPlaylistDatabase::renameWatchedFolder(const QString& path, const QString& displayName) {
  QSqlDatabase db = connection();
  QSqlQuery query(db);
  sql::run(query, "UPDATE tblFolderScan SET DisplayName=:displayname WHERE FolderPath=:path",
           {{":displayname", displayName}, {":path", path}});
}

// True means the path needs no further work: it was empty, was listed already, or has just been
// inserted. The look and the insert are two statements, so insertListedRow() puts a transaction
// around them.
bool YPlaylistDatabase::listPath(QSqlDatabase& db, const QString& table, const QString& column,
                                 const QString& path) {
  if (path.isEmpty()) return true;
  // Table and column are the library's own names; the path is bound.
  if (sql::scalar(db, QString("SELECT count(*) FROM %1 WHERE %2=:path").arg(table, column),
                  {{":path", path}})
          .toInt() > 0)
    return true;
  QSqlQuery query(db);
  return sql::run(query, QString("INSERT INTO %1 (%2) VALUES (:path)").arg(table, column),
                  {{":path", path}});
}

bool YPlaylistDatabase::insertListedRow(const QString& table, const QString& column,
                                        const QString& path) {
  if (path.isEmpty()) return true;
  QSqlDatabase db = connection();
  sql::WriteTransaction transaction(db);
  // The order matters: nothing is looked up without an active transaction, and nothing is
  // committed unless listPath() succeeded.
  if (!transaction.active() || !listPath(db, table, column, path) || !transaction.commit()) {
    Logger::log("Unable to insert database entry for file");
    return false;
  }
  return true;
}

// A failure is only logged by insertListedRow(); the caller does not learn of it.
void YPlaylistDatabase::insertSampleRow(const QString& path) {
  insertListedRow("samples", "sampleId", path);
}

void YPlaylistDatabase::insertRecordingRow(const QString& path) {
  insertListedRow("recordings", "recordId", path);
}

bool YPlaylistDatabase::addRecordingPath(const QString& path) {
  if (m_recordingPaths.contains(path) && containsTrack(path)) return false;
  m_recordingPaths.append(path);
  return true;
}

bool YPlaylistDatabase::addSamplePath(const QString& path) {
  if (!m_samplePaths.contains(path) && containsTrack(path)) return false;
  m_samplePaths.append(path);
  return true;
}

// Keeps the order of the recorded paths and returns each file once. With /a a link to /music,
// "/a/kick.wav" and "/music/kick.wav" both become "/music/kick.wav", and the second is dropped.
QStringList YPlaylistDatabase::existingSamplePaths(const QStringList& recorded) {
  QStringList paths;
  for (const QString& sample : recorded) {
    const QFileInfo file(sample);
    // Checked before the path is built: canonicalPath() is empty for a missing file, which would
    // leave just a slash and the name.
    if (!file.exists()) continue;
    // File names are case-sensitive here: the folder keeps its case.
    const QString path = file.canonicalPath() + "/" + file.fileName();
    if (!paths.contains(path)) paths << path;
  }
  return paths;
}

// The GUI thread's writes.

void YPlaylistDatabase::queueAdminValue(const QString& key, const QString& value,
                                        const QString& group) {
  quint64 request = 0;
  {
    QMutexLocker lock(&m_queuedAdminMutex);
    // The number tells requests for one key apart. If requests 4 and 5 set the same key before the
    // writer gets to them, the entry holds 5: job 4 leaves the table alone and its completion
    // keeps the entry, then job 5 writes and removes it.
    request = ++m_adminRequests;
    m_queuedAdmin.insert(key, {value, request});
  }
  // The cache takes only the first word, while the whole value goes to the file: "a b" is cached
  // as "a". A value that is empty or only spaces is cached as an empty string.
  m_adminCache[key] = value.split(' ', Qt::SkipEmptyParts).value(0);
  rebuildVisibleColumns();
  m_writer->add(
      [this, key, value, group, request](QSqlDatabase& db, QSqlError& why) {
        // A later request for the key has its own value written.
        {
          // Held for the comparison only, so a caller queueing another value does not wait for the
          // database write.
          QMutexLocker lock(&m_queuedAdminMutex);
          if (m_queuedAdmin.value(key).request != request) return LibraryWriter::Outcome::Written;
        }
        sql::WriteTransaction transaction(db);
        QSqlQuery query(db);
        if (!transaction.active())
          return LibraryWriter::outcomeOf(false, db, why, transaction.error());
        // The insert serves a key without a row, the update one that has a row already. The update
        // sets keyval alone, so an existing row keeps its group.
        if (!sql::run(query,
                      "INSERT OR IGNORE INTO tblAdmin ('key', 'group', 'keyval') VALUES (:key, "
                      ":group, :val)",
                      {{":key", key}, {":group", group}, {":val", value}}) ||
            !sql::run(query, "UPDATE tblAdmin SET keyval=:val WHERE key=:key",
                      {{":val", value}, {":key", key}}))
          return LibraryWriter::outcomeOf(false, db, why, query.lastError());
        // Releases the statement before the commit, which SQLite may refuse while one is still
        // pending.
        query.finish();
        return LibraryWriter::outcomeOf(transaction.commit(), db, why, transaction.error());
      },
      [this, key, request](bool) {
        // Written or given up, the file holds what it holds: a value asked
        // for since stays queued.
        QMutexLocker lock(&m_queuedAdminMutex);
        if (m_queuedAdmin.value(key).request == request) m_queuedAdmin.remove(key);
      });
}

// Without a writer nothing can be waiting, so the answer is false.
bool YPlaylistDatabase::hasQueuedWrites() const { return m_writer && m_writer->busy(); }

void YPlaylistDatabase::queueWatchedFolder(const QString& path, const QString& displayName,
                                           std::function<void(const QString& id)> stored) {
  // Shared by the two lambdas: the job fills it in, and the completion reads it after this
  // function has returned.
  auto id = std::make_shared<QString>();
  m_writer->add(
      [path, displayName, id](QSqlDatabase& db, QSqlError& why) {
        sql::WriteTransaction transaction(db);
        if (!transaction.active())
          return LibraryWriter::outcomeOf(false, db, why, transaction.error());
        // A row already there for that path is the folder's.
        const QVariant known = sql::scalar(
            db, "SELECT FolderID FROM tblFolderScan WHERE FolderPath=:path", {{":path", path}});
        QSqlQuery query(db);
        // A known path keeps its row and its stored display name; the name passed in is used only
        // for a new row.
        if (known.isValid()) {
          *id = known.toString();
        } else if (sql::run(query,
                            "INSERT INTO tblFolderScan(Scan,FolderPath, DisplayName) values(0, "
                            ":path, :displayName)",
                            {{":path", path}, {":displayName", displayName}})) {
          *id = query.lastInsertId().toString();
        }
        // Copied before finish(), which can reset the query's error.
        const QSqlError inserted = query.lastError();
        query.finish();
        if (id->isEmpty()) return LibraryWriter::outcomeOf(false, db, why, inserted);
        const bool ok = transaction.commit();
        // An id handed out by an insert that was not committed belongs to no stored row.
        if (!ok) id->clear();
        return LibraryWriter::outcomeOf(ok, db, why, transaction.error());
      },
      [id, stored = std::move(stored)](bool written) {
        // The callback may be left out. When given, it gets an empty string if the write was not
        // made.
        if (stored) stored(written ? *id : QString());
      });
}

void YPlaylistDatabase::queueWatchedFolderRemoval(const QString& folderId, const QString& path) {
  bool byId = false;
  const qlonglong id = folderId.trimmed().toLongLong(&byId);
  // A usable id wins over the path: "12" deletes by id 12, while an empty id with "/music" deletes
  // by path. With neither there is nothing to look for, and no job is queued.
  if (!byId && path.isEmpty()) return;
  // Everything is captured by value because the job can run after the caller's strings are gone.
  // The single DELETE needs no explicit transaction, as SQLite runs it in one of its own.
  m_writer->add([byId, id, path](QSqlDatabase& db, QSqlError& why) {
    QSqlQuery query(db);
    const bool ok =
        byId ? sql::run(query, "DELETE FROM tblFolderScan WHERE FolderId=:id", {{":id", id}})
             : sql::run(query, "DELETE FROM tblFolderScan WHERE FolderPath=:path",
                        {{":path", path}});
    return LibraryWriter::outcomeOf(ok, db, why, query.lastError());
  });
}

void YPlaylistDatabase::queueWatchedFolderName(const QString& path, const QString& displayName) {
  // Makes the same change as renameWatchedFolder(), but on the connection the writer passes in,
  // with any error reported through outcomeOf().
  m_writer->add([path, displayName](QSqlDatabase& db, QSqlError& why) {
    QSqlQuery query(db);
    const bool ok =
        sql::run(query, "UPDATE tblFolderScan SET DisplayName=:displayname WHERE FolderPath=:path",
                 {{":displayname", displayName}, {":path", path}});
    return LibraryWriter::outcomeOf(ok, db, why, query.lastError());
  });
}

void YPlaylistDatabase::queuePlaylistRename(const QString& url, const QString& newName,
                                            std::function<void(bool renamed)> done) {
  // The job calls a member through this, so the library object must outlive the jobs it has
  // queued.
  m_writer->add(
      [this, url, newName](QSqlDatabase& db, QSqlError& why) {
        // Filled in by renamePlaylistFile() so that outcomeOf() has the cause of a failed rename
        // as well as the result.
        QSqlError failure;
        const bool renamed = renamePlaylistFile(url, newName, &failure);
        return LibraryWriter::outcomeOf(renamed, db, why, failure);
      },
      std::move(done));
}

void YPlaylistDatabase::queuePlaylistRemoval(const QString& url,
                                             std::function<void(bool removed)> done) {
  m_writer->add(
      [this, url](QSqlDatabase& db, QSqlError& why) {
        // Only a yes or no comes back from deletePlaylistFile(), so no error of its own is passed
        // on here.
        return LibraryWriter::outcomeOf(deletePlaylistFile(url), db, why);
      },
      std::move(done));
}

}  // namespace dj::dbase
