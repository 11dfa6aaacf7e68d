// How long an action waits for the engine's thread while the other deck
// loads. Deck 1 plays a three-minute track on the null device, rendered at
// real-time pace by a thread of the benchmark as a sound card's thread
// would; deck 2 loads one of two three-minute MP3 files, then the other,
// again and again. All the while a crossfader move is sent to the engine
// every few milliseconds as the main window sends it (a queued call to
// received_ui_action), one at a time, and the wait is timed from the call
// posted to the engine's answer (its crossfader state sent, on the engine's
// thread). Counters: the wait's 50th and 99th percentile and worst, in ms;
// how long the load action held the engine's thread (wall clock and the
// thread's processor time, median and worst); the engine thread's busiest
// events of the run, whatever they were (the prepared track swapped in, a
// timer), by processor time and wall clock; the deferred start (outputs
// opened, pads decoded) as the program asks for it (sendPerformRealInit):
// how long it took in all, its busiest event on the engine's thread, and
// how long crossfader moves sent meanwhile waited; the machine's load
// beside every figure. ENGINE_WAIT_TRACE=1 prints each engine event over 5 ms of wall
// clock as it happens.
//
//   bench_engine_wait [benchmark flags]
//
// The library link is the render's (it knows the files by path only), so
// the library's own part of a load is not in these figures.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "audio/engine/basscontrol.h"
#include "bench/benchclock.h"
#include "bench/machineload.h"
#include "bench/privatehome.h"
#include "bench/renderengine.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/platform/sound/audiofixtures.h"

namespace {

using dj::audio::BassControl;
using dj::bench::inEngine;
using dj::bench::textValue;

constexpr int kLoads = 30;
// A load every this many ms: the deck's scan of the last track is still
// running when the next load closes it, as when a DJ changes their mind.
constexpr int kLoadEveryMs = 800;
// The crossfader moves this often, in ms (drawn evenly in between).
constexpr int kMoveFromMs = 2;
constexpr int kMoveToMs = 8;
constexpr int kTrackSeconds = 180;
constexpr int kTrackRate = 44100;

dj::control_value stepsValue(int steps) {
  dj::control_value value;
  value.kind = dj::CV_set;
  value.valid = true;
  value.value = steps;
  return value;
}

// The value a sorted list does not exceed in `percent` of its entries.
double percentile(const std::vector<double>& sorted, double percent) {
  if (sorted.empty()) return 0;
  const auto rank = size_t(std::ceil(percent / 100.0 * double(sorted.size())));
  return sorted[std::min(sorted.size() - 1, std::max<size_t>(rank, 1) - 1)];
}

// The crossfader's answers as the engine sends them, on its thread.
struct CrossfaderWatch {
  std::atomic<int> expectedSteps{-1};  // the move in flight, -1 for none
  std::atomic<qint64> answeredNs{0};

  void answer(dj::AUDIOEnum property, const QVariant& value) {
    if (property != dj::AUDIO_CROSSFADER) return;
    const int expected = expectedSteps.load(std::memory_order_acquire);
    if (expected < 0 || std::abs(value.value<dj::AudioProp>().steps - expected) > 2) return;
    answeredNs.store(monotonicNs(), std::memory_order_release);
    expectedSteps.store(-1, std::memory_order_release);
  }
};

// Every event the engine's thread handles, timed by its processor time.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    QThread* engine = m_engine.load(std::memory_order_acquire);
    if (!engine || QThread::currentThread() != engine || m_depth > 0)
      return QApplication::notify(receiver, event);
    ++m_depth;
    const qint64 wall = monotonicNs();
    const qint64 cpu = threadCpuNs();
    const int type = int(event->type());
    const bool handled = QApplication::notify(receiver, event);
    const qint64 spent = threadCpuNs() - cpu;
    const qint64 took = monotonicNs() - wall;
    --m_depth;
    if (m_recording.load(std::memory_order_acquire)) {
      std::lock_guard lock(m_lock);
      m_events.push_back(double(spent) / 1e6);
      m_walls.push_back(double(took) / 1e6);
      if (took > 5000000 && std::getenv("ENGINE_WAIT_TRACE"))
        std::fprintf(stderr, "engine event type %d: wall %.1f ms, processor %.1f ms\n", type,
                     double(took) / 1e6, double(spent) / 1e6);
    }
    return handled;
  }
  void watch(QThread* engine) { m_engine.store(engine, std::memory_order_release); }
  void record(bool on) { m_recording.store(on, std::memory_order_release); }
  void clear() {
    std::lock_guard lock(m_lock);
    m_events.clear();
    m_walls.clear();
  }
  std::vector<double> events() {
    std::lock_guard lock(m_lock);
    return m_events;
  }
  std::vector<double> walls() {
    std::lock_guard lock(m_lock);
    return m_walls;
  }

 private:
  std::atomic<QThread*> m_engine{nullptr};
  std::atomic<bool> m_recording{false};
  int m_depth = 0;  // the engine thread's only
  std::mutex m_lock;
  std::vector<double> m_events;  // ms of processor time
  std::vector<double> m_walls;   // ms of wall clock, the same events
};

TimedApplication* timedApp() {
  return static_cast<TimedApplication*>(QCoreApplication::instance());
}

// A load of deck 2, timed on the engine's thread.
struct LoadTiming {
  std::atomic<bool> done{false};
  qint64 wallNs = 0;
  qint64 cpuNs = 0;
};

void crossfaderWhileLoading(benchmark::State& state) {
  if (!dj::snd::bindLinkedModules()) {
    state.SkipWithError("no sound layer");
    return;
  }
  QTemporaryDir dir;
  const QString playing = dir.filePath(QStringLiteral("playing.wav"));
  const auto tone = [](int64_t f, int) { return float(0.5 * std::sin(double(f) * 0.031)); };
  dj::test::writeFloatWav(playing,
                          dj::test::makeSound(kTrackRate, 2, kTrackSeconds * kTrackRate, tone));
  // Music-like MP3s for deck 2: a signal that changes all along.
  const std::vector<float> signal =
      dj::test::testSignal(int64_t(kTrackSeconds) * kTrackRate, 2, kTrackRate);
  QStringList loaded;
  for (int t = 0; t < 2; ++t) {
    const QString path = dir.filePath(QString("loaded%1.mp3").arg(t + 1));
    const std::string failed =
        dj::test::writeAudioFile(path.toStdString(), "mp3", kTrackRate, 2, signal);
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      return;
    }
    loaded << path;
  }

  auto render = std::make_unique<dj::bench::RenderEngine>(true);
  const auto finish = [&render] {
    render.reset();
    dj::snd::unbindModules();
  };
  BassControl* engine = render->engine;
  CrossfaderWatch watch;
  QObject::connect(
      engine, &BassControl::send_audio_property_changed, engine,
      [&watch](dj::AUDIOEnum property, int, const QVariant& value) {
        watch.answer(property, value);
      },
      Qt::DirectConnection);
  int rate = 0;
  bool deck1Loaded = false;
  // The deferred start as the program asks for it, with crossfader moves
  // sent all along, one at a time.
  timedApp()->watch(engine);
  timedApp()->record(true);
  std::vector<double> startWaits;
  int startSteps = 1000;
  const qint64 startSent = monotonicNs();
  emit engine->sendPerformRealInit();
  for (QDeadlineTimer started(60000); !engine->initialised() && !started.hasExpired();) {
    startSteps = startSteps == 1000 ? 31000 : 1000;
    watch.expectedSteps.store(startSteps, std::memory_order_release);
    const qint64 sent = monotonicNs();
    QMetaObject::invokeMethod(
        engine,
        [engine, startSteps] {
          engine->received_ui_action(dj::UI_crossfader, 0, stepsValue(startSteps));
        },
        Qt::QueuedConnection);
    QDeadlineTimer answer(30000);
    while (watch.expectedSteps.load(std::memory_order_acquire) >= 0 && !answer.hasExpired())
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (answer.hasExpired()) break;
    startWaits.push_back(double(watch.answeredNs.load(std::memory_order_acquire) - sent) / 1e6);
  }
  const qint64 startNs = monotonicNs() - startSent;
  timedApp()->record(false);
  std::vector<double> startCpu = timedApp()->events();
  std::vector<double> startWall = timedApp()->walls();
  timedApp()->clear();
  std::sort(startCpu.begin(), startCpu.end());
  std::sort(startWall.begin(), startWall.end());
  std::sort(startWaits.begin(), startWaits.end());
  const double startCpuWorst = startCpu.empty() ? 0.0 : startCpu.back();
  const double startWallWorst = startWall.empty() ? 0.0 : startWall.back();
  const double startWaitWorst = startWaits.empty() ? 0.0 : startWaits.back();
  std::fprintf(stderr,
               "the deferred start took %.1f ms; its busiest event on the engine's thread: "
               "processor %.1f ms, wall %.1f ms (%.0f events over 16 ms of processor time); "
               "%zu crossfader moves meanwhile waited at worst %.1f ms; %s\n",
               double(startNs) / 1e6, startCpuWorst, startWallWorst,
               double(startCpu.end() - std::upper_bound(startCpu.begin(), startCpu.end(), 16.0)),
               startWaits.size(), startWaitWorst, dj::bench::describeLoad().c_str());
  inEngine(engine, [&] {
    snd_info info{};
    if (dj::snd::core().getInfo(&info)) rate = int(info.freq);
    engine->received_ui_action(dj::UI_load, 1, textValue(playing));
    dj::control_value play;
    play.valid = true;
    engine->received_ui_action(dj::UI_play, 1, play);
  });
  // The track opens on the engine's loader; the play waits for it.
  for (QDeadlineTimer opened(30000); !deck1Loaded && !opened.hasExpired();) {
    inEngine(engine, [&] { deck1Loaded = engine->deckAt(0) && engine->deckAt(0)->isPlaying(); });
    if (!deck1Loaded) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!deck1Loaded || rate <= 0) {
    state.SkipWithError("deck 1 does not play");
    finish();
    return;
  }

  // The null device at real-time pace, 256 frames a call, from a thread of
  // its own as a sound card's.
  dj::bench::NullDevicePace pace(rate);

  std::vector<double> waits, loadWall, loadCpu;
  waits.reserve(size_t(kLoads) * kLoadEveryMs / kMoveFromMs + 16);
  const dj::bench::MachineLoad loadBefore = dj::bench::machineLoad();
  dj::bench::printMachineLoad("the start of the run");
  timedApp()->record(true);
  std::minstd_rand random(128);
  std::uniform_int_distribution<int> pause(kMoveFromMs * 1000, kMoveToMs * 1000);
  for (auto _ : state) {
    std::vector<std::unique_ptr<LoadTiming>> loads;
    qint64 nextLoadNs = monotonicNs();
    int steps = 1000;
    while (int(loads.size()) < kLoads || !loads.back()->done.load()) {
      if (int(loads.size()) < kLoads && monotonicNs() >= nextLoadNs) {
        nextLoadNs += qint64(kLoadEveryMs) * 1000000;
        auto* timing = loads.emplace_back(std::make_unique<LoadTiming>()).get();
        const QString path = loaded[loads.size() % 2];
        QMetaObject::invokeMethod(
            engine,
            [engine, timing, path] {
              const qint64 wall = monotonicNs();
              const qint64 cpu = threadCpuNs();
              engine->received_ui_action(dj::UI_load, 2, textValue(path));
              timing->cpuNs = threadCpuNs() - cpu;
              timing->wallNs = monotonicNs() - wall;
              timing->done.store(true, std::memory_order_release);
            },
            Qt::QueuedConnection);
      }
      // One move, from one end of the fader's range toward the other.
      steps = steps == 1000 ? 31000 : 1000;
      watch.expectedSteps.store(steps, std::memory_order_release);
      const qint64 sent = monotonicNs();
      QMetaObject::invokeMethod(
          engine,
          [engine, steps] { engine->received_ui_action(dj::UI_crossfader, 0, stepsValue(steps)); },
          Qt::QueuedConnection);
      QDeadlineTimer answer(30000);
      while (watch.expectedSteps.load(std::memory_order_acquire) >= 0 && !answer.hasExpired())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (answer.hasExpired()) {
        state.SkipWithError("the engine did not answer a crossfader move");
        break;
      }
      waits.push_back(double(watch.answeredNs.load(std::memory_order_acquire) - sent) / 1e6);
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    }
    for (const auto& timing : loads) {
      if (!timing->done.load(std::memory_order_acquire)) continue;
      loadWall.push_back(double(timing->wallNs) / 1e6);
      loadCpu.push_back(double(timing->cpuNs) / 1e6);
    }
  }
  timedApp()->record(false);
  std::vector<double> events = timedApp()->events();
  std::vector<double> walls = timedApp()->walls();
  const dj::bench::MachineLoad loadAfter = dj::bench::machineLoad();
  dj::bench::printMachineLoad("the end of the run");
  pace.stop();
  bool deck1Plays = false;
  inEngine(engine, [&] { deck1Plays = engine->deckAt(0)->isPlaying(); });
  if (waits.empty() || loadWall.empty()) {
    finish();
    return;
  }

  std::sort(waits.begin(), waits.end());
  std::sort(loadWall.begin(), loadWall.end());
  std::sort(loadCpu.begin(), loadCpu.end());
  const auto over = [&waits](double ms) {
    return double(waits.end() - std::upper_bound(waits.begin(), waits.end(), ms));
  };
  std::fprintf(stderr,
               "crossfader wait over %zu moves: p50 %.3f ms, p99 %.3f ms, worst %.1f ms, %.0f over "
               "5 ms; %s\n",
               waits.size(), percentile(waits, 50), percentile(waits, 99), waits.back(), over(5.0),
               dj::bench::describeLoad(loadAfter).c_str());
  std::fprintf(stderr,
               "a load of deck 2 held the engine's thread (%zu loads): median %.1f ms (processor "
               "%.1f ms), worst %.1f ms (processor %.1f ms); %s\n",
               loadWall.size(), percentile(loadWall, 50), percentile(loadCpu, 50), loadWall.back(),
               loadCpu.back(), dj::bench::describeLoad(loadAfter).c_str());
  std::sort(events.begin(), events.end());
  const double eventsOver16 =
      double(events.end() - std::upper_bound(events.begin(), events.end(), 16.0));
  std::fprintf(stderr,
               "the engine thread's events (%zu): processor time p99 %.3f ms, worst %.1f ms, %.0f "
               "over 16 ms; %s\n",
               events.size(), percentile(events, 99), events.empty() ? 0.0 : events.back(),
               eventsOver16, dj::bench::describeLoad(loadAfter).c_str());
  std::sort(walls.begin(), walls.end());
  std::fprintf(stderr, "the same events by wall clock: p99 %.3f ms, worst %.1f ms; %s\n",
               percentile(walls, 99), walls.empty() ? 0.0 : walls.back(),
               dj::bench::describeLoad(loadAfter).c_str());
  state.counters["event_wall_worst_ms"] = walls.empty() ? 0.0 : walls.back();
  state.counters["start_ms"] = double(startNs) / 1e6;
  state.counters["start_event_cpu_worst_ms"] = startCpuWorst;
  state.counters["start_event_wall_worst_ms"] = startWallWorst;
  state.counters["start_wait_worst_ms"] = startWaitWorst;
  state.counters["event_cpu_p99_ms"] = percentile(events, 99);
  state.counters["event_cpu_worst_ms"] = events.empty() ? 0.0 : events.back();
  state.counters["events_over_16ms"] = eventsOver16;
  state.counters["wait_p50_ms"] = percentile(waits, 50);
  state.counters["wait_p99_ms"] = percentile(waits, 99);
  state.counters["wait_worst_ms"] = waits.back();
  state.counters["waits_over_5ms"] = over(5.0);
  state.counters["moves"] = double(waits.size());
  state.counters["load_hold_median_ms"] = percentile(loadWall, 50);
  state.counters["load_hold_worst_ms"] = loadWall.back();
  state.counters["load_cpu_median_ms"] = percentile(loadCpu, 50);
  state.counters["load_cpu_worst_ms"] = loadCpu.back();
  state.counters["deck1_playing"] = deck1Plays;
  state.counters["load_1min_before"] = loadBefore.oneMinute;
  state.counters["load_1min_after"] = loadAfter.oneMinute;
  finish();
}
BENCHMARK(crossfaderWhileLoading)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home(QDir::tempPath() + "/orvato-bench-XXXXXX");
  dj::bench::usePrivateHome(home.path());
  TimedApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
