// The library's load of its tracks: the rows read into records, on one
// thread or in parts on several, ahead of the library or in the background,
// and handed over to the track cache.
#include <pthread.h>

#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <limits>
#include <vector>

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

}  // namespace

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

// Whether a record's tags were read (or it came from the file).
bool isRead(const Track& track) {
  QMutexLocker record(&track.mutex);
  return track.loaded;
}

}  // namespace

void YPlaylistDatabase::loadAllTracks(ProgressCallback callback, void* userData) {
  // Records whose tags are still being read, dropped with the old cache.
  QStringList unread;
  {
    // The old records are released outside the lock: freeing a large
    // library takes a while, and other threads may be asking for tracks.
    TrackCache old;
    {
      QMutexLocker lock(&m_cacheMutex);
      m_cache.swap(old);
    }
    for (auto it = old.cbegin(); it != old.cend(); ++it)
      if (!isRead(*it.value())) unread << it.key().toString();
  }
  m_recordingPaths.clear();
  m_samplePaths.clear();
  LoadedTracks loaded = readAllTracks(callback, userData);
  {
    QMutexLocker lock(&m_cacheMutex);
    for (const QString& path : std::as_const(unread))
      if (loaded.tracks.contains(CompactText::Borrowed(path))) m_readsForReplacedRecords << path;
  }
  installTracks(std::move(loaded));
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
      TraceScope trace("library: tracks read", TraceScope::Step);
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
  QMutexLocker lock(&m_loadedMutex);
  return std::move(m_loadedTracks);
}

void YPlaylistDatabase::finishLoadingTracks() {
  if (!m_tracksLoader) return;
  std::unique_ptr<LoadedTracks> loaded = joinTracksLoader();
  if (loaded) {
    TraceScope trace("library: tracks handed over", TraceScope::Step);
    installTracks(std::move(*loaded));
  }
  // The saves held back go on only now: one queued for a record the stored
  // track has just replaced is dropped, not written over the stored row.
  if (m_saveThread) m_saveThread->hold(false);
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
    announceTrackChanged(request.deck, request.path);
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
    // Its tags, when still being read, are not the stored record's.
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it) {
      if (it.value()->isInDatabase() || !loaded.tracks.contains(it.key())) {
        loaded.tracks.insert(it.key(), it.value());
        continue;
      }
      // Its saves, queued meanwhile (its tags were read), would take the
      // stored row for another program's and overwrite it with the file's
      // name as its title.
      it.value()->setReplaced();
      if (!isRead(*it.value())) m_readsForReplacedRecords << it.key().toString();
    }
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

}  // namespace dj::dbase
