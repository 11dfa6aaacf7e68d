// The scrolling waveforms' cost, offscreen: the columns of two 1000-wide,
// 80-high waveforms of 5-minute synthetic tracks written into their half
// images; both views with their four beat-phase strips driven by the
// animation clock at 60 frames per second for 5 s on two playing decks; the
// clock's tick period; and the deck position the views read every frame,
// alone and while another thread loads, plays and unloads tracks in a loop.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <vector>

#include "app/appsettings.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/basscontrol.h"
#include "platform/sound/soundlinked.h"
#include "skin/controls/animationloopthread.h"
#include "skin/controls/catalogue/cbgs.h"
#include "skin/controls/catalogue/rhythmviews.h"
#include "skin/controls/catalogue/songposviews.h"
#include "skin/controls/catalogue/textzones.h"
#include "skin/controls/catalogue/visuals.h"
#include "skin/controls/rhythmcolumns.h"
#include "skin/model/viewhub.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/audio/engine/fakedeck.h"

namespace {

// CPU time used by the calling thread, in milliseconds: 2 s and 500,000,000 ns give 2500. Sleeping
// adds nothing, and only the difference between two calls is of use.
double threadMillis() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The same sum over all threads of the process, so work done away from the GUI thread is counted
// as well.
double processMillis() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Synthetic track of 30,000 entries, 100 for each of its 300 seconds. Peaks stay within 0 to 1.
// The complete flag is not touched here; a caller that needs it sets it.
dj::AUDIOLength fiveMinutes() {
  const int entries = 5 * 60 * 100;
  dj::AUDIOLength w = dj::AUDIOLength::withWindows(entries);
  w.length = 300.0;
  for (int i = 0; i < entries; ++i) {
    w.storePeak(i, float(0.5 + 0.5 * std::sin(i * 0.07)));
    // For i = 2 the product wraps to 0x3C6EF362; shifted right by 8 and given full alpha it
    // becomes 0xFF3C6EF3.
    w.storeColour(i, 0xFF000000u | std::uint32_t(i * 2654435761u >> 8));
  }
  return w;
}

// A steady grid for the 300-second track: 300 * 124 / 60 = 620 beats, about 0.484 s apart. The
// first lies at 0.1 s and the last at about 299.6 s, still inside the track.
dj::AUDIOBPMResults grid124() {
  dj::AUDIOBPMResults grid;
  grid.bpm = 124;
  for (int i = 0; i < 620; ++i) grid.beats.push_back({0.1 + i * 60.0 / 124, 124.0f, 0.0f});
  return grid;
}

// Paints each column from its top down to the lower edge and clears what is above: with top 30 in
// a 40-high image, rows 0 to 29 become transparent and 30 to 39 take the colour. columns needs at
// least as many entries as the image is wide, since the index is not checked.
void writeHalf(QImage& half, const std::vector<dj::view::RhythmColumn>& columns) {
  for (int y = 0; y < half.height(); ++y) {
    // The cast needs a format with 32 bits a pixel, as the caller's image has. Going row by row
    // follows the image's layout in memory.
    auto* row = reinterpret_cast<std::uint32_t*>(half.scanLine(y));
    for (int x = 0; x < half.width(); ++x)
      row[x] = y < columns[std::size_t(x)].top ? 0u : columns[std::size_t(x)].colour;
  }
}

void twoWaveformsAt60Fps(benchmark::State& state) {
  // The arguments are hundredths: 100, 300 and 1000 become zooms of 1, 3 and 10.
  const double zoom = double(state.range(0)) / 100.0;
  const dj::AUDIOLength tracks[2] = {fiveMinutes(), fiveMinutes()};
  const dj::AUDIOBPMResults grid = grid124();
  const dj::AUDIOLoop loop{100.0, 8.0, 16.0};
  // Allocated once and reused, so the loop does not time this allocation. Its size, the image's
  // width and the width given to RhythmScale::at must agree.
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
    // Moves on by one frame at 60 fps. Going back from 290 to 10 keeps the position clear of both
    // ends of the 300-second track.
    position += 1.0 / 60.0;
    if (position > 290) position = 10;
    ++frames;
  }
  // One frame is both waveforms. At 0.05 ms a frame, 60 frames come to 3 ms of CPU time per second
  // of display.
  const double perFrame = (threadMillis() - start) / double(frames);
  state.counters["cpu_ms_per_s_at_60fps"] = perFrame * 60.0;
}
BENCHMARK(twoWaveformsAt60Fps)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The engine with fake decks whose positions the benchmark moves.
struct FakeEngine {
  // The sources and the factory are set before instance() is called, so that an engine created by
  // that call picks them up.
  FakeEngine() {
    dj::audio::BassControl::MonitorSources sources;
    sources.timerTicks = false;
    dj::audio::BassControl::setMonitorSources(sources);
    // The stored function captures this, so the object must stay where it is until the destructor
    // has replaced the factory.
    dj::audio::BassControl::setDeckFactory(
        [this](int n, dj::audio::BassRecordStream*, QObject* parent) -> dj::audio::Deck* {
          auto* deck = new dj::audio::FakeDeck(n, parent);
          // Deck numbers count from 1 and the array from 0: deck 2 is kept in decks[1].
          decks[std::size_t(n - 1)] = deck;
          return deck;
        });
    engine = dj::audio::BassControl::instance();
  }
  // The engine goes first; then the static settings return to empty or default values, so the next
  // benchmark does not inherit a factory that points into this object.
  ~FakeEngine() {
    dj::audio::BassControl::deleteInstance();
    dj::audio::BassControl::setDeckFactory({});
    dj::audio::BassControl::setMonitorSources({});
  }
  dj::audio::BassControl* engine = nullptr;
  std::array<dj::audio::FakeDeck*, 2> decks{};
};

// Counts the paint events of the widgets it is installed on. Returning false passes each event on,
// so the widgets still paint themselves.
struct PaintCounter : QObject {
  long long paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Both views and their strips, as the main window lays them out, driven by
// the animation clock for 5 s while both decks play.
void viewsDrivenAt60Fps(benchmark::State& state) {
  dj::app_settings::update([](dj::published_settings& s) {
    s.smooth_animation = true;
    s.target_fps = 60.0f;
  });
  // Declared outside the loop so that the engine outlives the hub and views of each iteration.
  FakeEngine fake;
  const dj::AUDIOLength tracks[2] = {fiveMinutes(), fiveMinutes()};
  const dj::AUDIOBPMResults grid = grid124();
  double cpuPerSecond = 0, paintsPerSecond = 0, meanTick = 0;
  for (auto _ : state) {
    dj::view::view_hub hub;
    hub.setObjectName(QStringLiteral("resizable_skin"));
    hub.resize(1040, 220);
    auto* deck1 = new dj::view::res_rhythm_view_deck1(&hub);
    auto* deck2 = new dj::view::res_rhythm_view_deck2(&hub);
    deck1->setGeometry(20, 10, 1000, 80);
    deck2->setGeometry(20, 120, 1000, 80);
    dj::view::rhythm::cbg* strips[4] = {
        new dj::view::rhythm::cbg_deck1_A(&hub), new dj::view::rhythm::cbg_deck1_B(&hub),
        new dj::view::rhythm::cbg_deck2_A(&hub), new dj::view::rhythm::cbg_deck2_B(&hub)};
    // Puts each pair right below its waveform: the y values are 91 and 97 for deck 1, whose view
    // ends at 90, and 201 and 207 for deck 2, whose view ends at 200.
    for (int i = 0; i < 4; ++i)
      strips[i]->setGeometry(20, 91 + (i / 2) * 110 + (i % 2) * 6, 1000, 6);
    // Each view is given only its own deck's two strips, at the index deck - 1.
    deck1->beat_arrows[0] = {strips[0], strips[1]};
    deck2->beat_arrows[1] = {strips[2], strips[3]};
    PaintCounter counter;
    for (QWidget* w : std::initializer_list<QWidget*>{deck1, deck2})
      w->installEventFilter(&counter);
    for (int d = 1; d <= 2; ++d) {
      hub.received_audio_property_changed(dj::AUDIO_LENGTH, d, QVariant::fromValue(tracks[d - 1]));
      hub.received_audio_property_changed(dj::AUDIO_BPM_RESULTS, d, QVariant::fromValue(grid));
      hub.received_audio_property_changed(dj::AUDIO_PLAYING, d, true);
    }
    // The same factor as in the tick handler below, which moves deck 2 by 1.03 seconds per second.
    hub.received_audio_property_changed(dj::AUDIO_TEMPO_RATE, 2, 1.03);
    hub.show();
    // Lets the events of the first showing run now, so that they fall outside the measured time.
    QApplication::processEvents();

    QElapsedTimer elapsed;
    long long ticks = 0;
    qint64 firstTick = -1, lastTick = 0;
    // After the views have read the positions of this frame, the decks move
    // on to where they are now.
    QObject::connect(dj::view::rhythm_view::animation_clock(),
                     &dj::view::animation_loop_thread::update, &hub, [&] {
                       // The hub is the context object, so the handler runs on the hub's thread
                       // and is disconnected when the hub goes; the clock itself is not owned by
                       // this iteration. No events are processed between connecting and
                       // elapsed.start().
                       const qint64 now = elapsed.nsecsElapsed();
                       if (firstTick < 0) firstTick = now;
                       lastTick = now;
                       ++ticks;
                       // Positions follow the elapsed time and not the tick count, so a missed
                       // tick does not slow the decks. After 2 s deck 1 is at 62.0 and deck 2 at
                       // 47.06.
                       fake.decks[0]->position = 60.0 + double(now) / 1e9;
                       fake.decks[1]->position = 45.0 + 1.03 * double(now) / 1e9;
                     });
    // Drops the paints already counted while the window was first shown.
    counter.paints = 0;
    QEventLoop loop;
    // Qt's default coarse timer may be off by 5 percent, which would be 250 ms here.
    QTimer::singleShot(5000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    const double cpuStart = processMillis();
    elapsed.start();
    loop.exec();
    const double seconds = elapsed.nsecsElapsed() / 1e9;
    // Divided by the time measured, not by the nominal 5 s. A result of 1000 means one core fully
    // busy.
    cpuPerSecond = (processMillis() - cpuStart) / seconds;
    // The counter adds up both views, hence the 2: 600 paints in 5 s are 60 a second for each
    // view.
    paintsPerSecond = double(counter.paints) / seconds / 2.0;
    // n ticks enclose n - 1 periods: 301 ticks spread over 5000 ms give 16.67 ms. With fewer than
    // two ticks there is no period and the result is 0.
    meanTick = ticks > 1 ? double(lastTick - firstTick) / 1e6 / double(ticks - 1) : 0.0;
  }
  state.counters["cpu_ms_per_s"] = cpuPerSecond;
  state.counters["view_paints_per_s"] = paintsPerSecond;
  state.counters["mean_tick_ms"] = meanTick;
}
BENCHMARK(viewsDrivenAt60Fps)->Iterations(1)->Unit(benchmark::kMillisecond);

// The whole deck picture driven at 60 fps for 5 s while both decks play:
// the two waveforms with their four strips, as above, and the two level
// meters, the CPU and battery gauges, the two whole-track bars, the CPU
// text and the four time zones, fed the engine's positions and meters on
// every frame.
void wholeDeckPictureAt60Fps(benchmark::State& state) {
  dj::app_settings::update([](dj::published_settings& s) {
    s.smooth_animation = true;
    s.target_fps = 60.0f;
  });
  FakeEngine fake;
  dj::AUDIOLength tracks[2] = {fiveMinutes(), fiveMinutes()};
  // fiveMinutes leaves this flag alone; it is set before the tracks are wrapped and sent to the
  // views.
  for (dj::AUDIOLength& t : tracks) t.complete = true;
  const dj::AUDIOBPMResults grid = grid124();
  double cpuPerSecond = 0, meanTick = 0;
  for (auto _ : state) {
    dj::view::view_hub hub;
    hub.setObjectName(QStringLiteral("resizable_skin"));
    hub.resize(1040, 330);
    auto* deck1 = new dj::view::res_rhythm_view_deck1(&hub);
    auto* deck2 = new dj::view::res_rhythm_view_deck2(&hub);
    deck1->setGeometry(20, 10, 1000, 80);
    deck2->setGeometry(20, 120, 1000, 80);
    dj::view::rhythm::cbg* strips[4] = {
        new dj::view::rhythm::cbg_deck1_A(&hub), new dj::view::rhythm::cbg_deck1_B(&hub),
        new dj::view::rhythm::cbg_deck2_A(&hub), new dj::view::rhythm::cbg_deck2_B(&hub)};
    for (int i = 0; i < 4; ++i)
      strips[i]->setGeometry(20, 91 + (i / 2) * 110 + (i % 2) * 6, 1000, 6);
    deck1->beat_arrows[0] = {strips[0], strips[1]};
    deck2->beat_arrows[1] = {strips[2], strips[3]};
    (new dj::view::visual_level_deck1(&hub))->move(2, 10);
    (new dj::view::visual_level_deck2(&hub))->move(2, 120);
    (new dj::view::visual_cpu_percent(&hub))->move(20, 300);
    (new dj::view::visual_battery_percent(&hub))->move(80, 300);
    (new dj::view::deck1_linear_songpos(&hub))->move(20, 210);
    (new dj::view::deck2_linear_songpos(&hub))->move(520, 210);
    QWidget* texts[] = {new dj::view::textzone_title_cpu_percent(&hub),
                        new dj::view::textzone_elapsed_deck1(&hub),
                        new dj::view::textzone_remaining_time_deck1(&hub),
                        new dj::view::textzone_elapsed_deck2(&hub),
                        new dj::view::textzone_remaining_time_deck2(&hub)};
    // The texts stand 110 apart and are 100 wide, at x = 120, 230, 340, 450 and 560.
    for (int i = 0; i < 5; ++i) texts[i]->setGeometry(120 + i * 110, 240, 100, 30);
    for (int d = 1; d <= 2; ++d) {
      hub.received_audio_property_changed(dj::AUDIO_FILE_LOADED, d, QStringLiteral("/t.wav"));
      hub.received_audio_property_changed(dj::AUDIO_LENGTH, d, QVariant::fromValue(tracks[d - 1]));
      hub.received_audio_property_changed(dj::AUDIO_BPM_RESULTS, d, QVariant::fromValue(grid));
      hub.received_audio_property_changed(dj::AUDIO_PLAYING, d, true);
    }
    hub.received_audio_property_changed(dj::AUDIO_TEMPO_RATE, 2, 1.03);
    hub.show();
    QApplication::processEvents();

    QElapsedTimer elapsed;
    long long ticks = 0;
    qint64 firstTick = -1, lastTick = 0;
    QObject::connect(dj::view::rhythm_view::animation_clock(),
                     &dj::view::animation_loop_thread::update, &hub, [&] {
                       const qint64 now = elapsed.nsecsElapsed();
                       if (firstTick < 0) firstTick = now;
                       lastTick = now;
                       ++ticks;
                       // One reading of the time serves the decks, the position signal and the
                       // meters, so all of them describe the same instant.
                       const double t = double(now) / 1e9;
                       fake.decks[0]->position = 60.0 + t;
                       fake.decks[1]->position = 45.0 + 1.03 * t;
                       // The engine's 16 ms signals, as its monitor sends them.
                       dj::AudioSongPos positions;
                       positions.deck = {60.0 + t, 45.0 + 1.03 * t};
                       // Emitted on the engine object itself, because its timer ticks were
                       // switched off in FakeEngine; whatever is connected to the engine's signal
                       // receives it.
                       emit fake.engine->send_audio_position_changed(
                           dj::AUDIO_SONG_POSITIONS, 1, QVariant::fromValue(positions));
                       dj::VisualsSource meters;
                       meters.cpuLoad = float(0.2 + 0.1 * std::sin(t));
                       meters.battery = 0.9f;
                       // The levels swing between 0.1 and 0.9, fast enough to give the meters a
                       // changed value on nearly every frame.
                       meters.levelLeft = {float(0.5 + 0.4 * std::sin(t * 9)),
                                           float(0.5 + 0.4 * std::cos(t * 7))};
                       meters.levelRight = meters.levelLeft;
                       emit fake.engine->send_audio_visuals_changed(dj::AUDIO_VISUALS, 0,
                                                                    QVariant::fromValue(meters));
                     });
    QEventLoop loop;
    QTimer::singleShot(5000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    const double cpuStart = processMillis();
    elapsed.start();
    loop.exec();
    const double seconds = elapsed.nsecsElapsed() / 1e9;
    // Covers the whole process, so the handler's own arithmetic and signal delivery are part of
    // the figure.
    cpuPerSecond = (processMillis() - cpuStart) / seconds;
    meanTick = ticks > 1 ? double(lastTick - firstTick) / 1e6 / double(ticks - 1) : 0.0;
  }
  state.counters["cpu_ms_per_s"] = cpuPerSecond;
  state.counters["mean_tick_ms"] = meanTick;
}
BENCHMARK(wholeDeckPictureAt60Fps)->Iterations(1)->Unit(benchmark::kMillisecond);

// Measures a clock of its own with no views attached, so no painting competes with it. At 60 fps
// the ideal period is 16.67 ms.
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
    QEventLoop loop;
    QTimer::singleShot(3000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    timer.start();
    loop.exec();
    meanMs = ticks > 1 ? double(last - first) / 1e6 / (ticks - 1) : 0.0;
  }
  state.counters["mean_tick_ms"] = meanMs;
}
BENCHMARK(clockTickPeriod)->Iterations(1)->Unit(benchmark::kMillisecond);

// The engine's position read on real decks.
void deckPosition(benchmark::State& state) {
  // Builds an engine with real BassStream decks. No track is opened, so this is the cost of the
  // read on idle decks.
  dj::audio::BassControl::MonitorSources sources;
  sources.timerTicks = false;
  dj::audio::BassControl::setMonitorSources(sources);
  dj::audio::BassControl::setDeckFactory(
      [](int n, dj::audio::BassRecordStream* recorder, QObject* parent) -> dj::audio::Deck* {
        return new dj::audio::BassStream(n, recorder, parent);
      });
  const dj::audio::BassControl* engine = dj::audio::BassControl::instance();
  int deck = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine->getDeckPosition(deck));
    // Alternates between the decks: 3 - 1 = 2, then 3 - 2 = 1.
    deck = 3 - deck;
  }
  // The engine is deleted before its static settings are put back, so later benchmarks start from
  // the defaults.
  dj::audio::BassControl::deleteInstance();
  dj::audio::BassControl::setDeckFactory({});
  dj::audio::BassControl::setMonitorSources({});
}
BENCHMARK(deckPosition)->Unit(benchmark::kNanosecond);

// The same read on a deck of its own, alone (0) and while another thread
// opens a track, plays and renders it and closes it in a loop on the null
// device (1): the worst read of each, so what the loads add shows apart
// from what the machine's scheduler adds.
void deckPositionWhileLoading(benchmark::State& state) {
  if (!dj::snd::bindLinkedModules()) {
    state.SkipWithError("no sound layer");
    return;
  }
  const auto& core = dj::snd::core();
  // Two channels, to match the loader's block of 512 * 2 floats.
  core.setConfig(SND_CONFIG_NULL_CHANNELS, 2);
  core.init(SND_DEVICE_NULL, 44100, 0);
  QTemporaryDir dir;
  const QString paths[2] = {dir.filePath(QStringLiteral("a.wav")),
                            dir.filePath(QStringLiteral("b.wav"))};
  // The files last 2 and 3 seconds, so successive loads differ in length as well as in path.
  for (int i = 0; i < 2; ++i) {
    const dj::test::Sound sound = dj::test::makeSound(
        44100, 2, int64_t(2 + i) * 44100,
        [](int64_t f, int c) { return float(0.3 * std::sin(double(f) * 0.05 + c)); });
    dj::test::writeFloatWav(paths[i], sound);
  }
  // The mixer is given this variable's address, and the deck the address of the outputs list
  // below, so both are declared before the objects that use them.
  std::atomic<float> gain{1.0f};
  auto output = std::make_unique<dj::audio::AudioMixer>();
  output->openStream(44100, false, &gain);
  std::vector<dj::audio::AudioMixer*> outputs{output.get()};
  auto deck = std::make_unique<dj::audio::BassStream>(1, nullptr);
  deck->setOutputs(&outputs);
  deck->openDeckMixer(44100);

  std::atomic<bool> stop{false};
  std::atomic<long long> loads{0};
  const bool loading = state.range(0) != 0;
  // With argument 0 the loop condition fails at once and the thread ends, so both cases share the
  // same setup and teardown.
  std::thread loader([&] {
    std::vector<float> block(512 * 2);
    for (int round = 0; loading && !stop.load(std::memory_order_relaxed); ++round) {
      // A failed open is not counted, and the next round tries the other file.
      if (!deck->OpenStream(paths[round % 2], dj::AUDIOTrackInfo())) continue;
      deck->play();
      // 8 * 512 = 4096 frames, about 93 ms of sound, so the deck is closed long before either
      // track ends.
      for (int i = 0; i < 8; ++i) core.nullDeviceRender(block.data(), 512);
      deck->close();
      // Relaxed order is enough for a plain count; the join below makes the final value visible to
      // the reader.
      loads.fetch_add(1, std::memory_order_relaxed);
    }
  });
  double worst = 0;
  long long over1us = 0, reads = 0;
  for (auto _ : state) {
    // Every read is timed by itself because an average would hide a rare slow one. The cost of the
    // clock calls is included in both cases alike.
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(deck->positionNow());
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    worst = std::max(worst, ns);
    over1us += ns > 1000.0;
    ++reads;
  }
  // The loader finishes its current round and is joined before the count is read and the deck it
  // uses is destroyed.
  stop = true;
  loader.join();
  state.counters["worst_read_us"] = worst / 1e3;
  state.counters["loads"] = double(loads.load());
  // Scaled so that runs of different length compare: 5 slow reads out of 2,000,000 give 2.5.
  state.counters["reads_over_1us_per_million"] = 1e6 * double(over1us) / double(reads);
  // The deck goes before the mixer it feeds, and both before the sound modules are unbound.
  deck.reset();
  output.reset();
  dj::snd::unbindModules();
}
// At least 3 seconds a case, to give rare slow reads a chance to show and the loader time for many
// rounds.
BENCHMARK(deckPositionWhileLoading)->Arg(0)->Arg(1)->MinTime(3.0)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
