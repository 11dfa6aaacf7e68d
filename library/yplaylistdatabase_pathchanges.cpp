// Path changes: a track's file renamed, moved or relocated, and the
// playlists that name it following. Each change is kept in the table
// "pathChanges" (oldPath, newPath) before the file moves (or, for a file
// found elsewhere, before the track's row moves), and leaves it only once
// every playlist file names the new path; a playlist's rows move with its
// file. A run cut short (a crash, a power cut) leaves the change in the
// table, and the next opening of the library finishes it.
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlQuery>
#include <atomic>
#include <utility>

#include "app/fileoperations.h"
#include "app/logger.h"
#include "library/librarysql.h"
#include "library/playlistpaths.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

namespace {

std::atomic<YPlaylistDatabase::PlaylistRewriteHook> g_rewriteHook{nullptr};

// The id of the latest change kept from oldPath to newPath; 0 when none.
qlonglong keptChangeId(QSqlDatabase& db, const QString& oldPath, const QString& newPath) {
  return sql::scalar(db,
                     "SELECT id FROM pathChanges WHERE oldPath=:oldPath AND newPath=:newPath "
                     "ORDER BY id DESC LIMIT 1",
                     {{":oldPath", oldPath}, {":newPath", newPath}})
      .toLongLong();
}

// The change's id in the table, kept now when it is not there yet; 0 when
// it could not be kept.
qlonglong keepChange(QSqlDatabase& db, const QString& oldPath, const QString& newPath) {
  if (const qlonglong id = keptChangeId(db, oldPath, newPath); id != 0) return id;
  QSqlQuery insert(db);
  if (!sql::run(insert, "INSERT INTO pathChanges (oldPath, newPath) VALUES (:oldPath, :newPath)",
                {{":oldPath", oldPath}, {":newPath", newPath}})) {
    Logger::log(
        QString("The move of %1 to %2 could not be noted in the library.").arg(oldPath, newPath));
    return 0;
  }
  return insert.lastInsertId().toLongLong();
}

// The track rows still under `from` (track, cues, grid) move to `to`, as a
// save of the moved record would move them; another entry of `to` gives
// way. Inside the caller's transaction.
bool moveTrackRows(QSqlDatabase& db, const QString& from, const QString& to) {
  if (sql::scalar(db, "SELECT count(*) FROM tracks WHERE absolutepath=:from", {{":from", from}})
          .toInt() == 0)
    return true;
  QSqlQuery query(db);
  const QFileInfo file(to);
  for (const char* statement :
       {"DELETE FROM trackCues WHERE trackId=:to", "DELETE FROM trackBeats WHERE trackId=:to",
        "DELETE FROM tracks WHERE absolutepath=:to"})
    if (!sql::run(query, statement, {{":to", to}})) return false;
  for (const char* statement : {"UPDATE trackCues SET trackId=:to WHERE trackId=:from",
                                "UPDATE trackBeats SET trackId=:to WHERE trackId=:from"})
    if (!sql::run(query, statement, {{":to", to}, {":from", from}})) return false;
  return sql::run(
      query,
      "UPDATE tracks SET absolutepath=:to, filepath=:folder, filename=:name "
      "WHERE absolutepath=:from",
      {{":to", to}, {":folder", file.absolutePath()}, {":name", file.fileName()}, {":from", from}});
}

}  // namespace

void YPlaylistDatabase::setPlaylistRewriteHook(PlaylistRewriteHook hook) {
  g_rewriteHook.store(hook);
}

bool YPlaylistDatabase::beginPathChange(const QString& oldPath, const QString& newPath) {
  if (oldPath.isEmpty() || newPath.isEmpty() || oldPath == newPath) return true;
  QSqlDatabase db = connection();
  if (!db.isOpen()) return true;  // no library to keep it in
  return keepChange(db, oldPath, newPath) != 0;
}

void YPlaylistDatabase::abandonPathChange(const QString& oldPath, const QString& newPath) {
  QSqlDatabase db = connection();
  if (!db.isOpen()) return;
  const qlonglong id = keptChangeId(db, oldPath, newPath);
  QSqlQuery query(db);
  if (id != 0 && !sql::run(query, "DELETE FROM pathChanges WHERE id=:id", {{":id", id}}))
    Logger::log(
        QString("The move of %1 that did not happen is still noted in the library.").arg(oldPath));
}

bool YPlaylistDatabase::moveTrackFile(const QString& from, const QString& to) {
  if (!beginPathChange(from, to)) return false;
  if (dj::common::move_file(from, to)) return true;
  abandonPathChange(from, to);
  return false;
}

void YPlaylistDatabase::trackPathChanged(const QString& oldPath, const QString& newPath) {
  if (oldPath.isEmpty() || newPath.isEmpty() || oldPath == newPath) return;
  PathChange change{0, oldPath, newPath, false};
  {
    QSqlDatabase db = connection();
    if (db.isOpen()) change.id = keepChange(db, oldPath, newPath);
  }
  // Every playlist file is read: off the GUI thread, one change after
  // another (two at once would each write a file from what it read before
  // the other's change), on one thread of the pool however many tracks
  // moved.
  QMutexLocker lock(&m_pathsMutex);
  m_pathChanges.append(change);
  if (std::exchange(m_followingPaths, true)) return;
  libraryWorkPool()->start([this] { followTrackPaths(); });
}

void YPlaylistDatabase::followTrackPaths() {
  for (;;) {
    PathChange change;
    {
      QMutexLocker lock(&m_pathsMutex);
      if (m_pathChanges.isEmpty()) {
        m_followingPaths = false;
        m_pathsDone.wakeAll();
        return;
      }
      change = m_pathChanges.takeFirst();
    }
    followTrackPath(change);
  }
}

void YPlaylistDatabase::waitForTrackPaths() {
  QMutexLocker lock(&m_pathsMutex);
  while (m_followingPaths) m_pathsDone.wait(&m_pathsMutex);
}

void YPlaylistDatabase::followTrackPath(const PathChange& change) {
  QMutexLocker edit(&m_playlistEditMutex);
  QSqlDatabase db = connection();
  bool complete = true;
  int files = 0;
  for (const PlaylistRow& row : playlistRows()) {
    if (const PlaylistRewriteHook hook = g_rewriteHook.load()) hook(row.url);
    QString refusal;
    const int changed =
        replacePlaylistEntries(QFileInfo(row.url), change.from, change.to, &refusal);
    if (changed < 0) {
      // The rows stay with the file: both name the old path until a later
      // opening of the library writes the file.
      complete = false;
      if (refusal.isEmpty()) refusal = QStringLiteral("it could not be written");
      reportError(QStringLiteral("The playlist %1 still names %2, now at %3: %4")
                      .arg(QFileInfo(row.url).fileName(), change.from, change.to, refusal),
                  QStringLiteral("The playlist %1 still names %2, now at %3: %4")
                      .arg(row.url, change.from, change.to, refusal));
      continue;
    }
    if (changed > 0) ++files;
    if (!db.isOpen()) continue;
    QSqlQuery query(db);
    if (!sql::run(query,
                  "UPDATE playlists SET trackId=:newPath WHERE trackId=:oldPath AND "
                  "playlistId=:playlistId",
                  {{":newPath", change.to},
                   {":oldPath", change.from},
                   {":playlistId", row.id.toLongLong()}})) {
      complete = false;
      Logger::log("Unable to insert database entry for playlists");
    }
  }
  if (!db.isOpen()) return;
  if (complete && change.id != 0) {
    QSqlQuery query(db);
    if (!sql::run(query, "DELETE FROM pathChanges WHERE id=:id", {{":id", change.id}}))
      Logger::log(
          QString("The finished move of %1 is still noted in the library.").arg(change.from));
  }
  if (!change.resumed || !complete) return;
  const QString told =
      QStringLiteral("A track move left unfinished was finished: %1 is at %2 in %3 playlist(s).")
          .arg(QFileInfo(change.from).fileName(), change.to)
          .arg(files);
  keepNotice(databaseName(), told);
  reportError(told, QStringLiteral("A move cut short by the last run was finished: the playlists "
                                   "and rows that named %1 name %2 (%3 playlist file(s) written).")
                        .arg(change.from, change.to)
                        .arg(files));
}

void YPlaylistDatabase::resumePathChanges() {
  QSqlDatabase db = connection();
  if (!db.isOpen()) return;
  QList<PathChange> kept;
  {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, oldPath, newPath FROM pathChanges ORDER BY id")))
      return;
    while (query.next())
      kept.append({query.value(0).toLongLong(), query.value(1).toString(),
                   query.value(2).toString(), true});
  }
  if (kept.isEmpty()) return;
  QList<PathChange> pending;
  {
    sql::WriteTransaction transaction(db);
    QSqlQuery query(db);
    for (qsizetype i = 0; i < kept.size(); ++i) {
      const PathChange& change = kept[i];
      // Where the file went: the change's new path, or on from there by a
      // later change.
      QString last = change.to;
      for (qsizetype j = i + 1; j < kept.size(); ++j)
        if (kept[j].from == last) last = kept[j].to;
      if (QFileInfo::exists(change.from) || !QFileInfo::exists(last)) {
        // The run ended before the file moved (or it is gone): nothing to
        // follow.
        Logger::log(QString("The move of %1 to %2 did not happen; the playlists keep naming %1.")
                        .arg(change.from, change.to));
        sql::run(query, "DELETE FROM pathChanges WHERE id=:id", {{":id", change.id}});
        continue;
      }
      if (!moveTrackRows(db, change.from, change.to)) {
        // Rolled back whole: the next opening tries again.
        Logger::log(QString("The library's entry of %1 could not be moved to %2.")
                        .arg(change.from, change.to));
        return;
      }
      pending << change;
    }
    if (!transaction.commit()) {
      Logger::log("The moves cut short could not be finished in the library.");
      return;
    }
  }
  if (pending.isEmpty()) return;
  QMutexLocker lock(&m_pathsMutex);
  m_pathChanges += pending;
  if (std::exchange(m_followingPaths, true)) return;
  libraryWorkPool()->start([this] { followTrackPaths(); });
}

}  // namespace dj::dbase
