// The iTunes library import at 100,000 tracks and 500 playlists: the
// reading alone, and the whole import on its thread while the GUI thread
// takes the batches (its longest stall, bench/guistall.h); and a library of
// 300,000 small playlists, imported the same way.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <ctime>

#include "bench/guistall.h"
#include "browser/models/itunesimporter.h"

using namespace dj::dbase;

namespace {

constexpr int kTracks = 100000;
constexpr int kPlaylists = 500;
QString g_path;

QByteArray libraryFile(int trackCount = kTracks, int playlistCount = kPlaylists,
                       int itemsPerPlaylist = 100) {
  QByteArray out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n\t<key>Tracks</key>\n\t<dict>\n";
  for (int n = 1; n <= trackCount; ++n) {
    const QByteArray id = QByteArray::number(n);
    out += "\t\t<key>" + id + "</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>" + id +
           "</integer>\n\t\t\t<key>Name</key><string>Song title number " + id +
           "</string>\n\t\t\t<key>Artist</key><string>Artist " + QByteArray::number(n % 997) +
           "</string>\n\t\t\t<key>Album</key><string>Album " + QByteArray::number(n % 113) +
           "</string>\n\t\t\t<key>Genre</key><string>House</string>\n"
           "\t\t\t<key>Kind</key><string>MPEG audio file</string>\n"
           "\t\t\t<key>Size</key><integer>9876543</integer>\n"
           "\t\t\t<key>Total Time</key><integer>245500</integer>\n"
           "\t\t\t<key>Year</key><integer>2019</integer>\n"
           "\t\t\t<key>Date Added</key><date>2012-03-04T05:06:07Z</date>\n"
           "\t\t\t<key>Bit Rate</key><integer>320</integer>\n"
           "\t\t\t<key>Play Count</key><integer>4</integer>\n"
           "\t\t\t<key>Play Date UTC</key><date>2020-01-02T03:04:05Z</date>\n"
           "\t\t\t<key>Rating</key><integer>80</integer>\n"
           "\t\t\t<key>Location</key><string>file://localhost/C:/Users/dj/Music/Artist%20" +
           QByteArray::number(n % 997) + "/" + id + "%20-%20Song.mp3</string>\n\t\t</dict>\n";
  }
  out += "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
  for (int p = 0; p < playlistCount; ++p) {
    out += "\t\t<dict>\n\t\t\t<key>Name</key><string>Playlist " + QByteArray::number(p) +
           "</string>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
    for (int i = 0; i < itemsPerPlaylist; ++i)
      out += "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>" +
             QByteArray::number((p * itemsPerPlaylist + i) % trackCount + 1) +
             "</integer>\n\t\t\t\t</dict>\n";
    out += "\t\t\t</array>\n\t\t</dict>\n";
  }
  return out + "\t</array>\n</dict>\n</plist>\n";
}

void BM_ParseLibrary(benchmark::State& state) {
  QFile file(g_path);
  file.open(QIODevice::ReadOnly);
  const QByteArray bytes = file.readAll();
  for (auto _ : state) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);  // as the import reads
    QXmlStreamReader reader(&buffer);
    int tracks = 0, playlists = 0;
    ITunesParseHandlers handlers;
    handlers.track = [&](int, const TrackPtr&) { ++tracks; };
    handlers.playlist = [&](const QString&, const TrackIdListPtr&) { ++playlists; };
    parseITunesLibrary(reader, handlers);
    if (tracks != kTracks || playlists != kPlaylists) state.SkipWithError("wrong counts");
  }
  state.counters["MB"] = double(bytes.size()) / (1 << 20);
}
BENCHMARK(BM_ParseLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole import of the file at `path`: read on the worker, the batches
// taken on this thread, until importSucceeded; the counts it must give.
void importWithStallProbe(benchmark::State& state, const QString& path, int tracks, int playlists) {
  double worstStallMs = 0, worstBusyMs = 0;
  for (auto _ : state) {
    ITunesImporter importer;
    importer.setLibraryFilePath(path);
    QEventLoop loop;
    QObject::connect(&importer, &ITunesImporter::importSucceeded, &loop, &QEventLoop::quit);
    QObject::connect(&importer, &ITunesImporter::importFailed, &loop, &QEventLoop::quit);
    GuiStallProbe probe;
    importer.startImporting();
    loop.exec();
    probe.stop();
    worstStallMs = std::max(worstStallMs, probe.longestGapMs());
    worstBusyMs = std::max(worstBusyMs, probe.longestBusyMs());
    if (importer.tracksById.size() != tracks || importer.playlistNames.size() != playlists)
      state.SkipWithError("import incomplete");
  }
  state.counters["stall_ms"] = worstStallMs;
  // The most CPU time the GUI thread itself spent between two ticks: the
  // work that held it, apart from the time a loaded machine did not run it.
  state.counters["busy_ms"] = worstBusyMs;
}

void BM_ImportWithStallProbe(benchmark::State& state) {
  importWithStallProbe(state, g_path, kTracks, kPlaylists);
}
BENCHMARK(BM_ImportWithStallProbe)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000 tracks and state.range(0) playlists of 3 items each (a library
// some users keep: one playlist per set, per gig, per request list).
void BM_ImportManyPlaylists(benchmark::State& state) {
  constexpr int kFewTracks = 1000;
  const int playlists = int(state.range(0));
  const QString path = QFileInfo(g_path).absolutePath() + "/many playlists.xml";
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(libraryFile(kFewTracks, playlists, 3)) < 0) {
    state.SkipWithError("cannot write the library file");
    return;
  }
  file.close();
  importWithStallProbe(state, path, kFewTracks, playlists);
  QFile::remove(path);
}
BENCHMARK(BM_ImportManyPlaylists)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The GUI thread's own work per batch, apart from the machine: 100 batches
// of 1,000 taken by the importer's slot, the longest take reported; with
// the room a worker asks for (1) and without (0).
void BM_TakeBatches(benchmark::State& state) {
  QList<ITunesTrackBatch> batches;
  for (int b = 0; b < kTracks / ITunesImporterWorker::kBatchTracks; ++b) {
    ITunesTrackBatch batch;
    for (int i = 0; i < ITunesImporterWorker::kBatchTracks; ++i)
      batch.append({b * ITunesImporterWorker::kBatchTracks + i + 1, TrackPtr::create(false)});
    batches.append(batch);
  }
  double longestMs = 0;
  for (auto _ : state) {
    ITunesImporter importer;
    if (state.range(0)) {
      importer.worker = new ITunesImporterWorker;  // never started; the importer deletes it
      importer.worker->expectedTracks = int(QFileInfo(g_path).size() / ITunesImporterWorker::kMinTrackBytes);
    }
    for (const ITunesTrackBatch& batch : std::as_const(batches)) {
      const qint64 start = threadCpuNs();
      importer.tracksAdded(batch);
      longestMs = std::max(longestMs, double(threadCpuNs() - start) / 1e6);
    }
  }
  // The thread's CPU time, which a loaded machine does not stretch.
  state.counters["longest_batch_cpu_ms"] = longestMs;
}
BENCHMARK(BM_TakeBatches)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same probe on an idle loop for as long as an import takes here: the
// gaps the machine alone makes, to read the import's figures against.
void BM_IdleStallProbe(benchmark::State& state) {
  double worstStallMs = 0, worstBusyMs = 0;
  for (auto _ : state) {
    QEventLoop loop;
    GuiStallProbe probe;
    QTimer::singleShot(state.range(0), &loop, &QEventLoop::quit);
    loop.exec();
    probe.stop();
    worstStallMs = std::max(worstStallMs, probe.longestGapMs());
    worstBusyMs = std::max(worstBusyMs, probe.longestBusyMs());
  }
  state.counters["stall_ms"] = worstStallMs;
  state.counters["busy_ms"] = worstBusyMs;
}
BENCHMARK(BM_IdleStallProbe)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + "/orvato-itunes-bench-XXXXXX");
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  QCoreApplication app(argc, argv);
  g_path = home.path() + "/iTunes Music Library.xml";
  QFile file(g_path);
  if (!file.open(QIODevice::WriteOnly) || file.write(libraryFile()) < 0) return 1;
  file.close();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
