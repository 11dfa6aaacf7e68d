// The iTunes library import at 100,000 tracks and 500 playlists: the
// reading alone, and the whole import on its thread while the GUI thread
// takes the batches (its longest stall, bench/guistall.h).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "bench/guistall.h"
#include "browser/models/itunesimporter.h"

using namespace dj::dbase;

namespace {

constexpr int kTracks = 100000;
constexpr int kPlaylists = 500;
QString g_path;

QByteArray libraryFile() {
  QByteArray out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n\t<key>Tracks</key>\n\t<dict>\n";
  for (int n = 1; n <= kTracks; ++n) {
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
  for (int p = 0; p < kPlaylists; ++p) {
    out += "\t\t<dict>\n\t\t\t<key>Name</key><string>Playlist " + QByteArray::number(p) +
           "</string>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
    for (int i = 0; i < 100; ++i)
      out += "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>" +
             QByteArray::number((p * 100 + i) % kTracks + 1) + "</integer>\n\t\t\t\t</dict>\n";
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

// The whole import: the file read on the worker, the batches taken on this
// thread, until importSucceeded.
void BM_ImportWithStallProbe(benchmark::State& state) {
  double worstStallMs = 0, worstBusyMs = 0;
  for (auto _ : state) {
    ITunesImporter importer;
    importer.setLibraryFilePath(g_path);
    QEventLoop loop;
    QObject::connect(&importer, &ITunesImporter::importSucceeded, &loop, &QEventLoop::quit);
    QObject::connect(&importer, &ITunesImporter::importFailed, &loop, &QEventLoop::quit);
    GuiStallProbe probe;
    importer.startImporting();
    loop.exec();
    probe.stop();
    worstStallMs = std::max(worstStallMs, probe.longestGapMs());
    worstBusyMs = std::max(worstBusyMs, probe.longestBusyMs());
    if (importer.tracksById.size() != kTracks || importer.playlistNames.size() != kPlaylists)
      state.SkipWithError("import incomplete");
  }
  state.counters["stall_ms"] = worstStallMs;
  // The GUI thread's own CPU time in its longest gap: the work that held
  // it, apart from the time a loaded machine did not schedule it.
  state.counters["busy_ms"] = worstBusyMs;
}
BENCHMARK(BM_ImportWithStallProbe)->Unit(benchmark::kMillisecond)->Iterations(3);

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
