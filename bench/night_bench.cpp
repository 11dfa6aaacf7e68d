// A night's memory: the engine with its real decks and the real library,
// joined as the program joins them, without a window. The outputs are the
// null device, rendered at real-time pace by a thread of the benchmark as a
// sound card's thread would. Loads alternate between the decks as a DJ's
// double-clicks do (the deck loaded plays, the other pauses), one every
// NIGHT_LOAD_EVERY_MS (default 400), each through the library's link (its
// track record, the deck's analysis asked for, the play counted); now and
// then 25 new tracks are imported, as from the menu. The tracks are 3 to 6
// minute MP3s (stream-copied cuts of one ffmpeg encode, each its own file
// and title), 20 for the loads and 25 more for each import.
//
// Memory is the process's resident set (VmRSS) and, beside it, the heap in
// use (mallinfo2), what is resident beyond it (memory freed and kept by the
// allocator: "kept") and the allocator's arenas, each read once the heap
// in use is quiet (the last loads' analyses ended). Counters: the resident
// set and what is kept after the first 50 loads; then, from that point on,
// what each 100 loads and each import of 25 tracks added to each figure
// (the resident set's mean and worst), in MB; the arenas at the start and
// the end; what one giving back of the freed memory took at the end; the
// machine's load. Every step's figures are printed on stderr as they come.
//
//   bench_night [benchmark flags]    (the night: 350 loads, 3 imports)
//   bench_night --benchmark_filter=BM_Night/loads:150/imports:1
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/deck/bassstream.h"
#include "audio/engine/basscontrol.h"
#include "audio/records/deck.h"
#include "audio/records/deckservices.h"
#include "bench/ffmpeg.h"
#include "bench/machineload.h"
#include "bench/privatehome.h"
#include "bench/renderengine.h"
#include "library/librarylinkadapter.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "platform/system/freedmemory.h"

namespace {

using dj::audio::BassControl;
using dj::bench::ffmpeg;
using dj::bench::inEngine;
using dj::bench::textValue;
using dj::dbase::YPlaylistDatabase;

constexpr int kLoadTracks = 20;
constexpr int kImportTracks = 25;
constexpr int kFirstLoads = 50;
constexpr int kLoadsPerStep = 100;

QString g_home;

struct Memory {
  double rssMb = 0;
  double heapMb = 0;
  int arenas = 0;
};

// VmRSS, the heap in use, and the arenas malloc_info lists.
Memory memoryNow() {
  Memory m;
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("VmRSS:"))
        m.rssMb = line.mid(6).trimmed().split(' ')[0].toDouble() / 1024;
  }
  const struct mallinfo2 info = mallinfo2();
  m.heapMb = double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
  char* text = nullptr;
  size_t size = 0;
  if (FILE* stream = open_memstream(&text, &size)) {
    malloc_info(0, stream);
    std::fclose(stream);
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")); ++at) ++m.arenas;
    std::free(text);
  }
  return m;
}

// `count` cuts of 3:00 to 6:00 from the encode, into `folder`, numbered from
// `first`.
QStringList cutTracks(const QString& encoded, const QString& folder, int first, int count) {
  QDir().mkpath(folder);
  QStringList made;
  for (int n = first; n < first + count; ++n) {
    const int seconds = 180 + (n * 37) % 181;
    const int start = (n * 13) % (365 - seconds);
    const QString cut = QString("%1/%2 Cut.mp3").arg(folder).arg(n);
    if (!ffmpeg({"-ss", QString::number(start), "-t", QString::number(seconds), "-i", encoded, "-c",
                 "copy", "-metadata", QString("title=Cut %1").arg(n), "-metadata", "artist=Night",
                 cut}))
      return {};
    made << cut;
  }
  return made;
}

// One MP3 encode of 6:10: pink noise under a slow sweep.
QString makeEncode() {
  const QString encoded = g_home + "/source.mp3";
  if (QFile::exists(encoded)) return encoded;
  if (!ffmpeg(dj::bench::pinkSweepInputs() +
              QStringList{"-c:a", "libmp3lame", "-b:a", "320k", encoded}))
    return {};
  return encoded;
}

// Imports `folder` as the library's menu does and returns once its rows and
// tags are in the file; false after ten minutes.
bool importFolder(YPlaylistDatabase* db, const QString& folder) {
  bool walked = false;
  bool idle = false;
  QEventLoop loop;
  const QMetaObject::Connection finished =
      QObject::connect(db, &YPlaylistDatabase::send_ui_action, db,
                       [&](dj::UIActionEnum action, int, const dj::control_value&) {
                         if (action == dj::UI_scan_files_finished) walked = true;
                       });
  const QMetaObject::Connection updated =
      QObject::connect(db, qOverload<QString, bool>(&YPlaylistDatabase::updateTracksTable), db,
                       [&](const QString& table, bool all) {
                         if (walked && table.isEmpty() && all) {
                           idle = true;
                           loop.quit();
                         }
                       });
  QTimer::singleShot(600000, &loop, &QEventLoop::quit);
  db->scanFolders(folder, true);
  loop.exec();
  QObject::disconnect(finished);
  QObject::disconnect(updated);
  return idle;
}

void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Loads `path` onto deck `index` (0 or 1) through the engine's action, waits
// for the deck to hold it, plays it and pauses the other deck.
bool loadAndPlay(BassControl* engine, int index, const QString& path) {
  inEngine(engine, [&] { engine->received_ui_action(dj::UI_load, index + 1, textValue(path)); });
  bool loaded = false;
  for (QDeadlineTimer giveUp(30000); !loaded && !giveUp.hasExpired();) {
    runFor(5);
    inEngine(engine, [&] {
      dj::audio::Deck* deck = engine->deckAt(index);
      loaded = deck && deck->isLoaded() && deck->trackPath() == path;
    });
  }
  if (!loaded) return false;
  inEngine(engine, [&] {
    engine->deckAt(index)->play();
    if (dj::audio::Deck* other = engine->deckAt(1 - index); other && other->isPlaying())
      other->pause();
  });
  return true;
}

// What is resident beyond the heap in use: memory freed and kept.
double retained(const Memory& m) { return m.rssMb - m.heapMb; }

struct Steps {
  std::vector<double> rss;
  std::vector<double> heap;
  std::vector<double> retained;
  void add(const Memory& before, const Memory& after, double scale = 1.0) {
    rss.push_back((after.rssMb - before.rssMb) * scale);
    heap.push_back((after.heapMb - before.heapMb) * scale);
    retained.push_back((::retained(after) - ::retained(before)) * scale);
  }
};

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0.0 : sum / double(v.size());
}

double worst(const std::vector<double>& v) {
  return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

void BM_Night(benchmark::State& state) {
  const int loads = int(state.range(0));
  const int imports = int(state.range(1));
  const int loadEveryMs = qEnvironmentVariableIsSet("NIGHT_LOAD_EVERY_MS")
                              ? qEnvironmentVariableIntValue("NIGHT_LOAD_EVERY_MS")
                              : 400;
  static int run = 0;
  const QString root = QString("%1/run%2").arg(g_home).arg(run++);
  const QString encoded = makeEncode();
  const QStringList tracks =
      encoded.isEmpty() ? QStringList() : cutTracks(encoded, root + "/Crate", 0, kLoadTracks);
  if (tracks.size() != kLoadTracks) {
    state.SkipWithError("the tracks could not be made (ffmpeg?)");
    return;
  }
  std::vector<QString> importFolders;
  for (int i = 0; i < imports; ++i) {
    const QString folder = QString("%1/New%2").arg(root).arg(i + 1);
    if (cutTracks(encoded, folder, 1000 + i * kImportTracks, kImportTracks).size() !=
        kImportTracks) {
      state.SkipWithError("the import's tracks could not be made");
      return;
    }
    importFolders.push_back(folder);
  }

  YPlaylistDatabase* db = YPlaylistDatabase::instance();
  const QString file = root + "/night.db";
  QFile(file).open(QIODevice::WriteOnly);
  db->changeDatabase(file);
  if (!importFolder(db, root + "/Crate")) {
    state.SkipWithError("the crate's import did not end");
    return;
  }

  auto render = std::make_unique<dj::bench::RenderEngine>(true);
  BassControl* engine = render->engine;
  dj::dbase::LibraryLinkAdapter link(db);
  inEngine(engine, [&] { engine->setLibraryLink(&link); });
  // As the program joins them: the library's actions reach the engine, the
  // engine's reports (a track played) the library.
  QObject::connect(db, &YPlaylistDatabase::send_ui_action, engine,
                   &BassControl::received_ui_action);
  QObject::connect(engine, &BassControl::send_audio_property_changed, db,
                   &YPlaylistDatabase::received_audio_property_changed);
  emit engine->sendPerformRealInit();
  for (QDeadlineTimer started(60000); !engine->initialised() && !started.hasExpired();) runFor(10);
  int rate = 0;
  inEngine(engine, [&] {
    snd_info info{};
    if (dj::snd::core().getInfo(&info)) rate = int(info.freq);
  });
  if (!engine->initialised() || rate <= 0) {
    state.SkipWithError("the engine did not start");
    return;
  }
  dj::bench::NullDevicePace pace(rate);

  const Memory start = memoryNow();
  dj::bench::printMachineLoad("the night's start");
  int done = 0;
  bool failed = false;
  const auto loadSome = [&](int count) {
    for (int i = 0; i < count && !failed; ++i, ++done) {
      const QDeadlineTimer due(loadEveryMs);
      if (!loadAndPlay(engine, done % 2, tracks[done % tracks.size()])) failed = true;
      runFor(int(std::max<qint64>(due.remainingTime(), 0)));
    }
  };
  // Whether the work the last steps started in the background is over: the
  // library's analysis (nothing queued, being analysed or ending), its
  // pool's work, the engine's loads being prepared and what the decks' last
  // tracks left to free.
  const auto idleNow = [&] {
    if (!db->analysisIdle() || !dj::dbase::libraryWorkPool()->waitForDone(0)) return false;
    bool idle = true;
    inEngine(engine, [&] {
      if (engine->loadsPending()) idle = false;
      for (int i = 0; i < BassControl::kDeckCount; ++i) {
        auto* stream = dynamic_cast<dj::audio::BassStream*>(engine->deckAt(i));
        if (stream && !stream->waitForTeardown(0)) idle = false;
      }
    });
    return idle;
  };
  // Each reading follows a quiet moment, once the work of the last loads
  // and imports has ended: what stays, not what is in hand. The background
  // work is idle first (at most 5 minutes after the step), then the heap in
  // use moved less than a quarter of a MB over NIGHT_SETTLE_MS (default
  // 1000), at most 30 s; work that started meanwhile is waited for again.
  const int settleMs = qEnvironmentVariableIsSet("NIGHT_SETTLE_MS")
                           ? qEnvironmentVariableIntValue("NIGHT_SETTLE_MS")
                           : 1000;
  const auto settled = [&] {
    const QDeadlineTimer giveUpIdle(300000);
    const auto waitIdle = [&] {
      while (!idleNow()) {
        if (giveUpIdle.hasExpired()) return false;
        runFor(50);
      }
      return true;
    };
    const auto waitedFrom = std::chrono::steady_clock::now();
    Memory now;
    bool idle = false;
    for (;;) {
      idle = waitIdle();
      now = memoryNow();
      for (QDeadlineTimer giveUp(30000); !giveUp.hasExpired();) {
        runFor(settleMs);
        const Memory later = memoryNow();
        const bool quiet = std::abs(later.heapMb - now.heapMb) < 0.25;
        now = later;
        if (quiet) break;
      }
      if (!idle || idleNow()) break;
      if (giveUpIdle.hasExpired()) {
        idle = false;
        break;
      }
    }
    const double waitedS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - waitedFrom).count();
    std::fprintf(stderr, "%s after %.1f s\n",
                 idle ? "background work idle" : "background work still busy (gave up)", waitedS);
    return now;
  };
  const auto report = [&](const char* what, const Memory& before, const Memory& after) {
    std::fprintf(stderr,
                 "%-22s loads %4d: resident %7.1f MB (%+6.1f), heap %7.1f MB (%+6.1f), "
                 "freed and kept %6.1f MB (%+6.1f), %d arenas; %s\n",
                 what, done, after.rssMb, after.rssMb - before.rssMb, after.heapMb,
                 after.heapMb - before.heapMb, retained(after), retained(after) - retained(before),
                 after.arenas, dj::bench::describeLoad().c_str());
  };
  Steps perLoads, perImport;
  Memory warm;
  for (auto _ : state) {
    loadSome(kFirstLoads);
    warm = settled();
    report("after the first loads", start, warm);
    Memory last = warm;
    int nextImport = 0;
    // The imports spread among the loads that follow.
    const int steps = std::max(0, (loads - kFirstLoads + kLoadsPerStep - 1) / kLoadsPerStep);
    for (int s = 0; s < std::max(steps, imports) && !failed; ++s) {
      if (nextImport < imports) {
        if (!importFolder(db, importFolders[size_t(nextImport++)])) {
          state.SkipWithError("an import did not end");
          failed = true;
          break;
        }
        const Memory now = settled();
        perImport.add(last, now);
        report("after an import", last, now);
        last = now;
      }
      const int count = std::min(kLoadsPerStep, loads - done);
      if (count <= 0) continue;
      loadSome(count);
      const Memory now = settled();
      // A part-step counts for its share of a hundred.
      perLoads.add(last, now, double(kLoadsPerStep) / count);
      report("after 100 loads", last, now);
      last = now;
    }
  }
  if (failed && !state.error_occurred()) state.SkipWithError("a load did not reach its deck");
  pace.stop();
  const Memory end = memoryNow();
  // What one giving back of freed memory costs (the teardown's, an
  // analysis's, an import's) at the night's end, on this thread.
  const auto trimStart = std::chrono::steady_clock::now();
  dj::platform::releaseFreedMemory();
  state.counters["release_freed_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - trimStart)
          .count();
  state.counters["rss_after_50_loads_mb"] = warm.rssMb;
  state.counters["rss_per_100_loads_mb"] = mean(perLoads.rss);
  state.counters["rss_per_100_loads_worst_mb"] = worst(perLoads.rss);
  state.counters["rss_per_import_mb"] = mean(perImport.rss);
  state.counters["rss_per_import_worst_mb"] = worst(perImport.rss);
  state.counters["heap_per_100_loads_mb"] = mean(perLoads.heap);
  state.counters["heap_per_import_mb"] = mean(perImport.heap);
  state.counters["kept_after_50_loads_mb"] = retained(warm);
  state.counters["kept_per_100_loads_mb"] = mean(perLoads.retained);
  state.counters["kept_per_import_mb"] = mean(perImport.retained);
  state.counters["arenas_start"] = start.arenas;
  state.counters["arenas_end"] = end.arenas;
  state.counters["loads"] = done;
  state.counters["load_1min"] = dj::bench::machineLoad().oneMinute;
  QObject::disconnect(db, nullptr, engine, nullptr);
  QObject::disconnect(engine, nullptr, db, nullptr);
  render.reset();
  db->unloadDatabase(nullptr, nullptr);
}
BENCHMARK(BM_Night)
    ->ArgNames({"loads", "imports"})
    ->Args({350, 3})
    ->Args({150, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + "/orvato-night-bench-XXXXXX");
  g_home = home.path();
  dj::bench::usePrivateHome(g_home);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (!dj::snd::bindLinkedModules()) return 1;
  dj::audio::installDeckServices();
  dj::bench::printMachineLoad("start of the run");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  dj::bench::printMachineLoad("end of the run");
  benchmark::Shutdown();
  dj::snd::unbindModules();
  return 0;
}
