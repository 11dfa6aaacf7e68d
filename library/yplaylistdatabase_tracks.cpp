// Track rows, beat grids, cue points and the track cache of the library.
#include <pthread.h>

#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <cmath>
#include <limits>
#include <vector>
#include <iterator>

#include "app/logger.h"
#include "app/tracescope.h"
#include "library/heapgrowth.h"
#include "library/librarysql.h"
#include "library/pooledmemo.h"
#include "library/savetodatabasethread.h"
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
constexpr int kAbsolutePathPosition = 16;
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
  if (!ok) Logger::log("Unable to insert database entry for file");
  *inserted = ok;
  return ok;
}

}  // namespace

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
  bool inserted = false;
  if (!writeTrackRows(db, rows, &inserted) || !transaction.commit()) return false;
  track->saveCommitted(inserted, rows.removed ? QString() : rows.newPath);
  return true;
}

void YPlaylistDatabase::saveTracks(const TrackList& tracks) {
  if (m_saveThread) m_saveThread->addTracks(tracks);
}

int YPlaylistDatabase::writeTracks(const TrackList& tracks,
                                   const std::function<bool(qsizetype)>& beforeTrack) {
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
  int count = 0;
  QSqlDatabase db = connection();
  sql::WriteTransaction transaction(db);
  if (!transaction.active()) {
    Logger::log(QString("Unable to save %1 tracks: the library file is busy or not open.")
                    .arg(tracks.size()));
    return 0;
  }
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
    if (rows.path().isEmpty()) continue;
    bool inserted = false;
    const bool ok =
        sql::run(savepoint, "SAVEPOINT track") &&
        (!rows.isSample || listPath(db, "samples", "sampleId", rows.path())) &&
        (rows.isSample || !rows.isRecording || listPath(db, "recordings", "recordId", rows.path())) &&
        writeTrackRows(db, rows, &inserted);
    if (!ok) {
      Logger::log("Unable to save the track " + rows.path());
      sql::run(savepoint, "ROLLBACK TO track");
      sql::run(savepoint, "RELEASE track");
      continue;
    }
    sql::run(savepoint, "RELEASE track");
    ++count;
    if (known == written.constEnd()) order.append(track);
    Written& state = written[track.get()];
    if (state.oldPath.isEmpty()) state.oldPath = rows.path();
    state.inserted = state.inserted || inserted;
    if (!rows.removed && !rows.newPath.isEmpty()) state.path = rows.newPath;
  }
  if (!transaction.commit()) {
    Logger::log("Unable to save the tracks: " + db.lastError().text());
    return 0;
  }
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
  return count;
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

namespace {

// The times of the pooled date columns, parsed once per distinct text.
class DateMemo {
 public:
  explicit DateMemo(TrackColumn column) : m_column(column) {}
  qint64 msecs(quint32 index) {
    if (index >= m_msecs.size()) m_msecs.resize(size_t(index) + 1, kUnknown);
    qint64& known = m_msecs[index];
    if (known == kUnknown) known = Track::dateTextToMsecs(Track::pool(m_column).value(index));
    return known;
  }

 private:
  static constexpr qint64 kUnknown = std::numeric_limits<qint64>::min();
  TrackColumn m_column;
  std::vector<qint64> m_msecs;
};

// Finds the records of the beat and cue rows by their track's path. A
// track's rows are written together, so these rows mostly come in the order
// of the track rows: the record after the last one found, and a few beyond
// it (tracks without rows), are tried before the hash.
class LoadOrderLookup {
 public:
  LoadOrderLookup(const QHash<CompactText, TrackPtr>& tracks, const std::vector<Track*>& order)
      : m_tracks(tracks), m_order(order) {}
  Track* find(const QString& path) {
    constexpr size_t kAhead = 4;
    const size_t end = std::min(m_next + kAhead, m_order.size());
    for (size_t i = m_next; i < end; ++i)
      if (m_order[i]->hasPath(path)) {
        m_next = i + 1;
        return m_order[i];
      }
    return m_tracks.value(CompactText::Borrowed(path)).get();
  }

 private:
  const QHash<CompactText, TrackPtr>& m_tracks;
  const std::vector<Track*>& m_order;  // records the hash owns
  size_t m_next = 0;
};

}  // namespace

void YPlaylistDatabase::loadAllTracks(ProgressCallback callback, void* userData) {
  {
    // The old records are released outside the lock: freeing a large
    // library takes a while, and other threads may be asking for tracks.
    TrackCache old;
    {
      QMutexLocker lock(&m_cacheMutex);
      m_cache.swap(old);
    }
  }
  m_recordingPaths.clear();
  m_samplePaths.clear();
  installTracks(readAllTracks(callback, userData));
}

void YPlaylistDatabase::loadAllTracksInBackground() {
  if (m_tracksLoader) return;
  {
    QMutexLocker lock(&m_databaseMutex);
    m_tracksArriving = true;
  }
  // A commit while the tracks are read, by a save of the start's own (the
  // pads' sounds met for the first time), would make a read ahead stale
  // and the whole library be read again: saves wait for the read.
  if (m_saveThread) m_saveThread->hold(true);
  // What was read ahead at the start is waited for on the worker, and
  // taken when it read this very file as it still is.
  auto load = [this, ahead = takeTracksAhead(), path = databaseName()]() mutable {
    auto loaded = std::make_unique<LoadedTracks>();
    if (!tracksReadAhead(std::move(ahead), path, loaded.get())) {
      TraceScope trace("library: tracks read");
      *loaded = readAllTracks(nullptr, nullptr);
    }
    {
      QMutexLocker lock(&m_loadedMutex);
      m_loadedTracks = std::move(loaded);
    }
    QMetaObject::invokeMethod(this, &YPlaylistDatabase::finishLoadingTracks, Qt::QueuedConnection);
  };
  m_tracksLoader = QThread::create(std::move(load));
  m_tracksLoader->setObjectName(QStringLiteral("library load"));
  m_tracksLoader->start();
}

std::unique_ptr<YPlaylistDatabase::LoadedTracks> YPlaylistDatabase::joinTracksLoader() {
  if (!m_tracksLoader) return nullptr;
  m_tracksLoader->wait();
  delete m_tracksLoader;
  m_tracksLoader = nullptr;
  if (m_saveThread) m_saveThread->hold(false);
  QMutexLocker lock(&m_loadedMutex);
  return std::move(m_loadedTracks);
}

void YPlaylistDatabase::finishLoadingTracks() {
  if (!m_tracksLoader) return;
  std::unique_ptr<LoadedTracks> loaded = joinTracksLoader();
  if (loaded) {
    TraceScope trace("library: tracks handed over");
    installTracks(std::move(*loaded));
  }
  // Analyses asked while the tracks were on their way, for what the cache
  // now knows; later ones go straight to the queue.
  QList<AnalysisAfterLoad> putOff;
  {
    QMutexLocker lock(&m_databaseMutex);
    m_tracksArriving = false;
    putOff.swap(m_analysesAfterLoad);
  }
  for (const AnalysisAfterLoad& request : std::as_const(putOff)) {
    const TrackPtr track = getTrack(request.path);
    bool analysed = false;
    if (track) {
      QMutexLocker record(&track->mutex);
      analysed = track->analysed;
    }
    if (!analysed) {
      queueAnalysis(request.path, track ? float(track->bpm()) : request.bpmHint, request.deck,
                    request.mode);
      continue;
    }
    // Whoever asked got the record made meanwhile: it asks again, as after
    // an analysis (a pad then learns the stored tempo).
    dj::control_value action;
    action.text = request.path;
    action.payload = 0;
    emit send_ui_action(dj::UI_database, request.deck, action);
  }
  emit tracksLoaded();
}

YPlaylistDatabase::LoadedTracks YPlaylistDatabase::readAllTracks(ProgressCallback callback,
                                                                 void* userData) {
  QSqlDatabase db = connection();
  QStringList failures;
  LoadedTracks loaded = readTracks(db, callback, userData, nullptr, &failures);
  for (const QString& failure : std::as_const(failures)) Logger::log(failure);
  return loaded;
}

namespace {

// The records of a run of track rows, in the rows' order.
struct TrackRowsRead {
  QHash<CompactText, TrackPtr> tracks;
  std::vector<Track*> order;  // the records as the rows came
  QList<quint32> genres;      // pool indexes, each once, as first met
  QList<quint32> artists;     // the same
  int skipped = 0;            // rows without a path
  QString failure;            // empty when every row was read
};

// Reads the track rows `where` selects into `read`. Repeating values go
// straight from SQLite's bytes into the pools, which any thread may fill.
void readTrackRows(QSqlDatabase& db, const QString& where, int expected,
                   const QSet<QString>& samples, ProgressCallback callback, void* userData,
                   const std::atomic<bool>* stop, HeapGrowth& heap, TrackRowsRead& read) {
  auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
  const int total = expected;
  QHash<CompactText, TrackPtr>& tracks = read.tracks;
  tracks.reserve(total);
  std::vector<Track*>& order = read.order;
  order.reserve(size_t(std::max(total, 0)));
  std::vector<bool> genresMet;
  std::vector<bool> artistsMet;
  {
    DateMemo firstSeen(ColumnFirstSeen), firstPlayed(ColumnFirstPlayed),
        lastPlayed(ColumnLastPlayed);
    const QByteArray statement = QByteArray(kSelectTracks) + where.toLatin1();
    SqliteRowReader rows(db, statement.constData());
    std::array<quint32, TrackColumnCount> pooled{};
    std::array<QStringView, TrackColumnCount> own{};
    int row = 0;
    int reported = 0;
    while (rows.next()) {
      if (stopped()) break;
      if (callback && total > 0) {
        const int percent = int(float(100.0 / total * row));
        if (percent != reported) {
          callback(percent, userData);
          reported = percent;
        }
      }
      if (++row % 1024 == 0) heap.advise();
      const QString path = rows.text(kAbsolutePathPosition);
      if (path.isEmpty()) {
        ++read.skipped;
        continue;
      }
      for (int position = 0; position < int(std::size(kRowToText)); ++position) {
        // Rows without a text are -1, which is no TrackColumn: test the
        // number before it becomes one.
        const int text = kRowToText[position];
        if (text < 0 || text == ColumnAbsolutePath) continue;
        const auto column = TrackColumn(text);
        // A folder that agrees with the path is not kept at all.
        if (column == ColumnFilePath) {
          const QStringView folder = rows.view(position);
          const qsizetype slash = path.lastIndexOf(u'/');
          if (slash >= 0 && folder == QStringView(path).left(slash == 0 ? 1 : slash)) {
            pooled[column] = Track::kNotPooled;
            continue;
          }
        }
        if (Track::isPooled(column))
          pooled[column] = rows.pooled(position, Track::pool(column));
        else
          own[column] = rows.view(position);
      }
      TrackPtr track = TrackPtr::create(true);
      // The record and its key share one text of the path.
      CompactText key(path);
      track->setStoredTexts(pooled, own, key);
      track->max_val_gain = float(rows.number(kMaxValGainPosition));
      track->tags_read = rows.integer(kTagsReadPosition) != 0;
      track->isSample = samples.contains(path);
      track->fileDateTime = Track::dateTextToMsecs(own[ColumnFileDate]);
      track->firstSeenTime = firstSeen.msecs(pooled[ColumnFirstSeen]);
      track->firstPlayedTime = firstPlayed.msecs(pooled[ColumnFirstPlayed]);
      track->lastPlayedTime = lastPlayed.msecs(pooled[ColumnLastPlayed]);
      track->loaded = true;
      track->setGridFromBpm();
      if (firstMeeting(genresMet, pooled[ColumnGenre])) read.genres.append(pooled[ColumnGenre]);
      if (firstMeeting(artistsMet, pooled[ColumnArtist]))
        read.artists.append(pooled[ColumnArtist]);
      order.push_back(track.get());
      tracks.insert(std::move(key), std::move(track));
    }
    if (!rows.ok()) read.failure = "Unable to read the tracks: " + rows.error();
  }
}

}  // namespace

namespace {

// A loaded track takes about this much of the heap, with its texts, cues
// and cache entry.
constexpr std::size_t kBytesPerTrack = 1000;

// From this many rows on, a read that may use a second connection reads
// the later half of the rows on a thread of its own.
constexpr int kRowsForTwoReaders = 20000;

// The stored grids of the beat rows, onto the records found by path;
// a failure's text, empty when every row was read.
QString readBeatRows(QSqlDatabase& db, LoadOrderLookup& tracks) {
  // A stored grid replaces the one the BPM gave; the analysed rule runs
  // again with it.
  SqliteRowReader rows(db, "SELECT trackId, beatpos, timesignature, bpmoffset FROM trackBeats");
  while (rows.next()) {
    Track* const track = tracks.find(rows.keyText(0));
    if (!track) continue;
    track->setStoredGrid(rows.number(1), int(rows.integer(2)), rows.number(3));
  }
  return rows.ok() ? QString() : QStringLiteral("Unable to read database entry for file");
}

// The second reader of a large library: the later half of the track rows,
// then, once the first thread joined the halves, the beat rows, while the
// first thread reads the cue rows.
struct SecondReader {
  TrackRowsRead rows;
  bool opened = false;
  std::promise<void> rowsRead;             // set by the reader
  std::promise<LoadOrderLookup*> beats;    // set by the first thread; null: none
  QString beatsFailure;
};

// The second reader's thread: a connection of its own to the file at path,
// read-only, in a snapshot of its own.
void readApart(const QString& path, const QString& where, int expected,
               const QSet<QString>& samples, const std::atomic<bool>* stop,
               SecondReader& reader, std::future<LoadOrderLookup*> beats) {
  pthread_setname_np(pthread_self(), "tracks read 2");
  static std::atomic<quint64> connections{0};
  const QString name = QStringLiteral("tracks-second-reader-%1").arg(connections.fetch_add(1) + 1);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
    db.setDatabaseName(path);
    if (db.open()) {
      // One scan of each table: a small page cache serves it (see the
      // read ahead's own connection).
      QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size = -64"));
      sql::ReadTransaction snapshot(db);
      {
        TraceScope trace("library: tracks read, later half");
        HeapGrowth heap(std::size_t(std::max(expected, 0)) * kBytesPerTrack);
        readTrackRows(db, where, expected, samples, nullptr, nullptr, stop, heap, reader.rows);
      }
      reader.opened = true;
      reader.rowsRead.set_value();
      if (LoadOrderLookup* tracks = beats.get()) reader.beatsFailure = readBeatRows(db, *tracks);
    } else {
      reader.rows.failure =
          "Unable to open the library for a second reader: " + db.lastError().text();
      reader.rowsRead.set_value();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

// Appends to `into` the indexes of `from` it does not hold yet, in their
// order: first meetings across two runs of rows read one after the other.
void appendFirstMet(QList<quint32>& into, const QList<quint32>& from) {
  std::vector<bool> met;
  for (const quint32 index : std::as_const(into)) firstMeeting(met, index);
  for (const quint32 index : from)
    if (firstMeeting(met, index)) into.append(index);
}

}  // namespace

YPlaylistDatabase::LoadedTracks YPlaylistDatabase::readTracks(QSqlDatabase& db,
                                                              ProgressCallback callback,
                                                              void* userData,
                                                              const std::atomic<bool>* stop,
                                                              QStringList* failures,
                                                              const QString& secondReaderPath) {
  LoadedTracks loaded;
  auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
  // One snapshot for every read, even while another thread saves.
  sql::ReadTransaction snapshot(db);
  QSqlQuery query(db);
  query.setForwardOnly(true);

  if (!query.exec("SELECT sampleId FROM samples"))
    *failures << "Unable to read the samples: " + query.lastError().text();
  else
    while (query.next()) loaded.samplePaths << query.value(0).toString();
  const QSet<QString> samples(loaded.samplePaths.cbegin(), loaded.samplePaths.cend());

  // The count sizes the cache up front, and paces the progress report.
  int total = 0;
  const QVariant count = sql::scalar(db, "SELECT count(*) FROM tracks");
  if (count.isValid()) total = count.toInt();

  HeapGrowth heap(std::size_t(std::max(total, 0)) * kBytesPerTrack);

  // The tracks, then their beat and cue rows in two bulk reads matched by
  // path, so the load costs three statements whatever the library's size.
  // A large library's track rows are read in two halves by id, the later
  // one on a second connection and thread; the caller makes sure both
  // connections saw the same file (nothing committed while they read).
  TrackRowsRead first;
  SecondReader second;
  std::thread secondReader;
  QString firstRows;
  if (!secondReaderPath.isEmpty() && !callback && total >= kRowsForTwoReaders) {
    QSqlQuery range(db);
    range.setForwardOnly(true);
    if (range.exec(QStringLiteral("SELECT min(id), max(id) FROM tracks")) && range.next()) {
      const qint64 lowest = range.value(0).toLongLong();
      const qint64 highest = range.value(1).toLongLong();
      if (highest > lowest) {
        const qint64 middle = lowest + (highest - lowest) / 2;
        firstRows = QStringLiteral(" WHERE id <= %1").arg(middle);
        secondReader = std::thread(readApart, secondReaderPath,
                                   QStringLiteral(" WHERE id > %1").arg(middle), total - total / 2,
                                   std::cref(samples), stop, std::ref(second),
                                   second.beats.get_future());
      }
    }
  }
  // The second reader waits for its beat rows' lookup (or for none) before
  // it ends: every way out hands it one.
  bool beatsHanded = false;
  auto handBeats = [&](LoadOrderLookup* tracks) {
    if (!secondReader.joinable()) return;
    if (!std::exchange(beatsHanded, true)) second.beats.set_value(tracks);
  };
  auto endSecondReader = [&] {
    handBeats(nullptr);
    if (secondReader.joinable()) secondReader.join();
  };
  readTrackRows(db, firstRows, total, samples, callback, userData, stop, heap, first);
  if (secondReader.joinable()) {
    second.rowsRead.get_future().wait();
    TrackRowsRead& later = second.rows;
    // Later rows replace earlier ones of the same path, as in one read.
    for (auto it = later.tracks.cbegin(); it != later.tracks.cend(); ++it)
      first.tracks.insert(it.key(), it.value());
    first.order.insert(first.order.end(), later.order.cbegin(), later.order.cend());
    appendFirstMet(first.genres, later.genres);
    appendFirstMet(first.artists, later.artists);
    first.skipped += later.skipped;
    if (first.failure.isEmpty()) first.failure = later.failure;
    later = {};
  }
  if (!first.failure.isEmpty()) *failures << first.failure;
  TrackCache& tracks = loaded.tracks;
  tracks = std::move(first.tracks);
  std::vector<Track*>& order = first.order;
  loaded.genres = std::move(first.genres);
  loaded.artists = std::move(first.artists);
  const int skipped = first.skipped;
  // Two rows of one path (a file without the unique index): the hash keeps
  // the later one, so only the hash may answer.
  if (size_t(tracks.size()) != order.size()) order.clear();
  LoadOrderLookup beatTracks(tracks, order), cueTracks(tracks, order);
  if (skipped > 0) Logger::log(QString("Skipped %1 library rows without a file path.").arg(skipped));
  if (stopped()) {
    endSecondReader();
    *failures << QStringLiteral("The read of the tracks was stopped.");
    return loaded;
  }

  // The beat rows on the second reader's connection when it has one, the
  // cue rows here meanwhile: both only look records up in the joined
  // cache, and each record takes its own lock.
  if (second.opened)
    handBeats(&beatTracks);
  else if (const QString failure = readBeatRows(db, beatTracks); !failure.isEmpty())
    *failures << failure;

  {
    SqliteRowReader rows(db,
                         "SELECT trackId, cuename, cuenumber, cuepos FROM trackCues ORDER BY id");
    if (!rows.ok()) *failures << "Unable to read database entry for file";
    Track* lastTrack = nullptr;
    // A track's cues are mostly neighbours: they are gathered and handed
    // to the record together.
    std::vector<Track::CueRow> gathered;
    auto handOver = [&] {
      if (lastTrack) lastTrack->setStoredCues(gathered.data(), gathered.size());
      gathered.clear();
    };
    int row = 0;
    while (rows.next()) {
      if (++row % 4096 == 0) heap.advise();
      // The path is looked up once per run of rows, and the path of the
      // row before is recognised by its bytes.
      if (!rows.sameAsBefore(0)) {
        handOver();
        lastTrack = cueTracks.find(rows.keyText(0));
      }
      if (!lastTrack) continue;
      gathered.push_back(
          {qint32(rows.integer(2)), rows.pooled(1, Track::cueNamePool()), rows.number(3)});
    }
    handOver();
  }
  endSecondReader();
  if (!second.beatsFailure.isEmpty()) *failures << second.beatsFailure;

  order = {};
  if (!query.exec("SELECT recordId FROM recordings"))
    *failures << "Unable to read the recordings: " + query.lastError().text();
  else
    while (query.next()) loaded.recordingPaths << query.value(0).toString();
  return loaded;
}

void YPlaylistDatabase::installTracks(LoadedTracks loaded) {
  {
    QMutexLocker lock(&m_cacheMutex);
    // A record another thread cached while the load ran (a folder listed
    // meanwhile) may already be in use: it stays, over the one read. Not
    // one made for a stored track before it was read: it knows none of
    // the track's stored values and could never be saved over its row.
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it)
      if (it.value()->isInDatabase() || !loaded.tracks.contains(it.key()))
        loaded.tracks.insert(it.key(), it.value());
    m_cache.swap(loaded.tracks);
  }
  // The same for the lists: what was added meanwhile stays.
  for (const QString& path : std::as_const(m_samplePaths))
    if (!loaded.samplePaths.contains(path)) loaded.samplePaths << path;
  m_samplePaths.swap(loaded.samplePaths);
  for (const QString& path : std::as_const(m_recordingPaths))
    if (!loaded.recordingPaths.contains(path)) loaded.recordingPaths << path;
  m_recordingPaths.swap(loaded.recordingPaths);
  for (const quint32 genre : std::as_const(loaded.genres))
    addGenreColor(Track::pool(ColumnGenre).value(genre).toString());
  {
    // The loaded artists reach the browser tree as if inserted one by one.
    QMutexLocker lock(&m_artistMutex);
    for (const quint32 artist : std::as_const(loaded.artists))
      if (!m_shownArtists.contains(Track::pool(ColumnArtist).value(artist).toString())) {
        m_artistListOutOfDate.store(true);
        break;
      }
  }
  // The old records (none but after a reload of a changed file) go
  // outside the lock.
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
