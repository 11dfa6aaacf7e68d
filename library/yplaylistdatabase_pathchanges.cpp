// Path changes: a track's file renamed, moved or relocated, and the
// playlists that name it following. Each change is kept in the table
// "pathChanges" (oldPath, newPath) before the file moves (or, for a file
// found elsewhere, before the track's row moves), and leaves it only once
// every playlist file names the new path; a playlist's rows move with its
// file. A run cut short (a crash, a power cut) leaves the change in the
// table, and the next opening of the library finishes it. Each change is
// kept by the program that noted it (PathChangeKeeper): an opening takes
// only those whose program ended, never the live moves of another one.
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlQuery>
#include <atomic>
#include <optional>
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
// it could not be kept. This program keeps it from before any other can
// read it.
qlonglong keepChange(QSqlDatabase& db, PathChangeKeeper& keeper, const QString& library,
                     const QString& oldPath, const QString& newPath) {
  if (const qlonglong id = keptChangeId(db, oldPath, newPath); id != 0) {
    keeper.take(library, id);
    return id;
  }
  const auto failed = [&] {
    Logger::log(
        QString("The move of %1 to %2 could not be noted in the library.").arg(oldPath, newPath));
    return 0;
  };
  sql::WriteTransaction transaction(db);
  if (!transaction.active()) return failed();
  QSqlQuery insert(db);
  if (!sql::run(insert, "INSERT INTO pathChanges (oldPath, newPath) VALUES (:oldPath, :newPath)",
                {{":oldPath", oldPath}, {":newPath", newPath}}))
    return failed();
  const qlonglong id = insert.lastInsertId().toLongLong();
  keeper.take(library, id);
  if (!transaction.commit()) {
    keeper.release(id);
    return failed();
  }
  return id;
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
  return keepChange(db, m_pathKeeper, databaseName(), oldPath, newPath) != 0;
}

void YPlaylistDatabase::abandonPathChange(const QString& oldPath, const QString& newPath) {
  QSqlDatabase db = connection();
  if (!db.isOpen()) return;
  const qlonglong id = keptChangeId(db, oldPath, newPath);
  QSqlQuery query(db);
  if (id == 0) return;
  if (!sql::run(query, "DELETE FROM pathChanges WHERE id=:id", {{":id", id}}))
    Logger::log(
        QString("The move of %1 that did not happen is still noted in the library.").arg(oldPath));
  else
    m_pathKeeper.release(id);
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
    if (db.isOpen()) change.id = keepChange(db, m_pathKeeper, databaseName(), oldPath, newPath);
  }
  // Every playlist file is read: off the GUI thread, one change after
  // another (two at once would each write a file from what it read before
  // the other's change), on one thread of the pool however many tracks
  // moved.
  QMutexLocker lock(&m_pathsMutex);
  m_pathChanges.append(change);
  if (std::exchange(m_followingPaths, true)) return;
  // A new run tries first what a playlist file held up before.
  m_pathChanges = m_unfinishedPaths + m_pathChanges;
  m_unfinishedPaths.clear();
  libraryWorkPool()->start([this] { followTrackPaths(); });
}

struct YPlaylistDatabase::PathRun {
  // A playlist file that refused a run's changes, and why (each reason
  // once, in the order met).
  struct Refusal {
    QString url;
    bool away = false;  // not there, or not opened
    QStringList reasons;
    QList<std::pair<QString, QString>> moves;  // from, to
    QString reason() const { return reasons.join("; "); }
  };
  QList<Refusal> refused;
  QSet<QString> reached;  // files read

  void note(const QString& url, const QString& reason, bool away, const PathChange& change) {
    for (Refusal& refusal : refused) {
      if (refusal.url != url || refusal.away != away) continue;
      if (!refusal.reasons.contains(reason)) refusal.reasons << reason;
      refusal.moves.append({change.from, change.to});
      return;
    }
    refused.append({url, away, {reason}, {{change.from, change.to}}});
  }
  bool isEmpty() const { return refused.isEmpty() && reached.isEmpty(); }
};

void YPlaylistDatabase::followTrackPaths() {
  PathRun run;
  for (;;) {
    std::optional<PathChange> change;
    {
      QMutexLocker lock(&m_pathsMutex);
      if (!m_pathChanges.isEmpty()) {
        change = m_pathChanges.takeFirst();
        // A change that goes on from one a playlist file held up follows
        // it: the file is to name where the track went last.
        qsizetype before = 0;
        for (qsizetype i = 0; i < m_unfinishedPaths.size(); ++i)
          if (m_unfinishedPaths[i].to == change->from)
            m_pathChanges.insert(before++, m_unfinishedPaths.takeAt(i--));
        if (before > 0) {
          m_pathChanges.insert(before, *change);
          continue;
        }
      } else if (run.isEmpty()) {
        m_followingPaths = false;
        m_pathsDone.wakeAll();
        return;
      }
    }
    if (!change) {
      // Said once the changes asked for are made: each file once, all its
      // tracks together.
      tellRefusals(run);
      run = PathRun();
      continue;
    }
    if (!followTrackPath(*change, run) && change->id != 0) {
      QMutexLocker lock(&m_pathsMutex);
      m_unfinishedPaths.append(*change);
    }
  }
}

void YPlaylistDatabase::waitForTrackPaths() {
  QMutexLocker lock(&m_pathsMutex);
  while (m_followingPaths) m_pathsDone.wait(&m_pathsMutex);
}

bool YPlaylistDatabase::followTrackPath(const PathChange& change, PathRun& run) {
  QMutexLocker edit(&m_playlistEditMutex);
  QSqlDatabase db = connection();
  bool complete = true;
  int files = 0;
  for (const PlaylistRow& row : playlistRows()) {
    if (const PlaylistRewriteHook hook = g_rewriteHook.load()) hook(row.url);
    QString refusal;
    bool away = false;
    const int changed =
        replacePlaylistEntries(QFileInfo(row.url), change.from, change.to, &refusal, &away);
    if (changed < 0) {
      // The rows stay with the file: both name the old path until a later
      // run or opening of the library writes the file.
      complete = false;
      if (refusal.isEmpty()) refusal = QStringLiteral("it could not be written");
      run.note(row.url, refusal, away, change);
      continue;
    }
    run.reached.insert(row.url);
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
  if (!db.isOpen()) return complete;
  if (complete && change.id != 0) {
    QSqlQuery query(db);
    if (!sql::run(query, "DELETE FROM pathChanges WHERE id=:id", {{":id", change.id}}))
      Logger::log(
          QString("The finished move of %1 is still noted in the library.").arg(change.from));
    else
      m_pathKeeper.release(change.id);
  }
  if (!change.resumed || !complete) return complete;
  const QString told =
      QStringLiteral("A track move left unfinished was finished: %1 is at %2 in %3 playlist(s).")
          .arg(QFileInfo(change.from).fileName(), change.to, QString::number(files));
  keepNotice(databaseName(), told);
  reportError(told, QStringLiteral("A move cut short by the last run was finished: the playlists "
                                   "and rows that named %1 name %2 (%3 playlist file(s) written).")
                        .arg(change.from, change.to, QString::number(files)));
  return complete;
}

void YPlaylistDatabase::tellRefusals(const PathRun& run) {
  QList<std::pair<QString, QString>> said;  // for the status line, for the log
  {
    QMutexLocker lock(&m_pathsMutex);
    // A file reached again is said again when it goes away once more.
    for (const QString& url : run.reached) m_toldAwayPlaylists.remove(url);
    for (const PathRun::Refusal& refusal : run.refused) {
      const QString name = QFileInfo(refusal.url).fileName();
      if (refusal.away) {
        if (m_toldAwayPlaylists.contains(refusal.url)) continue;
        m_toldAwayPlaylists.insert(refusal.url);
        QStringList moves;
        for (const auto& [from, to] : refusal.moves) moves << from + " (now " + to + ")";
        said.append(
            {QStringLiteral("%1 is out of reach (%2): it will follow the moved tracks once it is "
                            "back")
                 .arg(name, refusal.reason()),
             QStringLiteral("The playlist %1 is out of reach (%2): it keeps naming %3 until it "
                            "is back; the library keeps the moves and its rows until then.")
                 .arg(refusal.url, refusal.reason(), moves.join(", "))});
        continue;
      }
      // Each move a file refused is said once per opening, all of them in
      // one line.
      QSet<QString>& told = m_toldRefusedMoves[refusal.url];
      QList<std::pair<QString, QString>> fresh;
      for (const auto& move : refusal.moves)
        if (!told.contains(move.first + u'\n' + move.second)) {
          told.insert(move.first + u'\n' + move.second);
          fresh.append(move);
        }
      if (fresh.isEmpty()) continue;
      QStringList names, moves;
      for (const auto& [from, to] : fresh) {
        names << QFileInfo(from).fileName();
        moves << from + " (now " + to + ")";
      }
      if (fresh.size() == 1) {
        said.append({QStringLiteral("The playlist %1 still names %2, now at %3: %4")
                          .arg(name, fresh[0].first, fresh[0].second, refusal.reason()),
                     QStringLiteral("The playlist %1 still names %2, now at %3: %4")
                          .arg(refusal.url, fresh[0].first, fresh[0].second, refusal.reason())});
      } else {
        said.append({QStringLiteral("The playlist %1 still names %2 moved tracks (%3): %4")
                         .arg(name, QString::number(fresh.size()), names.join(", "),
                              refusal.reason()),
                     QStringLiteral("The playlist %1 still names %2: %3")
                         .arg(refusal.url, moves.join(", "), refusal.reason())});
      }
    }
  }
  for (const auto& [message, logged] : said) reportError(message, logged);
}

void YPlaylistDatabase::resumePathChanges() {
  // An opening starts anew: what was held up, kept and said belonged to
  // the library open before.
  {
    QMutexLocker lock(&m_pathsMutex);
    m_unfinishedPaths.clear();
    m_toldAwayPlaylists.clear();
    m_toldRefusedMoves.clear();
  }
  m_pathKeeper.releaseAll();
  QSqlDatabase db = connection();
  if (!db.isOpen()) return;
  const QString library = databaseName();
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
    QList<qlonglong> taken, ended;
    // What this opening took and could not finish goes back to whoever
    // opens the library next.
    const auto giveBack = [&] {
      for (const qlonglong id : std::as_const(taken)) m_pathKeeper.release(id);
    };
    sql::WriteTransaction transaction(db);
    QSqlQuery query(db);
    for (qsizetype i = 0; i < kept.size(); ++i) {
      const PathChange& change = kept[i];
      // A change another program is making (a second one running on this
      // library) is its own.
      if (!m_pathKeeper.take(library, change.id)) continue;
      taken << change.id;
      // Where the file went: the change's new path, or on from there by a
      // later change.
      QString last = change.to;
      for (qsizetype j = i + 1; j < kept.size(); ++j)
        if (kept[j].from == last) last = kept[j].to;
      const bool moved = !QFileInfo::exists(change.from);
      if (!moved || !QFileInfo::exists(last)) {
        // The run ended before the file moved, or the file was deleted
        // since: nothing to follow.
        if (!moved)
          Logger::log(QString("The move of %1 to %2 did not happen; the playlists keep naming %1.")
                          .arg(change.from, change.to));
        else
          Logger::log(QString("%1 was moved to %2, which is gone; the playlists keep naming %1.")
                          .arg(change.from, last));
        sql::run(query, "DELETE FROM pathChanges WHERE id=:id", {{":id", change.id}});
        ended << change.id;
        continue;
      }
      if (!moveTrackRows(db, change.from, change.to)) {
        // Rolled back whole: the next opening tries again.
        Logger::log(QString("The library's entry of %1 could not be moved to %2.")
                        .arg(change.from, change.to));
        giveBack();
        return;
      }
      pending << change;
    }
    if (!transaction.commit()) {
      Logger::log("The moves cut short could not be finished in the library.");
      giveBack();
      return;
    }
    for (const qlonglong id : std::as_const(ended)) m_pathKeeper.release(id);
  }
  if (pending.isEmpty()) return;
  QMutexLocker lock(&m_pathsMutex);
  m_pathChanges += pending;
  if (std::exchange(m_followingPaths, true)) return;
  libraryWorkPool()->start([this] { followTrackPaths(); });
}

}  // namespace dj::dbase
