// Loading a large library, searching and querying it, and saving one track.
//
// The library file is generated once per run in a private home: 100,000
// tracks, each with one beat row and three cue points.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdlib>
#include <malloc.h>

#include "bench/librarygenerator.h"
#include "library/tracksearch.h"
#include "library/yplaylistdatabase.h"

using namespace dj::dbase;
using namespace dj::bench;

namespace {

QString g_path;

// Bytes the allocator has handed out and not taken back (glibc's main
// arena and its mapped blocks): the load runs on this thread.
double heapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return double(info.uordblks) + double(info.hblkhd);
}

double residentMegabytes() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toDouble() / 1024.0;
  return 0;
}

// A start of the program: the library file opened, then the whole library
// read into an empty cache.
void BM_LoadLibrary(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    YPlaylistDatabase::instance()->unloadDatabase(nullptr, nullptr);
    YPlaylistDatabase* db = YPlaylistDatabase::instance();
    db->changeDatabase(g_path);
    const double before = residentMegabytes();
    const double heapBefore = heapBytes();
    state.ResumeTiming();
    db->loadAllTracks(nullptr, nullptr);
    state.PauseTiming();
    const qsizetype tracks = db->allTracks().size();
    state.counters["tracks"] = tracks;
    state.counters["rss_growth_MB"] = residentMegabytes() - before;
    // The records, their texts and the cache; the first load also fills
    // the shared text pools, which later loads find filled.
    state.counters["heap_per_track_B"] = tracks ? (heapBytes() - heapBefore) / tracks : 0;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadLibrary)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Opening the file: its check, the schema check and the indexes.
void BM_OpenLibrary(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    YPlaylistDatabase::instance()->unloadDatabase(nullptr, nullptr);
    YPlaylistDatabase* db = YPlaylistDatabase::instance();
    state.ResumeTiming();
    if (!db->changeDatabase(g_path)) state.SkipWithError("open failed");
  }
}
BENCHMARK(BM_OpenLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);

YPlaylistDatabase* loadedLibrary() {
  YPlaylistDatabase* db = YPlaylistDatabase::instance();
  if (db->databaseName() != g_path) db->changeDatabase(g_path);
  if (db->allTracks().isEmpty()) db->loadAllTracks(nullptr, nullptr);
  return db;
}

// A keystroke in the browser's search box over title and artist: a word of
// one track, a word of every track, and a letter no track has (every text
// is read to its end).
void BM_SearchTracks(benchmark::State& state) {
  static const char* const kTexts[] = {"77777", "title", "z"};
  const QString text = QString::fromLatin1(kTexts[state.range(0)]);
  const TrackList tracks = loadedLibrary()->allTracks();
  qsizetype found = 0;
  for (auto _ : state) found = searchTracks(tracks, text, SearchTitle | SearchArtist).size();
  state.SetLabel(text.toStdString());
  state.counters["found"] = double(found);
}
BENCHMARK(BM_SearchTracks)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The search index of the whole library, as the browser makes it ahead of
// the first keystroke, and what it holds while the list is shown.
void BM_MakeSearchIndex(benchmark::State& state) {
  const TrackList tracks = loadedLibrary()->allTracks();
  double bytes = 0;
  for (auto _ : state) {
    const double before = heapBytes();
    std::shared_ptr<const TrackSearchIndex> index = makeSearchIndex(tracks);
    state.PauseTiming();
    bytes = heapBytes() - before;
    index.reset();
    state.ResumeTiming();
  }
  state.counters["index_MB"] = bytes / (1024.0 * 1024.0);
  state.counters["index_per_track_B"] = tracks.isEmpty() ? 0 : bytes / double(tracks.size());
}
BENCHMARK(BM_MakeSearchIndex)->Unit(benchmark::kMillisecond);

void BM_GetGenres(benchmark::State& state) {
  YPlaylistDatabase* db = loadedLibrary();
  for (auto _ : state) {
    QStringList genres;
    db->getGenres(genres);
    benchmark::DoNotOptimize(genres);
  }
}
BENCHMARK(BM_GetGenres)->Unit(benchmark::kMillisecond);

void BM_GetArtists(benchmark::State& state) {
  YPlaylistDatabase* db = loadedLibrary();
  for (auto _ : state) benchmark::DoNotOptimize(db->getArtists());
}
BENCHMARK(BM_GetArtists)->Unit(benchmark::kMillisecond);

// "All songs": every track that is not a sample or a recording.
void BM_HistoryAllSongs(benchmark::State& state) {
  YPlaylistDatabase* db = loadedLibrary();
  for (auto _ : state) {
    TrackList tracks;
    int seconds = 0;
    db->getHistoryTracks(tracks, seconds, QDateTime(), QDateTime(), 3, QString());
    benchmark::DoNotOptimize(tracks);
  }
}
BENCHMARK(BM_HistoryAllSongs)->Unit(benchmark::kMillisecond);

void BM_SaveTrack(benchmark::State& state) {
  YPlaylistDatabase* db = loadedLibrary();
  TrackPtr track = db->getTrack(trackPath(kTracks / 2));
  int n = 0;
  for (auto _ : state) {
    track->setText(ColumnPlayCount, QString::number(++n));
    dj::AudioCue moved;
    moved.index = 2;
    moved.time = n * 0.5;
    moved.name = "Cue 2";
    track->setCue(moved);
    if (!db->saveTrack(track)) {
      state.SkipWithError("save failed");
      break;
    }
  }
}
BENCHMARK(BM_SaveTrack)->Unit(benchmark::kMillisecond);

void BM_SaveNewTrack(benchmark::State& state) {
  YPlaylistDatabase* db = YPlaylistDatabase::instance();
  static int n = 0;  // the runner calls this more than once
  for (auto _ : state) {
    TrackPtr track(new Track(false));
    track->setText(ColumnAbsolutePath, QString("/new/%1.mp3").arg(n++));
    track->setText(ColumnBpm, "128");
    track->setText(ColumnLength, "200");
    track->setBeats({0.5});
    dj::AudioCue cue;
    cue.index = 1;
    cue.time = 12.0;
    track->setCue(cue);
    if (!db->saveTrack(track)) {
      state.SkipWithError("save failed");
      break;
    }
  }
}
BENCHMARK(BM_SaveNewTrack)->Unit(benchmark::kMillisecond);

// 10,000 new tracks handed to the save thread at once, until every row is
// in the file (the unload drains the thread and waits for it).
void BM_SaveTracksThroughTheSaveThread(benchmark::State& state) {
  constexpr int kNew = 10000;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    YPlaylistDatabase::instance()->unloadDatabase(nullptr, nullptr);
    const QString path = QFileInfo(g_path).path() + QString("/batch%1.db").arg(round++);
    QFile(path).open(QIODevice::WriteOnly);
    YPlaylistDatabase* db = YPlaylistDatabase::instance();
    db->changeDatabase(path);
    TrackList tracks;
    for (int n = 0; n < kNew; ++n) {
      TrackPtr track(new Track(false));
      track->setText(ColumnAbsolutePath, QString("/batch/%1.mp3").arg(n));
      track->setText(ColumnTitle, QString("Batch %1").arg(n));
      track->setText(ColumnBpm, "128");
      track->setText(ColumnLength, "200");
      tracks << track;
    }
    state.ResumeTiming();
    db->saveTracks(tracks);
    db->unloadDatabase(nullptr, nullptr);
    state.PauseTiming();
    {
      QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "check");
      check.setDatabaseName(path);
      check.open();
      QSqlQuery count(check);
      count.exec("SELECT count(*) FROM tracks");
      const int rows = count.next() ? count.value(0).toInt() : -1;
      count.finish();
      check.close();
      if (rows != kNew) state.SkipWithError("not every track reached the file");
    }
    QSqlDatabase::removeDatabase("check");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SaveTracksThroughTheSaveThread)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return dj::bench::benchMain<QCoreApplication>(argc, argv, g_path);
}
