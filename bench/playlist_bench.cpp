// Playlist files at 100,000 entries: reading each format, and the store
// exporting a 100,000-track list while the GUI thread keeps running.
//
// Reading reports its time per file, the CPU time of all the process's
// threads in it (an XSPF track list is parsed on several) and the memory
// it held at its peak (the records); the store's export reports the time until `finished` and
// the GUI thread's longest stall meanwhile and its own CPU time in it
// (bench/guistall.h).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "bench/guistall.h"
#include "browser/models/m3uplaylist.h"
#include "browser/models/playliststore.h"
#include "browser/models/plsplaylist.h"
#include "browser/models/xspfplaylist.h"
#include "library/playlistpaths.h"
#include "library/yplaylistdatabase.h"

using namespace dj::dbase;

namespace {

constexpr int kEntries = 100000;

QString trackPath(int n) {
  return QString("/home/dj/Music/Artist %1/Album %2/%3 - Song title number %3.mp3")
      .arg(n % 997)
      .arg(n % 113)
      .arg(n);
}

TrackList benchTracks() {
  TrackList tracks;
  tracks.reserve(kEntries);
  for (int n = 0; n < kEntries; ++n) {
    TrackPtr track(new Track(false));
    track->setText(ColumnAbsolutePath, trackPath(n));
    track->setText(ColumnTitle, QString("Song title number %1").arg(n));
    track->setText(ColumnArtist, QString("Artist %1").arg(n % 997));
    track->setText(ColumnLength, "245.5");
    tracks << track;
  }
  return tracks;
}

// The file of that kind, written once.
QString benchFile(int kind) {
  const QString path = playlistExportPath("bench", kind);
  if (!QFileInfo::exists(path)) writeTracksAsPlaylist(kind, benchTracks(), QFileInfo(path), path);
  return path;
}

std::unique_ptr<PlaylistFile> opened(int kind, const QString& path) {
  const QFileInfo file(path);
  if (kind == PlaylistPLS) return std::make_unique<PLSPlaylist>(file);
  if (kind == PlaylistXSPF) return std::make_unique<XSPFPlaylist>(file);
  return std::make_unique<M3UPlaylist>(file);
}

double processCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void BM_ReadPlaylist(benchmark::State& state) {
  const int kind = int(state.range(0));
  const QString path = benchFile(kind);
  double peakMb = 0;
  double cpuMs = 0;
  for (auto _ : state) {
    // Walking the heap takes its time: not counted.
    state.PauseTiming();
    const std::size_t before = heapInUse();
    state.ResumeTiming();
    const double cpuBefore = processCpuMs();
    const std::unique_ptr<PlaylistFile> playlist = opened(kind, path);
    const QStringList entries = playlist->entries();
    cpuMs += processCpuMs() - cpuBefore;
    state.PauseTiming();
    peakMb = std::max(peakMb, double(heapInUse() - before) / (1 << 20));
    state.ResumeTiming();
    if (entries.size() != kEntries) state.SkipWithError("wrong number of entries");
    benchmark::DoNotOptimize(entries);
  }
  state.counters["held_MB"] = peakMb;
  state.counters["process_cpu_ms"] = cpuMs / double(state.iterations());
  state.SetLabel(kind == PlaylistM3U ? "m3u" : kind == PlaylistPLS ? "pls" : "xspf");
}
BENCHMARK(BM_ReadPlaylist)
    ->Arg(PlaylistM3U)
    ->Arg(PlaylistPLS)
    ->Arg(PlaylistXSPF)
    ->Unit(benchmark::kMillisecond);

// For comparison: the same XSPF file through QXmlStreamReader alone on one
// thread, in the pieces the reader feeds it, nothing kept. The reading
// above parses the track list on several threads: its process_cpu_ms
// beyond this is the records and the pieces' own costs.
void BM_XspfParserAlone(benchmark::State& state) {
  const QString path = benchFile(PlaylistXSPF);
  for (auto _ : state) {
    QFile in(path);
    in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QXmlStreamReader reader;
    reader.setNamespaceProcessing(false);
    qint64 tokens = 0;
    for (;;) {
      const QXmlStreamReader::TokenType token = reader.readNext();
      if (token == QXmlStreamReader::Invalid &&
          reader.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
        const QByteArray piece = in.read(64 << 10);
        if (piece.isEmpty()) break;
        reader.addData(piece);
        continue;
      }
      if (reader.atEnd()) break;
      ++tokens;
    }
    if (reader.hasError()) state.SkipWithError("the file did not parse");
    state.counters["tokens"] = double(tokens);
  }
  state.SetLabel("xspf");
}
BENCHMARK(BM_XspfParserAlone)->Unit(benchmark::kMillisecond);

// The store writes the file and the 100,000 rows on its thread; the GUI
// thread's event loop runs meanwhile.
void BM_StoreExport(benchmark::State& state) {
  const int kind = int(state.range(0));
  const TrackList tracks = benchTracks();
  YPlaylistDatabase* library = YPlaylistDatabase::instance();
  double worstStallMs = 0;
  double worstBusyMs = 0;
  int round = 0;
  for (auto _ : state) {
    PlaylistStore store(library);
    QEventLoop loop;
    bool ok = false;
    QString written;
    QObject::connect(&store, &PlaylistStore::finished, [&](int, const QString& path, bool good) {
      ok = good;
      written = path;
      loop.quit();
    });
    GuiStallProbe probe;
    store.exportTracks(kind, QString("export %1").arg(++round), tracks);
    loop.exec();
    probe.stop();
    worstStallMs = std::max(worstStallMs, probe.longestGapMs());
    worstBusyMs = std::max(worstBusyMs, probe.longestBusyMs());
    state.PauseTiming();
    // finished comes only once the file and the rows are complete.
    QSqlDatabase check = QSqlDatabase::database("check");
    QSqlQuery query(check);
    query.prepare(
        "SELECT COUNT(*) FROM playlists WHERE playlistId = "
        "(SELECT id FROM playlistdesc WHERE url = :url)");
    query.bindValue(":url", written);
    query.exec();
    const bool rowsComplete = query.next() && query.value(0).toInt() == kEntries;
    if (!ok || !rowsComplete || readPlaylistEntries(QFileInfo(written)).size() != kEntries)
      state.SkipWithError("export incomplete at finished");
    state.ResumeTiming();
  }
  state.counters["stall_ms"] = worstStallMs;
  // The GUI thread's own CPU time in its longest gap: what held it, apart
  // from the time a loaded machine did not run it.
  state.counters["busy_ms"] = worstBusyMs;
  state.SetLabel(kind == PlaylistM3U ? "m3u" : kind == PlaylistPLS ? "pls" : "xspf");
}
BENCHMARK(BM_StoreExport)->Arg(PlaylistM3U)->Arg(PlaylistXSPF)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + "/orvato-playlist-bench-XXXXXX");
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
  QDir().mkpath(home.path() + "/Documents");
  QCoreApplication app(argc, argv);
  const QString db = home.path() + "/bench.db";
  QFile(db).open(QIODevice::WriteOnly);
  if (!YPlaylistDatabase::instance()->changeDatabase(db)) return 1;
  {
    QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "check");
    check.setDatabaseName(db);
    check.open();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  QSqlDatabase::database("check").close();
  QSqlDatabase::removeDatabase("check");
  YPlaylistDatabase::instance()->unloadDatabase(nullptr, nullptr);
  return 0;
}
