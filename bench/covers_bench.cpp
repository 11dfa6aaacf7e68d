// The cover lookup: a 1000x1000 JPEG in an MP3's tag to a cached 64x64
// copy (the tag read, the decode, both caches), and a view's cache hit.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>

#include "library/coverimagemanager.h"
#include "library/coverproviderthread.h"
#include "library/track.h"
#include "tests/library/tagfixtures.h"

using namespace dj::dbase;

namespace {

// Set in main before the benchmarks run and read by both of them. It is reset before main returns,
// so this reference is not left to static destruction.
TrackPtr g_track;

QByteArray bigJpeg() {
  // A gradient, so the JPEG decodes as much as a photograph does.
  QImage image(1000, 1000, QImage::Format_RGB32);
  // Each channel wraps at 256: the pixel at x = 300, y = 5 gets red 44, green 5 and blue 41.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x & 255, y & 255, (x ^ y) & 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

// The shared cache is emptied before each lookup, outside the timing, so every pass goes back to
// the tag. lookUp is called directly on this thread, and the thread object is never started here.
void BM_TagPictureToScaledCover(benchmark::State& state) {
  CoverProviderThread lookup(nullptr, nullptr);
  const QList<CoverRequest> requests{{QSize(64, 64), QVariant()}};
  for (auto _ : state) {
    state.PauseTiming();
    dj::CoverImageManager::instance()->clear();
    state.ResumeTiming();
    lookup.lookUp(g_track, requests);
  }
  // Nothing clears the cache after the last lookup, so its scaled copy must still be there under
  // the track's path and the same size.
  if (dj::CoverImageManager::instance()->getImage(g_track->absolutePath(), {}, QSize(64, 64)).isNull())
    state.SkipWithError("no cover");
}
BENCHMARK(BM_TagPictureToScaledCover)->Unit(benchmark::kMillisecond);

// Relies on the 64x64 copy that the benchmark above leaves in the shared cache, so the order in
// which the two are registered matters. The path, empty string and size must match the ones
// checked there.
void BM_ScaledCoverCacheHit(benchmark::State& state) {
  dj::CoverImageManager* cache = dj::CoverImageManager::instance();
  const QString path = g_track->absolutePath();
  for (auto _ : state) benchmark::DoNotOptimize(cache->getImage(path, QString(), QSize(64, 64)));
}
BENCHMARK(BM_ScaledCoverCacheHit);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir(QDir::tempPath() + "/orvato-covers-bench-XXXXXX");
  const QString path =
      dj::test::writeTagFixture(dir.path(), "cover", dj::test::kTagFixtures[0], {}, 1.0);
  // An empty path means the fixture was not written, and the picture is then not tried. Either
  // failure ends the program before a benchmark could run without a cover.
  if (path.isEmpty() || !dj::test::addPicture(path, "mp3", bigJpeg())) {
    std::fprintf(stderr, "could not make the tagged file\n");
    return 1;
  }
  g_track = TrackPtr::create(QFileInfo(path), false, false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_track.reset();
  return 0;
}
