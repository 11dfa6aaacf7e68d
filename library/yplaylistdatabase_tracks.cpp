// Track rows, beat grids, cue points and the track cache of the library.
#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>
#include <iterator>

#include "app/logger.h"
#include "library/librarysql.h"
#include "library/sqliterowreader.h"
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

// Row positions of the load's SELECT, which lists the columns in table
// order, mapped to the record's texts (-1: not a text of the record).
constexpr int kRowToText[] = {
    -1,  // id
    ColumnAlbum,
    ColumnAlbumArtist,
    ColumnArtist,
    ColumnBitrate,
    ColumnComment,
    ColumnComposer,
    ColumnCoverimage,
    ColumnTitle,
    -1,  // smart_advisor
    ColumnBpm,
    -1,  // max_val_gain
    ColumnTracknumber,
    ColumnDrive,
    ColumnFilePath,
    ColumnFileName,
    ColumnAbsolutePath,
    ColumnFileType,
    ColumnKey,
    ColumnGenre,
    ColumnFileSize,
    ColumnLength,
    ColumnRating,
    ColumnFileDate,
    ColumnYear,
    ColumnPlayCount,
    ColumnFirstPlayed,
    ColumnLastPlayed,
    ColumnFirstSeen,
    -1,  // tags_read
};
constexpr int kMaxValGainPosition = 11;
// Columns whose values repeat across a library; a load keeps one copy of
// each value.
constexpr bool repeats(int column) {
  switch (column) {
    case ColumnId:
    case ColumnTitle:
    case ColumnMatch:
    case ColumnFileName:
    case ColumnAbsolutePath:
    case ColumnFileSize:
    case ColumnFileDate:
      return false;
    default:
      return true;
  }
}
constexpr int kTagsReadPosition = 29;

const char kSelectTracks[] =
    "SELECT id, album, albumartist, artist, bitrate, comment, composer, coverimage, title, "
    "smart_advisor, bpm, max_val_gain, tracknumber, drive, filepath, filename, absolutepath, "
    "filetype, key, genre, filesize, length, rating, filedate, year, playcount, first_played, "
    "last_played, first_seen, tags_read FROM tracks";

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

// What a save writes, copied from the record in one go so that the record
// may change while the rows are written.
struct TrackRows {
  std::array<QString, TrackColumnCount> texts;
  QMap<int, dj::AudioCue> cues;
  bool hasBeat = false;
  double firstBeat = 0.0;
  int timeSignature = -1;
  double bpmOffset = 0.0;
  double bpm = 0.0;
  float gain = -9999.0f;
  bool tagsRead = false;
  bool removed = false;
  bool stored = false;
  QString newPath;

  const QString& path() const { return texts[ColumnAbsolutePath]; }
};

void bindColumns(QSqlQuery& query, const TrackRows& rows, bool update) {
  for (const TextColumn& column : kTextColumns)
    query.bindValue(QString(":") + column.name, rows.texts[column.column]);
  query.bindValue(":bpm", float(rows.bpm));
  query.bindValue(":max_val_gain", rows.gain);
  query.bindValue(":tags_read", rows.tagsRead ? 1 : 0);
  if (update) {
    query.bindValue(":rating", rows.texts[ColumnRating].toInt());
    query.bindValue(":playcount", rows.texts[ColumnPlayCount].toInt());
  } else {
    query.bindValue(":rating", rows.texts[ColumnRating]);
    query.bindValue(":playcount", rows.texts[ColumnPlayCount]);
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

// The update branch of a save: a removal, or the row rewritten (and moved
// to the pending new path).
bool updateTrackRows(QSqlDatabase& db, const TrackRows& rows) {
  QSqlQuery query(db);
  if (rows.removed) return deleteTrackRows(query, rows.path());
  const bool renaming = !rows.newPath.isEmpty();
  if (renaming && !deleteTrackRows(query, rows.newPath)) return false;
  if (renaming) {
    for (const char* statement :
         {"UPDATE trackCues SET trackId=:newTrackId WHERE trackId=:trackId",
          "UPDATE trackBeats SET trackId=:newTrackId WHERE trackId=:trackId"})
      if (!sql::run(query, statement, {{":newTrackId", rows.newPath}, {":trackId", rows.path()}}))
        return false;
  }
  if (!query.prepare(kUpdateTrack)) return false;
  bindColumns(query, rows, true);
  query.bindValue(":newabsolutepath", renaming ? rows.newPath : rows.path());
  query.bindValue(":absolutepath", rows.path());
  return query.exec();
}

TrackRows copyRows(QMutex& databaseMutex, const Track& track) {
  TrackRows rows;
  QMutexLocker database(&databaseMutex);
  rows.hasBeat = track.firstBeat(&rows.firstBeat);
  QMutexLocker record(&track.mutex);
  rows.texts = track.texts;
  rows.cues = track.cues;
  rows.timeSignature = track.timeSignature;
  rows.bpmOffset = track.bpmOffset;
  rows.bpm = track.bpm();
  rows.gain = track.max_val_gain;
  rows.tagsRead = track.tags_read;
  rows.removed = track.removed;
  rows.stored = track.inDatabase;
  // A new path equal to the current one is no rename.
  if (track.newPath != track.texts[ColumnAbsolutePath]) rows.newPath = track.newPath;
  return rows;
}

}  // namespace

bool YPlaylistDatabase::isTrackStored(TrackPtr track) const { return track && track->inDatabase; }

bool YPlaylistDatabase::saveTrack(TrackPtr track) {
  if (!track) return false;
  const TrackRows rows = copyRows(m_databaseMutex, *track);
  if (rows.path().isEmpty()) return false;
  QSqlDatabase db = connection();
  // The beat row, the cue rows and the track row are one change: a failure
  // or a crash leaves all of them as they were.
  sql::WriteTransaction transaction(db);
  if (!transaction.active()) {
    Logger::log("Unable to insert database entry for file");
    return false;
  }
  bool ok = true;
  bool inserted = false;
  if (rows.removed) {
    // A removed track is deleted, stored or not; it is never written again.
    ok = updateTrackRows(db, rows);
  } else {
    ok = saveBeatRow(db, rows) && saveCueRows(db, rows);
    if (ok && rows.stored) {
      ok = updateTrackRows(db, rows);
    } else if (ok) {
      QSqlQuery query(db);
      ok = query.prepare(kInsertTrack);
      if (ok) {
        bindColumns(query, rows, false);
        ok = query.exec();
      }
      if (!ok) Logger::log("Unable to insert database entry for file");
      inserted = ok;
    }
  }
  if (!ok || !transaction.commit()) return false;
  QMutexLocker record(&track->mutex);
  if (inserted) track->inDatabase = true;
  if (!rows.removed && !rows.newPath.isEmpty() && track->newPath == rows.newPath) {
    track->texts[ColumnAbsolutePath] = rows.newPath;
    track->newPath.clear();
  } else if (track->newPath == track->texts[ColumnAbsolutePath]) {
    track->newPath.clear();
  }
  return true;
}

bool YPlaylistDatabase::updateTrack(TrackPtr track) {
  if (!track) return false;
  const TrackRows rows = copyRows(m_databaseMutex, *track);
  if (rows.path().isEmpty()) return false;
  QSqlDatabase db = connection();
  sql::WriteTransaction transaction(db);
  if (!transaction.active() || !updateTrackRows(db, rows) || !transaction.commit()) return false;
  QMutexLocker record(&track->mutex);
  if (!rows.removed && !rows.newPath.isEmpty() && track->newPath == rows.newPath) {
    track->texts[ColumnAbsolutePath] = rows.newPath;
    track->newPath.clear();
  }
  return true;
}

int YPlaylistDatabase::trackIdByTitle(TrackPtr track) {
  if (!track) return -1;
  QSqlDatabase db = connection();
  const QVariant id =
      sql::scalar(db, "SELECT id FROM tracks WHERE title=:title", {{":title", track->title()}});
  return id.isValid() ? id.toString().toInt() : -1;
}

void YPlaylistDatabase::loadAllTracks(ProgressCallback callback, void* userData) {
  {
    // The old records are released outside the lock: freeing a large
    // library takes a while, and other threads may be asking for tracks.
    QHash<QString, TrackPtr> old;
    {
      QMutexLocker lock(&m_cacheMutex);
      m_cache.swap(old);
    }
  }
  m_recordingPaths.clear();
  m_samplePaths.clear();
  QSqlDatabase db = connection();
  // One snapshot for every read, even while another thread saves.
  sql::ReadTransaction snapshot(db);
  QSqlQuery query(db);
  query.setForwardOnly(true);

  if (!query.exec("SELECT sampleId FROM samples"))
    Logger::log("Unable to read the samples: " + query.lastError().text());
  else
    while (query.next()) m_samplePaths << query.value(0).toString();
  const QSet<QString> samples(m_samplePaths.cbegin(), m_samplePaths.cend());

  int total = 0;
  if (callback) {
    const QVariant count = sql::scalar(db, "SELECT count(*) FROM tracks");
    if (count.isValid()) total = count.toInt();
  }

  // The tracks, then their beat and cue rows in two bulk reads matched by
  // path, so the load costs three statements whatever the library's size.
  QHash<QString, TrackPtr> tracks;
  {
    SqliteRowReader rows(db, kSelectTracks);
    int row = 0;
    int reported = 0;
    while (rows.next()) {
      TrackPtr track = TrackPtr::create(true);
      for (int position = 0; position < int(std::size(kRowToText)); ++position) {
        const int column = kRowToText[position];
        if (column < 0) continue;
        track->texts[column] = repeats(column) ? rows.sharedText(position) : rows.text(position);
      }
      track->max_val_gain = float(rows.number(kMaxValGainPosition));
      track->tags_read = rows.integer(kTagsReadPosition) != 0;
      track->isSample = samples.contains(track->texts[ColumnAbsolutePath]);
      track->parseDates();
      track->loaded = true;
      tracks.insert(track->texts[ColumnAbsolutePath], track);
      if (callback && total > 0) {
        const int percent = int(float(100.0 / total * row));
        if (percent != reported) {
          callback(percent, userData);
          reported = percent;
        }
      }
      ++row;
    }
  }

  {
    SqliteRowReader rows(db, "SELECT trackId, beatpos, timesignature, bpmoffset FROM trackBeats");
    if (!rows.ok()) Logger::log("Unable to read database entry for file");
    while (rows.next()) {
      const auto found = tracks.constFind(rows.text(0));
      if (found == tracks.constEnd()) continue;
      Track& track = **found;
      const double tempo = track.bpm();
      const double step = tempo > 0 && std::isfinite(tempo) ? 60.0 / tempo : 0.0;
      track.setEvenGrid(rows.number(1), step, track.lengthSeconds());
      track.timeSignature = int(rows.integer(2));
      track.bpmOffset = rows.number(3);
    }
  }

  {
    SqliteRowReader rows(db,
                         "SELECT trackId, cuename, cuenumber, cuepos FROM trackCues ORDER BY id");
    if (!rows.ok()) Logger::log("Unable to read database entry for file");
    while (rows.next()) {
      const auto found = tracks.constFind(rows.text(0));
      if (found == tracks.constEnd()) continue;
      dj::AudioCue cue;
      cue.index = int(rows.integer(2));
      cue.time = rows.number(3);
      cue.name = rows.sharedText(1);
      (*found)->cues.insert(cue.index, cue);
    }
  }

  for (const TrackPtr& track : std::as_const(tracks)) {
    track->fillBeatsFromBpm();
    track->updateAnalysed();
  }
  {
    QMutexLocker lock(&m_cacheMutex);
    m_cache.swap(tracks);
  }

  if (!query.exec("SELECT recordId FROM recordings"))
    Logger::log("Unable to read the recordings: " + query.lastError().text());
  else
    while (query.next()) m_recordingPaths << query.value(0).toString();
}

// The track cache.

TrackPtr YPlaylistDatabase::getTrack(const QString& absolutePath) const {
  QMutexLocker lock(&m_cacheMutex);
  return m_cache.value(absolutePath);
}

void YPlaylistDatabase::insertTrack(const QString& absolutePath, TrackPtr track) {
  if (!track) return;
  QMutexLocker lock(&m_cacheMutex);
  m_cache.insert(absolutePath, track);
}

bool YPlaylistDatabase::containsTrack(const QString& absolutePath) const {
  QMutexLocker lock(&m_cacheMutex);
  return m_cache.contains(absolutePath);
}

bool YPlaylistDatabase::isCachedPath(const QString& path) const { return containsTrack(path); }

void YPlaylistDatabase::removeTrack(const QString& absolutePath) {
  QMutexLocker lock(&m_cacheMutex);
  m_cache.remove(absolutePath);
}

TrackList YPlaylistDatabase::allTracks() const {
  QMutexLocker lock(&m_cacheMutex);
  return m_cache.values();
}

QStringList YPlaylistDatabase::trackPaths(const TrackList& tracks) {
  QStringList paths;
  for (const TrackPtr& track : tracks)
    if (track) paths << track->texts[ColumnAbsolutePath];
  return paths;
}

QMap<int, dj::AudioCue> YPlaylistDatabase::getTrackCues(const QString& absolutePath) const {
  const TrackPtr track = getTrack(absolutePath);
  if (!track) return {};
  QMutexLocker record(&track->mutex);
  return track->cues;
}

void YPlaylistDatabase::setPlayedMark(const QString& absolutePath) {
  if (const TrackPtr track = getTrack(absolutePath)) track->played = true;
}

void YPlaylistDatabase::clearPlayedMarks() {
  for (const TrackPtr& track : allTracks()) track->played = false;
}

}  // namespace dj::dbase
