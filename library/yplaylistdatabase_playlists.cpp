// Playlists: their rows in "playlistdesc" and "playlists", and their files.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSqlQuery>
#include <QThreadPool>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// Removes the playlist's rows, inside the caller's transaction.
bool removePlaylistRows(QSqlDatabase& db, qlonglong id) {
  QSqlQuery query(db);
  return sql::run(query, "DELETE FROM playlists WHERE playlistId=:playlistId",
                  {{":playlistId", id}}) &&
         sql::run(query, "DELETE FROM playlistdesc WHERE id=:id", {{":id", id}});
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

std::atomic<YPlaylistDatabase::PlaylistRenameHook> g_renameHook{nullptr};
std::atomic<YPlaylistDatabase::PlaylistDeleteHook> g_deleteHook{nullptr};

void renameStep(int step) {
  if (const YPlaylistDatabase::PlaylistRenameHook hook = g_renameHook.load()) hook(step);
}

void deleteStep(int step) {
  if (const YPlaylistDatabase::PlaylistDeleteHook hook = g_deleteHook.load()) hook(step);
}

// The notes of a playlist's rename and delete under way, beside the
// library file.
QString renameNotePath(const QString& library) { return library + ".renaming"; }
QString deleteNotePath(const QString& library) { return library + ".deleting"; }

// Where a playlist's file waits while its delete is under way: beside it,
// hidden and under a name no playlist has, so that no listing of the
// folder takes it for a playlist.
QString asidePath(const QString& url) {
  const QFileInfo file(url);
  return file.absolutePath() + "/." + file.fileName() + ".deleting";
}

// A note's lines: the row's id, the file's path, and the path the change
// gives it (the new name; for a delete, where it waits). Written whole and
// flushed to the disk before the file is touched.
bool writePlaylistNote(const QString& path, qlonglong id, const QString& from, const QString& to) {
  QSaveFile note(path);
  if (!note.open(QIODevice::WriteOnly)) return false;
  const QByteArray text = QString("%1\n%2\n%3\n").arg(id).arg(from, to).toUtf8();
  return note.write(text) == text.size() && note.commit();
}

// The lines of the note at that path; none when there is no note.
QStringList readPlaylistNote(const QString& path) {
  QFile note(path);
  if (!note.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(note.readAll()).split(u'\n');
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

bool YPlaylistDatabase::renamePlaylistFile(const QString& url, const QString& newName,
                                           QSqlError* failure) {
  if (url.isEmpty() || !isPlainFileName(newName)) return false;
  QSqlDatabase db = connection();
  return renamePlaylistRow(db, playlistIdByUrl(db, url), url, newName, failure);
}

void YPlaylistDatabase::setPlaylistRenameHook(PlaylistRenameHook hook) { g_renameHook = hook; }

bool YPlaylistDatabase::renamePlaylistRow(QSqlDatabase& db, qlonglong id, const QString& url,
                                          const QString& newName, QSqlError* failure) {
  // The file stays in its folder.
  if (id == 0 || url.isEmpty() || !isPlainFileName(newName)) return false;
  const QString newPath = QFileInfo(url).absolutePath() + "/" + newName;
  const auto failed = [failure](const QSqlError& error) {
    if (failure) *failure = error;
    return false;
  };
  // The write lock first: while another program holds it, the file is
  // left as it is.
  sql::WriteTransaction transaction(db);
  if (!transaction.active()) return failed(transaction.error());
  {
    QSqlQuery query(db);
    if (!sql::run(query, "UPDATE playlistdesc SET name=:name, url=:url WHERE id=:id",
                  {{":name", newName}, {":url", newPath}, {":id", id}}))
      return failed(query.lastError());
  }
  renameStep(1);
  const QString note = renameNotePath(db.databaseName());
  if (!writePlaylistNote(note, id, url, newPath)) {
    Logger::log(QString("The rename of %1 could not be noted in %2: it was not made.")
                    .arg(url, note));
    return false;
  }
  renameStep(2);
  // A rename that failed (another file at the new path, the file gone)
  // leaves the row as it was.
  if (!QFile::rename(url, newPath)) {
    QFile::remove(note);
    return false;
  }
  renameStep(3);
  // The row could not follow: the file goes back to the name it names.
  if (!transaction.commit([&] { QFile::rename(newPath, url); })) {
    QFile::remove(note);
    return failed(transaction.error());
  }
  renameStep(4);
  QFile::remove(note);
  // The old name's lock file goes with it.
  QFile::remove(PlaylistFileLock::lockPath(QFileInfo(url)));
  return true;
}

void YPlaylistDatabase::finishPlaylistRename() {
  const QString notePath = renameNotePath(databaseName());
  const QStringList lines = readPlaylistNote(notePath);
  if (lines.isEmpty()) return;
  const qlonglong id = lines.value(0).toLongLong();
  const QString from = lines.value(1);
  const QString to = lines.value(2);
  QSqlDatabase db = connection();
  sql::WriteTransaction transaction(db);
  if (!transaction.active()) {
    Logger::log(QString("A playlist rename cut short (%1 to %2) is left for the next opening: "
                        "the library file is busy.")
                    .arg(from, to));
    return;
  }
  const QString url =
      sql::scalar(db, "SELECT url FROM playlistdesc WHERE id=:id", {{":id", id}}).toString();
  // The row names the one of the two names that is there.
  QString named;
  if (url == from && !QFileInfo::exists(from) && QFileInfo::exists(to))
    named = to;
  else if (url == to && !QFileInfo::exists(to) && QFileInfo::exists(from))
    named = from;
  if (!named.isEmpty()) {
    const QString name = QFileInfo(named).fileName();
    bool updated = false;
    {
      QSqlQuery query(db);
      updated = sql::run(query, "UPDATE playlistdesc SET name=:name, url=:url WHERE id=:id",
                         {{":name", name}, {":url", named}, {":id", id}});
    }
    if (!updated || !transaction.commit()) {
      Logger::log(QString("A playlist rename cut short (%1 to %2) could not be put in step: %3")
                      .arg(from, to, sql::connectionError(db).text()));
      return;
    }
    const QString told =
        named == to ? QString("A playlist rename cut short was finished: %1 is %2 now.")
                          .arg(QFileInfo(from).fileName(), name)
                    : QString("A playlist rename cut short was undone: %1 is %2 again.")
                          .arg(QFileInfo(to).fileName(), name);
    keepNotice(databaseName(), told);
    reportError(told, QString("The last run ended in the rename of playlist %1 to %2; the "
                              "library's row names %3 now, as the file is named.")
                          .arg(from, to, named));
  }
  transaction.rollback();
  // Renamed, the old name's lock file goes, as after a rename run whole.
  if ((named.isEmpty() ? url : named) == to)
    QFile::remove(PlaylistFileLock::lockPath(QFileInfo(from)));
  QFile::remove(notePath);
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

void YPlaylistDatabase::setPlaylistDeleteHook(PlaylistDeleteHook hook) { g_deleteHook = hook; }

bool YPlaylistDatabase::deletePlaylistRow(QSqlDatabase& db, qlonglong id, const QString& url) {
  if (id == 0) return false;
  // The write lock first: while another program holds it, the file is
  // left as it is.
  sql::WriteTransaction transaction(db);
  if (!transaction.active()) return false;
  if (!removePlaylistRows(db, id)) return false;
  deleteStep(1);
  // Only the program's own exports are deleted; a playlist the user keeps
  // elsewhere loses its rows, not its file.
  const QFileInfo file(url);
  const bool own =
      !url.isEmpty() && file.isFile() &&
      file.absoluteDir().canonicalPath() == QDir(playlistExportFolder()).canonicalPath();
  if (!own) {
    if (!transaction.commit()) return false;
    deleteStep(4);
    return true;
  }
  // The file is moved aside until the rows' removal is in the library
  // file, and deleted after it; the note lets the next opening finish a
  // delete cut short in between.
  const QString note = deleteNotePath(db.databaseName());
  const QString aside = asidePath(url);
  if (!writePlaylistNote(note, id, url, aside)) {
    Logger::log(QString("The delete of %1 could not be noted in %2: it was not made.")
                    .arg(url, note));
    return false;
  }
  deleteStep(2);
  // One rename in its folder, never a copy: the file is whole under one of
  // its two names at every moment. A file that cannot be moved could not
  // be deleted either: the playlist stays whole.
  if (::rename(QFile::encodeName(url).constData(), QFile::encodeName(aside).constData()) != 0) {
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    QFile::remove(note);
    reportError(QString("Playlist %1 was not deleted: its file could not be removed (%2).")
                    .arg(file.fileName(), why),
                QString("Playlist %1 was not deleted: its file could not be moved to %2 (%3).")
                    .arg(url, aside, why));
    return false;
  }
  deleteStep(3);
  // The rows could not go: the file comes back.
  if (!transaction.commit([&] { QFile::rename(aside, url); })) {
    QFile::remove(note);
    return false;
  }
  deleteStep(4);
  QFile::remove(aside);
  QFile::remove(PlaylistFileLock::lockPath(file));
  QFile::remove(note);
  return true;
}

void YPlaylistDatabase::finishPlaylistDelete() {
  const QString notePath = deleteNotePath(databaseName());
  const QStringList lines = readPlaylistNote(notePath);
  if (lines.isEmpty()) return;
  const qlonglong id = lines.value(0).toLongLong();
  const QString url = lines.value(1);
  const QString aside = lines.value(2);
  // The file was never moved aside: the playlist is as it was.
  if (aside.isEmpty() || !QFileInfo::exists(aside)) {
    QFile::remove(notePath);
    return;
  }
  QSqlDatabase db = connection();
  sql::WriteTransaction transaction(db);
  if (!transaction.active()) {
    Logger::log(QString("A playlist delete cut short (%1) is left for the next opening: "
                        "the library file is busy.")
                    .arg(url));
    return;
  }
  // The DJ deleted it: rows the run did not get to remove go now.
  const bool rowsLeft =
      sql::scalar(db, "SELECT COUNT(*) FROM playlistdesc WHERE id=:id AND url=:url",
                  {{":id", id}, {":url", url}})
          .toLongLong() > 0;
  if (rowsLeft) {
    if (!removePlaylistRows(db, id) || !transaction.commit()) {
      Logger::log(QString("A playlist delete cut short (%1) could not be finished: %2")
                      .arg(url, sql::connectionError(db).text()));
      return;
    }
  } else {
    transaction.rollback();
  }
  QFile::remove(aside);
  QFile::remove(PlaylistFileLock::lockPath(QFileInfo(url)));
  QFile::remove(notePath);
  if (rowsLeft) {
    const QString told = QString("A playlist delete cut short was finished: %1 is deleted.")
                             .arg(QFileInfo(url).fileName());
    keepNotice(databaseName(), told);
    reportError(told, QString("The last run ended in the delete of playlist %1; its rows and "
                              "its file are gone now.")
                          .arg(url));
  }
}

}  // namespace dj::dbase
