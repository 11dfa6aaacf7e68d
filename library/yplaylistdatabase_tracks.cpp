// Track rows, beat grids, cue points and the track cache of the library:
// what a save writes, and the cache. The load is in yplaylistdatabase_load.cpp.
#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <functional>
#include <vector>

#include <sqlite3.h>

#include "app/logger.h"
#include "library/librarysql.h"
#include "library/savetodatabasethread.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

namespace {

// Text columns of the tracks table and the record texts they hold.
struct TextColumn {
  const char* name;
  TrackColumn column;
};
constexpr TextColumn kTextColumns[] = {
    {"album", ColumnAlbum},
    {"albumartist", ColumnAlbumArtist},
    {"artist", ColumnArtist},
    {"bitrate", ColumnBitrate},
    {"comment", ColumnComment},
    {"composer", ColumnComposer},
    {"coverimage", ColumnCoverimage},
    {"title", ColumnTitle},
    {"tracknumber", ColumnTracknumber},
    {"drive", ColumnDrive},
    {"filepath", ColumnFilePath},
    {"filename", ColumnFileName},
    {"filetype", ColumnFileType},
    {"key", ColumnKey},
    {"genre", ColumnGenre},
    {"filesize", ColumnFileSize},
    {"length", ColumnLength},
    {"filedate", ColumnFileDate},
    {"year", ColumnYear},
    {"first_played", ColumnFirstPlayed},
    {"last_played", ColumnLastPlayed},
    {"first_seen", ColumnFirstSeen},
};

const char kInsertTrack[] =
    "INSERT INTO tracks ( album, albumartist,artist, bitrate ,bpm ,max_val_gain ,comment "
    ",composer,coverimage,title,tracknumber ,drive ,filepath, filename,absolutepath,filetype,key,"
    "genre,filesize, length ,rating,filedate,year,playcount,first_played,last_played , "
    "first_seen, tags_read  ) VALUES (:album ,:albumartist ,:artist,:bitrate,:bpm,:max_val_gain,"
    ":comment,:composer,:coverimage,:title,:tracknumber, :drive,:filepath,:filename,:absolutepath,"
    ":filetype,:key,:genre,:filesize , :length,:rating,:filedate,:year,:playcount,:first_played,"
    ":last_played ,:first_seen, :tags_read ) ";

// Every column is written, so values learnt after the first save (loudness
// gain, cover, a new folder) reach the file too.
const char kUpdateTrack[] =
    "UPDATE tracks SET album=:album, albumartist=:albumartist, artist=:artist, "
    "bitrate=:bitrate, comment=:comment, composer=:composer, coverimage=:coverimage, "
    "title=:title, tracknumber=:tracknumber, drive=:drive, filepath=:filepath, "
    "filename=:filename, filetype=:filetype, genre=:genre, filesize=:filesize, rating = :rating, "
    "playcount = :playcount, length = :length, first_played = :first_played, last_played = "
    ":last_played, first_seen = :first_seen, bpm = :bpm, max_val_gain = :max_val_gain, key = "
    ":key, filedate = :filedate, tags_read = :tags_read, absolutepath=:newabsolutepath, "
    "year=:year  WHERE absolutepath=:absolutepath";

// What a save writes, copied from the record under its lock, so that the
// record may change while the rows are written.
struct TrackRows : Track::Snapshot {
  double bpm = 0.0;
  bool stored = false;

  const QString& path() const { return values[ColumnAbsolutePath]; }
};

// An empty text is written as the empty text: a null QString would bind
// NULL, and a stored '' must read back as it was.
QVariant textValue(const QString& text) {
  return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

void bindColumns(QSqlQuery& query, const TrackRows& rows, bool update) {
  for (const TextColumn& column : kTextColumns)
    query.bindValue(QString(":") + column.name, textValue(rows.values[column.column]));
  query.bindValue(":bpm", float(rows.bpm));
  query.bindValue(":max_val_gain", rows.gain);
  query.bindValue(":tags_read", rows.tagsRead ? 1 : 0);
  if (update) {
    query.bindValue(":rating", rows.values[ColumnRating].toInt());
    query.bindValue(":playcount", rows.values[ColumnPlayCount].toInt());
  } else {
    query.bindValue(":rating", textValue(rows.values[ColumnRating]));
    query.bindValue(":playcount", textValue(rows.values[ColumnPlayCount]));
    query.bindValue(":absolutepath", rows.path());
  }
}

bool deleteTrackRows(QSqlQuery& query, const QString& path) {
  return sql::run(query, "DELETE FROM trackCues  WHERE trackId = :absolutepath",
                  {{":absolutepath", path}}) &&
         sql::run(query, "DELETE FROM trackBeats  WHERE trackId = :absolutepath",
                  {{":absolutepath", path}}) &&
         sql::run(query, "DELETE FROM tracks  WHERE absolutepath = :absolutepath",
                  {{":absolutepath", path}});
}

bool saveBeatRow(QSqlDatabase& db, const TrackRows& rows) {
  if (!rows.hasBeat) return true;
  QSqlQuery query(db);
  // The row is found by its key; the time signature is kept up to date too.
  if (!sql::run(query,
                "UPDATE trackBeats SET bpmoffset=:bpmoffset, beatpos=:beatpos, "
                "timesignature=:timesignature WHERE trackId=:trackId",
                {{":bpmoffset", rows.bpmOffset},
                 {":beatpos", rows.firstBeat},
                 {":timesignature", rows.timeSignature},
                 {":trackId", rows.path()}}))
    return false;
  if (query.numRowsAffected() > 0) return true;
  if (!sql::run(query,
                "INSERT INTO trackBeats (trackId, beatpos, timesignature, bpmoffset) VALUES "
                "(:trackId, :beatPos, :timesignature, :bpmoffset)",
                {{":trackId", rows.path()},
                 {":beatPos", rows.firstBeat},
                 {":timesignature", rows.timeSignature},
                 {":bpmoffset", rows.bpmOffset}})) {
    Logger::log("Unable to insert database entry for file");
    return false;
  }
  return true;
}

bool saveCueRows(QSqlDatabase& db, const TrackRows& rows) {
  QSqlQuery query(db);
  if (rows.cues.isEmpty())
    return sql::run(query, "DELETE FROM trackCues WHERE trackId=:trackId",
                    {{":trackId", rows.path()}});
  struct StoredCue {
    int number;
    QString name;
    double seconds;
  };
  QList<StoredCue> stored;
  query.setForwardOnly(true);
  if (!sql::run(query, "SELECT cuename, cuenumber, cuepos FROM trackCues WHERE trackId=:trackId",
                {{":trackId", rows.path()}}))
    return false;
  while (query.next())
    stored.append({query.value(1).toInt(), query.value(0).toString(), query.value(2).toDouble()});
  query.finish();
  QSet<int> found;
  for (const StoredCue& row : stored) {
    const auto cue = rows.cues.constFind(row.number);
    if (cue == rows.cues.constEnd()) {
      if (!sql::run(query, "DELETE FROM trackCues WHERE trackId=:trackId AND cuenumber=:cuenumber",
                    {{":trackId", rows.path()}, {":cuenumber", row.number}}))
        return false;
      continue;
    }
    found.insert(row.number);
    if (cue->name == row.name && cue->time == row.seconds) continue;
    if (!sql::run(query,
                  "UPDATE trackCues SET cuename=:cuename, cuepos=:cuepos WHERE trackId=:trackId "
                  "AND cuenumber=:cuenumber",
                  {{":cuename", cue->name},
                   {":cuepos", cue->time},
                   {":trackId", rows.path()},
                   {":cuenumber", row.number}}))
      return false;
  }
  for (const dj::AudioCue& cue : rows.cues) {
    if (found.contains(cue.index)) continue;
    if (!sql::run(query,
                  "INSERT INTO trackCues (trackId, cuename, cuenumber, cuepos) VALUES (:trackId, "
                  ":cuename, :cuenumber, :cuepos)",
                  {{":trackId", rows.path()},
                   {":cuename", cue.name},
                   {":cuenumber", cue.index},
                   {":cuepos", cue.time}})) {
      Logger::log("Unable to insert database entry for file");
      return false;
    }
  }
  return true;
}

// The track row at the record's path (or at `at`) given every column of
// the record, and moved to newPath.
bool rewriteTrackRow(QSqlQuery& query, const TrackRows& rows, const QString& newPath,
                     const QString& at = QString()) {
  if (!query.prepare(kUpdateTrack)) return false;
  bindColumns(query, rows, true);
  query.bindValue(":newabsolutepath", newPath);
  query.bindValue(":absolutepath", at.isEmpty() ? rows.path() : at);
  return query.exec();
}

bool hasRows(QSqlDatabase& db, const char* table, const char* key, const QString& path) {
  return sql::scalar(db, QString("SELECT count(*) FROM %1 WHERE %2=:path").arg(table, key),
                     {{":path", path}})
             .toInt() > 0;
}

// The update branch of a save: a removal, or the row rewritten (and moved
// to the pending new path).
bool updateTrackRows(QSqlDatabase& db, const TrackRows& rows) {
  QSqlQuery query(db);
  if (rows.removed) return deleteTrackRows(query, rows.path());
  if (rows.newPath.isEmpty()) return rewriteTrackRow(query, rows, rows.path());
  // The entry of the new path gives way, unless it is this record's own:
  // another program finishing the move it took for one a crash left moved
  // the rows there already, and none is left at the old path.
  const bool movedAlready = !hasRows(db, "tracks", "absolutepath", rows.path()) &&
                            hasRows(db, "tracks", "absolutepath", rows.newPath);
  if (!movedAlready && !deleteTrackRows(query, rows.newPath)) return false;
  for (const auto& [table, statement] :
       {std::pair{"trackCues", "UPDATE trackCues SET trackId=:newTrackId WHERE trackId=:trackId"},
        std::pair{"trackBeats",
                  "UPDATE trackBeats SET trackId=:newTrackId WHERE trackId=:trackId"}}) {
    // Of the record's own rows, those the save wrote at the old path are
    // the newer.
    if (movedAlready && hasRows(db, table, "trackId", rows.path()) &&
        !sql::run(query, QString("DELETE FROM %1 WHERE trackId=:newTrackId").arg(table),
                  {{":newTrackId", rows.newPath}}))
      return false;
    if (!sql::run(query, statement, {{":newTrackId", rows.newPath}, {":trackId", rows.path()}}))
      return false;
  }
  return rewriteTrackRow(query, rows, rows.newPath, movedAlready ? rows.newPath : QString());
}

TrackRows copyRows(QMutex& databaseMutex, const Track& track) {
  TrackRows rows;
  {
    QMutexLocker database(&databaseMutex);
    static_cast<Track::Snapshot&>(rows) = track.snapshot();
  }
  bool valid = false;
  rows.bpm = rows.values[ColumnBpm].toDouble(&valid);
  if (!valid) rows.bpm = 0.0;
  rows.stored = rows.inDatabase;
  return rows;
}

}  // namespace

bool YPlaylistDatabase::isTrackStored(TrackPtr track) const { return track && track->inDatabase; }

namespace {

// The rows of one track inside the caller's transaction: its beat and cue
// rows and its track row (inserted or updated), or their removal.
bool writeTrackRows(QSqlDatabase& db, const TrackRows& rows, bool* inserted) {
  *inserted = false;
  // A removed track is deleted, stored or not; it is never written again.
  if (rows.removed) return updateTrackRows(db, rows);
  if (!saveBeatRow(db, rows) || !saveCueRows(db, rows)) return false;
  if (rows.stored) return updateTrackRows(db, rows);
  QSqlQuery query(db);
  bool ok = query.prepare(kInsertTrack);
  if (ok) {
    bindColumns(query, rows, false);
    ok = query.exec();
  }
  // Another program on the same file stored the path after this one read
  // the file: that row is this record's, brought up to date and kept
  // under its id (and its path, as an insert would).
  if (!ok && sql::extendedErrorCode(query) == SQLITE_CONSTRAINT_UNIQUE) {
    QSqlQuery update(db);
    ok = rewriteTrackRow(update, rows, rows.path()) && update.numRowsAffected() > 0;
  }
  if (!ok)
    Logger::log("Unable to insert database entry for file " + rows.path() + ": " +
                query.lastError().text());
  *inserted = ok;
  return ok;
}

}  // namespace

bool YPlaylistDatabase::saveTrack(TrackPtr track) {
  if (!track) return false;
  const TrackRows rows = copyRows(m_databaseMutex, *track);
  if (rows.path().isEmpty() || rows.replaced) return false;
  QSqlDatabase db = connection();
  // The beat row, the cue rows and the track row are one change: a failure
  // or a crash leaves all of them as they were.
  sql::WriteTransaction transaction(db);
  if (!transaction.active()) {
    Logger::log("Unable to insert database entry for file");
    return false;
  }
  bool inserted = false;
  if (!writeTrackRows(db, rows, &inserted) || !transaction.commit()) return false;
  track->saveCommitted(inserted, rows.removed ? QString() : rows.newPath);
  return true;
}

void YPlaylistDatabase::saveTracks(const TrackList& tracks, bool analysed) {
  if (m_saveThread) m_saveThread->addTracks(tracks, analysed);
}

YPlaylistDatabase::BatchWrite YPlaylistDatabase::writeTracks(
    const TrackList& tracks, const std::function<bool(qsizetype)>& beforeTrack) {
  // What the batch did to each record so far: a record inserted earlier in
  // the batch is stored for its later writes, and a new path the batch
  // applied is its path from then on.
  struct Written {
    bool inserted = false;
    QString path;     // the path its rows have now; empty until it changed
    QString oldPath;  // the path it was cached under
  };
  QHash<Track*, Written> written;
  QList<TrackPtr> order;  // the records in the order first written
  BatchWrite outcome;
  QSqlDatabase db = connection();
  sql::WriteTransaction transaction(db);
  const auto refused = [&](const QSqlError& error) {
    outcome.written = 0;
    outcome.committed = false;
    outcome.error = error;
    outcome.systemError = sql::systemError(db);
    return outcome;
  };
  if (!transaction.active()) return refused(transaction.error());
  QSqlQuery savepoint(db);
  for (qsizetype i = 0; i < tracks.size(); ++i) {
    if (beforeTrack && !beforeTrack(i)) break;
    const TrackPtr& track = tracks[i];
    if (!track) continue;
    TrackRows rows = copyRows(m_databaseMutex, *track);
    const auto known = written.constFind(track.get());
    if (known != written.constEnd()) {
      rows.stored = rows.stored || known->inserted;
      if (!known->path.isEmpty()) {
        rows.values[ColumnAbsolutePath] = known->path;
        if (rows.newPath == known->path) rows.newPath.clear();
      }
    }
    if (rows.path().isEmpty() || rows.replaced) continue;
    bool inserted = false;
    const bool ok =
        sql::run(savepoint, "SAVEPOINT track") &&
        (!rows.isSample || listPath(db, "samples", "sampleId", rows.path())) &&
        (rows.isSample || !rows.isRecording || listPath(db, "recordings", "recordId", rows.path())) &&
        writeTrackRows(db, rows, &inserted);
    if (!ok) {
      // A fault of the file would meet every track: the batch waits.
      const QSqlError error = sql::connectionError(db);
      if (sql::isFileError(error)) return refused(error);
      Logger::log("Unable to save the track " + rows.path());
      sql::run(savepoint, "ROLLBACK TO track");
      sql::run(savepoint, "RELEASE track");
      continue;
    }
    sql::run(savepoint, "RELEASE track");
    ++outcome.written;
    if (known == written.constEnd()) order.append(track);
    Written& state = written[track.get()];
    if (state.oldPath.isEmpty()) state.oldPath = rows.path();
    state.inserted = state.inserted || inserted;
    if (!rows.removed && !rows.newPath.isEmpty()) state.path = rows.newPath;
  }
  if (!transaction.commit()) return refused(transaction.error());
  // The records follow what the file now holds; a renamed track's cache
  // entry moves to its new path on the library's own thread.
  for (const TrackPtr& track : std::as_const(order)) {
    const Written state = written.value(track.get());
    track->saveCommitted(state.inserted, state.path);
    if (state.path.isEmpty() || state.path == state.oldPath) continue;
    QMetaObject::invokeMethod(
        this, [this, track, from = state.oldPath, to = state.path] { moveCachedTrack(track, from, to); },
        Qt::QueuedConnection);
  }
  return outcome;
}

namespace {

// A cache key for a record under path: the record's own text of its path
// when the two agree.
CompactText keyFor(const QString& path, const Track& track) {
  CompactText own = track.pathText();
  return own == QStringView(path) ? own : CompactText(path);
}

}  // namespace

void YPlaylistDatabase::moveCachedTrack(const TrackPtr& track, const QString& from,
                                        const QString& to) {
  QMutexLocker lock(&m_cacheMutex);
  const CompactText::Borrowed fromKey(from);
  if (m_cache.value(fromKey) != track || m_cache.contains(CompactText::Borrowed(to))) return;
  m_cache.remove(fromKey);
  m_cache.insert(keyFor(to, *track), track);
}

bool YPlaylistDatabase::updateTrack(TrackPtr track) {
  if (!track) return false;
  const TrackRows rows = copyRows(m_databaseMutex, *track);
  if (rows.path().isEmpty()) return false;
  QSqlDatabase db = connection();
  sql::WriteTransaction transaction(db);
  if (!transaction.active() || !updateTrackRows(db, rows) || !transaction.commit()) return false;
  if (!rows.removed && !rows.newPath.isEmpty()) track->saveCommitted(false, rows.newPath);
  return true;
}

int YPlaylistDatabase::trackIdByTitle(TrackPtr track) {
  if (!track) return -1;
  QSqlDatabase db = connection();
  const QVariant id =
      sql::scalar(db, "SELECT id FROM tracks WHERE title=:title", {{":title", track->title()}});
  return id.isValid() ? id.toString().toInt() : -1;
}

// The track cache.

TrackPtr YPlaylistDatabase::getTrack(const QString& absolutePath) const {
  QMutexLocker lock(&m_cacheMutex);
  return m_cache.value(CompactText::Borrowed(absolutePath));
}

void YPlaylistDatabase::insertTrack(const QString& absolutePath, TrackPtr track) {
  if (!track) return;
  {
    QMutexLocker lock(&m_cacheMutex);
    m_cache.insert(keyFor(absolutePath, *track), track);
  }
  raiseArtistFlagFor(track);
}

void YPlaylistDatabase::raiseArtistFlagFor(const TrackPtr& track) {
  if (m_artistListOutOfDate.load()) return;
  const QString artist = track->artist();
  QMutexLocker lock(&m_artistMutex);
  if (!m_shownArtists.contains(artist)) m_artistListOutOfDate.store(true);
}

void YPlaylistDatabase::setShownArtists(const QSet<QString>& artists) {
  QMutexLocker lock(&m_artistMutex);
  m_shownArtists = artists;
}

bool YPlaylistDatabase::containsTrack(const QString& absolutePath) const {
  QMutexLocker lock(&m_cacheMutex);
  return m_cache.contains(CompactText::Borrowed(absolutePath));
}

bool YPlaylistDatabase::isCachedPath(const QString& path) const { return containsTrack(path); }

void YPlaylistDatabase::removeTrack(const QString& absolutePath) {
  QMutexLocker lock(&m_cacheMutex);
  m_cache.remove(CompactText::Borrowed(absolutePath));
}

TrackList YPlaylistDatabase::allTracks() const {
  QMutexLocker lock(&m_cacheMutex);
  return m_cache.values();
}

QStringList YPlaylistDatabase::trackPaths(const TrackList& tracks) {
  QStringList paths;
  for (const TrackPtr& track : tracks)
    if (track) paths << track->text(ColumnAbsolutePath);
  return paths;
}

QMap<int, dj::AudioCue> YPlaylistDatabase::getTrackCues(const QString& absolutePath) const {
  const TrackPtr track = getTrack(absolutePath);
  if (!track) return {};
  return track->cues();
}

void YPlaylistDatabase::setPlayedMark(const QString& absolutePath) {
  if (const TrackPtr track = getTrack(absolutePath)) {
    QMutexLocker record(&track->mutex);
    track->played = true;
  }
}

void YPlaylistDatabase::clearPlayedMarks() {
  for (const TrackPtr& track : allTracks()) {
    QMutexLocker record(&track->mutex);
    track->played = false;
  }
}

TrackList YPlaylistDatabase::workingPlaylist(int slot) const {
  QMutexLocker lock(&m_workingMutex);
  return m_workingPlaylists.value(slot);
}

void YPlaylistDatabase::setWorkingPlaylist(int slot, const TrackList& tracks) {
  QMutexLocker lock(&m_workingMutex);
  m_workingPlaylists.insert(slot, tracks);
}

void YPlaylistDatabase::changeWorkingPlaylist(int slot,
                                              const std::function<void(TrackList&)>& change) {
  QMutexLocker lock(&m_workingMutex);
  change(m_workingPlaylists[slot]);
}

}  // namespace dj::dbase
