// The scrolling waveform's per-frame work, offscreen: the columns of two
// 1000-wide, 80-high waveforms (40-row half images) of 5-minute synthetic
// tracks, written into their half images by scanline as the view paints
// them, with a beat grid and a loop; and the animation clock's tick period
// at 60 frames per second. The counters give the CPU milliseconds the
// columns cost per second at 60 fps, and the clock's mean tick period.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <cmath>
#include <ctime>
#include <vector>

#include "app/appsettings.h"
#include "skin/controls/animationloopthread.h"
#include "skin/controls/rhythmcolumns.h"

namespace {

double threadMillis() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

dj::AUDIOLength fiveMinutes() {
  const int entries = 5 * 60 * 100;
  dj::AUDIOLength w = dj::AUDIOLength::withWindows(entries);
  w.length = 300.0;
  for (int i = 0; i < entries; ++i) {
    w.storePeak(i, float(0.5 + 0.5 * std::sin(i * 0.07)));
    w.storeColour(i, 0xFF000000u | std::uint32_t(i * 2654435761u >> 8));
  }
  return w;
}

void writeHalf(QImage& half, const std::vector<dj::view::RhythmColumn>& columns) {
  for (int y = 0; y < half.height(); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(half.scanLine(y));
    for (int x = 0; x < half.width(); ++x)
      row[x] = y < columns[std::size_t(x)].top ? 0u : columns[std::size_t(x)].colour;
  }
}

void twoWaveformsAt60Fps(benchmark::State& state) {
  const double zoom = double(state.range(0)) / 100.0;
  const dj::AUDIOLength tracks[2] = {fiveMinutes(), fiveMinutes()};
  dj::AUDIOBPMResults grid;
  grid.bpm = 124;
  for (int i = 0; i < 620; ++i) grid.beats.push_back({0.1 + i * 60.0 / 124, 124.0f, 0.0f});
  const dj::AUDIOLoop loop{100.0, 8.0, 16.0};
  std::vector<dj::view::RhythmColumn> columns(1000);
  QImage half(1000, 40, QImage::Format_ARGB32_Premultiplied);
  double position = 60.0;
  long long frames = 0;
  const double start = threadMillis();
  for (auto _ : state) {
    for (const dj::AUDIOLength& track : tracks) {
      const auto scale = dj::view::RhythmScale::at(position, 1.02, zoom, 1000);
      dj::view::RhythmColumns(track, scale, 40, loop, &grid, columns);
      writeHalf(half, columns);
    }
    benchmark::DoNotOptimize(half.constBits());
    position += 1.0 / 60.0;
    if (position > 290) position = 10;
    ++frames;
  }
  const double perFrame = (threadMillis() - start) / double(frames);
  state.counters["cpu_ms_per_s_at_60fps"] = perFrame * 60.0;
}
BENCHMARK(twoWaveformsAt60Fps)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

void clockTickPeriod(benchmark::State& state) {
  dj::app_settings::update([](dj::published_settings& s) { s.target_fps = 60.0f; });
  double meanMs = 0;
  for (auto _ : state) {
    dj::view::animation_loop_thread clock;
    QElapsedTimer timer;
    int ticks = 0;
    qint64 first = -1, last = 0;
    QObject::connect(&clock, &dj::view::animation_loop_thread::update, [&] {
      const qint64 now = timer.nsecsElapsed();
      if (first < 0) first = now;
      last = now;
      ++ticks;
    });
    timer.start();
    while (timer.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    meanMs = ticks > 1 ? double(last - first) / 1e6 / (ticks - 1) : 0.0;
  }
  state.counters["mean_tick_ms"] = meanMs;
}
BENCHMARK(clockTickPeriod)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
