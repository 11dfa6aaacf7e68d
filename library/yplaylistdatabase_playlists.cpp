// Playlists: their rows in "playlistdesc" and "playlists", and their files.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QThreadPool>
#include <memory>
#include <utility>

#include "app/logger.h"
#include "library/librarysql.h"
#include "library/playlistformats/playlisttext.h"
#include "library/playlistpaths.h"
#include "library/supportedfiles.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

namespace {

// The id of the playlist recorded under that url; 0 when there is none.
qlonglong playlistIdByUrl(QSqlDatabase& db, const QString& url) {
  return sql::scalar(db, "SELECT id FROM playlistdesc WHERE url=:url ORDER BY id DESC LIMIT 1",
                     {{":url", url}})
      .toLongLong();
}

// The playlist's track rows become these paths, inside the caller's
// transaction.
void replaceTrackRows(QSqlDatabase& db, qlonglong playlistId, const QStringList& paths) {
  QSqlQuery query(db);
  sql::run(query, "DELETE FROM playlists WHERE playlistId=:playlistId",
           {{":playlistId", playlistId}});
  query.prepare("INSERT INTO playlists (playlistId,trackId) VALUES(:playlistId,:trackId)");
  for (const QString& path : paths) {
    query.bindValue(":playlistId", playlistId);
    query.bindValue(":trackId", path);
    if (!query.exec()) Logger::log("Unable to insert database entry for playlists");
  }
}

struct NamedPlaylist {
  qlonglong id = 0;  // 0 when no row matched
  QString url;
};

// The playlist of that name; of several, the last.
NamedPlaylist playlistByName(QSqlDatabase& db, const QString& name, bool* ok) {
  NamedPlaylist row;
  QSqlQuery query(db);
  query.setForwardOnly(true);
  *ok = sql::run(query, "SELECT id, url FROM playlistdesc WHERE name=:name", {{":name", name}}) &&
        query.isActive();
  while (*ok && query.next()) row = {query.value(0).toLongLong(), query.value(1).toString()};
  return row;
}

}  // namespace

QStringList YPlaylistDatabase::getPlaylists() {
  QSqlDatabase db = connection();
  QSqlQuery query(db);
  query.setForwardOnly(true);
  QStringList playlists;
  if (!query.exec("SELECT id, name, url FROM playlistdesc")) return playlists;
  while (query.next())
    playlists << query.value(0).toString() << query.value(1).toString()
              << query.value(2).toString();
  return playlists;
}

QList<PlaylistRow> YPlaylistDatabase::playlistRows() {
  QList<PlaylistRow> rows;
  const QStringList flat = getPlaylists();
  for (qsizetype i = 0; i + 2 < flat.size(); i += 3)
    rows.append({flat[i], flat[i + 1], flat[i + 2]});
  return rows;
}

QStringList YPlaylistDatabase::playlistFiles() const {
  return QDir(playlistExportFolder())
      .entryList({QStringLiteral("*.m3u")}, QDir::Files, QDir::Unsorted);
}

bool YPlaylistDatabase::playlistExists(const QString& url) {
  QSqlDatabase db = connection();
  return playlistIdByUrl(db, url) != 0;
}

void YPlaylistDatabase::registerPlaylist(const QString& url, const QString& name,
                                         const QStringList& paths) {
  QSqlDatabase db = connection();
  sql::WriteTransaction transaction(db);
  // Found by its url, never by its name: two playlists may share a name.
  qlonglong id = playlistIdByUrl(db, url);
  if (id == 0) {
    QSqlQuery insert(db);
    if (sql::run(insert,
                 "INSERT INTO playlistdesc (name,description,url) VALUES "
                 "(:name,:description,:url)",
                 {{":name", name}, {":description", QString("")}, {":url", url}}))
      id = insert.lastInsertId().toLongLong();
    else
      Logger::log("Unable to insert database entry for file");
  }
  if (id == 0) {
    Logger::log("invalid playlist id");
    return;
  }
  replaceTrackRows(db, id, paths);
  if (!transaction.commit()) Logger::log("Unable to insert database entry for playlists");
}

void YPlaylistDatabase::openPlaylistFile(const QString& path, int listKey) {
  const QFileInfo file(path);
  if (!file.isReadable() || playlistFileKind(file) == PlaylistNone) return;
  TrackList tracks;
  for (const QString& entry : localPaths(readPlaylistEntries(file))) tracks << getTrack(entry);
  setWorkingPlaylist(listKey, tracks);
}

QString YPlaylistDatabase::exportPlaylist(int kind, const QString& name, int listKey) {
  return exportPlaylist(kind, name, workingPlaylist(listKey));
}

QString YPlaylistDatabase::exportPlaylist(int kind, const QString& name, const TrackList& tracks) {
  // The name must not lead the file out of the export folder.
  if (!isPlainFileName(name)) return QString();
  QMutexLocker edit(&m_playlistEditMutex);
  const QString path = playlistExportPath(name, kind);
  if (kind < PlaylistM3U || kind > PlaylistXSPF) return path;
  // A playlist whose file is not there is not recorded.
  if (!writeTracksAsPlaylist(kind, tracks, QFileInfo(path), path)) return QString();
  registerPlaylist(path, QFileInfo(path).fileName(), trackPaths(tracks));
  return path;
}

void YPlaylistDatabase::setPlaylistTracks(const QString& playlistKey, int listKey) {
  setPlaylistTracks(playlistKey, workingPlaylist(listKey));
}

bool YPlaylistDatabase::setPlaylistTracks(const QString& playlistKey, const TrackList& tracks) {
  // Each file keeps its own format: M3U text in a .pls or .xspf file would
  // no longer read as that playlist.
  const QFileInfo file(playlistKey);
  const int kind = playlistFileKind(file);
  QMutexLocker edit(&m_playlistEditMutex);
  if (!writeTracksAsPlaylist(kind == PlaylistNone ? PlaylistM3U : kind, tracks, file, playlistKey))
    return false;
  QSqlDatabase db = connection();
  sql::WriteTransaction transaction(db);
  if (const qlonglong id = playlistIdByUrl(db, playlistKey); id != 0) {
    replaceTrackRows(db, id, trackPaths(tracks));
    if (!transaction.commit()) {
      Logger::log("Unable to insert database entry for playlists");
      return false;
    }
  }
  return true;
}

bool YPlaylistDatabase::appendPlaylistTracks(const QString& playlistKey, const TrackList& tracks,
                                             QString* refusal) {
  QMutexLocker edit(&m_playlistEditMutex);
  PlaylistEntries entries;
  if (!appendToPlaylistFile(QFileInfo(playlistKey), tracks, &entries, refusal)) return false;
  QSqlDatabase db = connection();
  sql::WriteTransaction transaction(db);
  if (const qlonglong id = playlistIdByUrl(db, playlistKey); id != 0) {
    replaceTrackRows(db, id, localPaths(entries));
    if (!transaction.commit()) {
      Logger::log("Unable to insert database entry for playlists");
      return false;
    }
  }
  return true;
}

bool YPlaylistDatabase::renamePlaylist(const QString& oldName, const QString& newName) {
  if (!isPlainFileName(newName)) return false;
  QSqlDatabase db = connection();
  bool ok = false;
  const NamedPlaylist row = playlistByName(db, oldName, &ok);
  return ok && renamePlaylistRow(db, row.id, row.url, newName);
}

bool YPlaylistDatabase::renamePlaylistFile(const QString& url, const QString& newName) {
  if (url.isEmpty() || !isPlainFileName(newName)) return false;
  QSqlDatabase db = connection();
  return renamePlaylistRow(db, playlistIdByUrl(db, url), url, newName);
}

bool YPlaylistDatabase::renamePlaylistRow(QSqlDatabase& db, qlonglong id, const QString& url,
                                          const QString& newName) {
  // The file stays in its folder.
  if (id == 0 || url.isEmpty() || !isPlainFileName(newName)) return false;
  const QString newPath = QFileInfo(url).absolutePath() + "/" + newName;
  // Row and file change together: a rename that failed (another file at
  // the new path, the file gone) leaves the row as it was.
  if (!QFile::rename(url, newPath)) return false;
  QSqlQuery query(db);
  if (sql::run(query, "UPDATE playlistdesc SET name=:name, url=:url WHERE id=:id",
               {{":name", newName}, {":url", newPath}, {":id", id}})) {
    // The old name's lock file goes with it.
    QFile::remove(PlaylistFileLock::lockPath(QFileInfo(url)));
    return true;
  }
  // The row could not follow: the file goes back to the name it names.
  QFile::rename(newPath, url);
  return false;
}

void YPlaylistDatabase::deletePlaylist(const QString& name) {
  QSqlDatabase db = connection();
  bool ok = false;
  const NamedPlaylist row = playlistByName(db, name, &ok);
  if (ok) deletePlaylistRow(db, row.id, row.url);
}

bool YPlaylistDatabase::deletePlaylistFile(const QString& url) {
  if (url.isEmpty()) return false;
  QSqlDatabase db = connection();
  return deletePlaylistRow(db, playlistIdByUrl(db, url), url);
}

bool YPlaylistDatabase::deletePlaylistRow(QSqlDatabase& db, qlonglong id, const QString& url) {
  if (id == 0) return false;
  {
    sql::WriteTransaction transaction(db);
    QSqlQuery query(db);
    sql::run(query, "DELETE FROM playlists WHERE playlistId=:playlistId", {{":playlistId", id}});
    sql::run(query, "DELETE FROM playlistdesc WHERE id=:id", {{":id", id}});
    if (!transaction.commit()) return false;
  }
  // Only the program's own exports are deleted; a playlist the user keeps
  // elsewhere loses its rows, not its file.
  const QFileInfo file(url);
  if (!url.isEmpty() && file.isFile() &&
      file.absoluteDir().canonicalPath() == QDir(playlistExportFolder()).canonicalPath()) {
    QFile::remove(url);
    QFile::remove(PlaylistFileLock::lockPath(file));
  }
  return true;
}

}  // namespace dj::dbase
