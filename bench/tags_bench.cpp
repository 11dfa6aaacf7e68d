// Reading tags and stream information from many files.
//
// Per format, 1,000 copies of a 10 s mono source with distinct texts (every
// fourth one with a 100 kB picture) are made once, in a private folder; the
// file cache is warmed by one untimed pass. "ReadTags" reads texts and
// stream information as the library's tag thread does, "ReadCovers" reads
// with the picture as the cover lookup does. Items per second = files per
// second.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <random>

#include "audio/deck/bassstream.h"
#include "library/track.h"
#include "library/tracktagio.h"
#include "platform/sound/soundlinked.h"
#include "tests/library/tagfixtures.h"

using namespace dj::dbase;

namespace {

constexpr int kCopies = 1000;

// The kind tells writeAudioFile what to encode; the suffix names the folder, ends the file names
// and goes to addPicture. The two differ for wav16, whose files end in .wav.
struct Format {
  const char* kind;
  const char* suffix;
};
const Format kFormats[] = {{"mp3", "mp3"}, {"aac", "aac"}, {"wav16", "wav"}, {"aiff", "aiff"},
                           {"m4a", "m4a"}, {"ogg", "ogg"}, {"wma", "wma"}};

// Set by main before the first makeCopies, since copyPath and makeCopies build their paths from
// it.
QString g_dir;

// Random pixels hardly compress, which keeps the JPEG large for its 210 x 210 pixels, and the
// fixed seed draws the same pixels on each run.
QByteArray noisePicture() {
  QImage image(210, 210, QImage::Format_RGB32);
  std::mt19937 random(5);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, random());
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

// The first arg call fills %1 and both %2, the second the %3 that is left: mp3 with n = 5 gives
// mp3/5.mp3 under g_dir.
QString copyPath(const Format& format, int n) {
  return QString("%1/%2/%3.%2").arg(g_dir, format.suffix).arg(n);
}

// Encodes the source once and adds the picture to a second file, so that each copy costs a file
// copy and a tag write but no encoding. The first step that fails returns false, and main then
// stops.
bool makeCopies(const Format& format) {
  const QString folder = g_dir + "/" + format.suffix;
  QDir().mkpath(folder);
  const QString plain = folder + "/plain." + format.suffix;
  const QString pictured = folder + "/pictured." + format.suffix;
  const int rate = 44100;
  dj::test::AudioFileTags tags;
  tags.fields = {{"title", "Source"}, {"artist", "Bench"}};
  if (!dj::test::writeAudioFile(plain.toStdString(), format.kind, rate, 1,
                                dj::test::testSignal(10 * rate, 1, rate), tags)
           .empty())
    return false;
  if (!QFile::copy(plain, pictured) ||
      !dj::test::addPicture(pictured, format.suffix, noisePicture()))
    return false;
  TrackTagIO io;
  for (int n = 0; n < kCopies; ++n) {
    const QString path = copyPath(format, n);
    if (!QFile::copy(n % 4 == 0 ? pictured : plain, path)) return false;
    // Columns not set below stay null strings. Copy 40, a pictured one, gets Artist 3, Album 7,
    // 130 BPM and the year 2000.
    QVector<QString> texts(TrackColumnCount);
    texts[ColumnTitle] = QString("Title %1").arg(n);
    texts[ColumnArtist] = QString("Artist %1").arg(n % 37);
    texts[ColumnAlbum] = QString("Album %1").arg(n % 11);
    texts[ColumnBpm] = QString::number(90 + n % 80);
    texts[ColumnYear] = QString::number(1990 + n % 30);
    if (!io.writeTrackTags(path, texts)) return false;
  }
  return true;
}

// Pictures are counted in the untimed pass because it visits each copy once, while the timed loop
// may stop early or go round several times. With every cover found the counter shows 250.
void read(benchmark::State& state, const Format& format, bool cover) {
  TrackTagIO io;
  int pictures = 0;
  for (int n = 0; n < kCopies; ++n) {  // warm the file cache
    dj::AudioMediaInfo info;
    io.readTrackTags(copyPath(format, n), info, cover);
    pictures += !info.cover.isNull();
  }
  int n = 0;
  for (auto _ : state) {
    dj::AudioMediaInfo info;
    io.readTrackTags(copyPath(format, n), info, cover);
    benchmark::DoNotOptimize(info);
    n = (n + 1) % kCopies;
  }
  state.SetItemsProcessed(state.iterations());
  if (cover) state.counters["pictures"] = pictures;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir(QDir::tempPath() + "/orvato-tags-bench-XXXXXX");
  g_dir = dir.path();
  if (!dj::snd::bindLinkedModules()) return 1;
  dj::audio::installDeckServices();
  for (const Format& format : kFormats) {
    if (!makeCopies(format)) {
      std::fprintf(stderr, "could not make the %s copies\n", format.suffix);
      return 1;
    }
    // The lambda keeps a reference to format; that holds because kFormats has static storage and
    // outlives the run below.
    benchmark::RegisterBenchmark((std::string("ReadTags/") + format.suffix).c_str(),
                                 [&format](benchmark::State& s) { read(s, format, false); });
    benchmark::RegisterBenchmark((std::string("ReadCovers/") + format.suffix).c_str(),
                                 [&format](benchmark::State& s) { read(s, format, true); });
  }
  // The copies exist by now, so a filter among the arguments narrows what is run, not what is
  // made.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  dj::snd::unbindModules();
  return 0;
}
