// A deck's views on the real engine, offscreen: the GUI thread's longest
// stall (the stall probe) while deck 1 loads and scans a 10-minute track and
// deck 2 plays, the null device rendered at real-time pace by a thread of
// the bench; and the whole-track bar's redraw over 60,000 windows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "audio/deck/basscircularbuffer.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/basscontrol.h"
#include "bench/guistall.h"
#include "bench/renderengine.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "skin/controls/catalogue/dropzones.h"
#include "skin/controls/catalogue/rhythmviews.h"
#include "skin/controls/catalogue/songposviews.h"
#include "skin/controls/catalogue/textzones.h"
#include "skin/model/viewhub.h"
#include "tests/audio/deck/wavfixture.h"

namespace {

using dj::audio::BassControl;
using dj::bench::inEngine;

// Looks at each deck slot in turn. A slot whose deck is not a BassStream, or has no ring, counts
// as settled, so only a ring that reports itself unsettled makes the answer false.
bool decksSettled(BassControl* engine) {
  for (int i = 0; i < BassControl::kDeckCount; ++i) {
    auto* deck = dynamic_cast<dj::audio::BassStream*>(engine->deckAt(i));
    dj::audio::BassCircularBuffer* ring = deck ? deck->ring() : nullptr;
    if (ring && !ring->isSettled()) return false;
  }
  return true;
}

// The bar's redraw over a 10-minute track's 60,000 windows.
void drawWaveform60k(benchmark::State& state) {
  // The bar has no parent and is never shown; draw_waveform is called directly, so no paint event
  // or window update enters the time.
  dj::view::deck1_linear_songpos bar;
  const int count = 60000;
  dj::AUDIOLength w = dj::AUDIOLength::withWindows(count);
  // One window covers 10 ms: 60,000 / 100.0 gives 600 seconds.
  w.length = count / 100.0;
  for (int i = 0; i < count; ++i) {
    w.storePeak(i, float(0.5 + 0.5 * std::sin(i * 0.07)));
    // The unsigned product wraps at 32 bits, and the shift clears the top byte for the opaque
    // alpha. For i = 1 the product is 0x9E3779B1, shifted 0x9E3779, so the colour is 0xFF9E3779.
    w.storeColour(i, 0xFF000000u | std::uint32_t(i * 2654435761u >> 8));
  }
  w.complete = true;
  bar.received_audio_property_changed(dj::AUDIO_LENGTH, 1, QVariant::fromValue(w));
  for (auto _ : state) benchmark::DoNotOptimize(bar.draw_waveform());
}
BENCHMARK(drawWaveform60k)->Unit(benchmark::kMillisecond);

// The main window as the program's relays actions and state.
struct Stage {
  // Actions run from the hub to the engine and properties run back. The connections use Qt's
  // automatic type, so a signal emitted on another thread is queued and reaches the views only
  // while the GUI thread processes events.
  explicit Stage(BassControl* engine) {
    hub.setObjectName(QStringLiteral("resizable_skin"));
    auto* stage = new QWidget(&hub);
    hub.setCentralWidget(stage);
    QObject::connect(&hub, &dj::view::view_hub::send_ui_action, engine,
                     &BassControl::received_ui_action);
    QObject::connect(engine, &BassControl::send_audio_property_changed, &hub,
                     &dj::view::view_hub::received_audio_property_changed);
    for (int d = 1; d <= 2; ++d) {
      const int y = (d - 1) * 200;
      // One arm of each choice is cast to QWidget* because the two deck classes are different
      // types and the conditional needs a common one.
      QWidget* w[] = {
          d == 1 ? static_cast<QWidget*>(new dj::view::deck1_dropzone(stage))
                 : new dj::view::deck2_dropzone(stage),
          d == 1 ? static_cast<QWidget*>(new dj::view::textzone_song_title_deck1(stage))
                 : new dj::view::textzone_song_title_deck2(stage),
          d == 1 ? static_cast<QWidget*>(new dj::view::textzone_song_author_deck1(stage))
                 : new dj::view::textzone_song_author_deck2(stage),
          d == 1 ? static_cast<QWidget*>(new dj::view::textzone_bpm_deck1(stage))
                 : new dj::view::textzone_bpm_deck2(stage),
          d == 1 ? static_cast<QWidget*>(new dj::view::textzone_elapsed_deck1(stage))
                 : new dj::view::textzone_elapsed_deck2(stage),
          d == 1 ? static_cast<QWidget*>(new dj::view::textzone_remaining_time_deck1(stage))
                 : new dj::view::textzone_remaining_time_deck2(stage),
          d == 1 ? static_cast<QWidget*>(new dj::view::res_rhythm_view_deck1(stage))
                 : new dj::view::res_rhythm_view_deck2(stage),
          d == 1 ? static_cast<QWidget*>(new dj::view::deck1_linear_songpos(stage))
                 : new dj::view::deck2_linear_songpos(stage),
          d == 1 ? static_cast<QWidget*>(new dj::view::deck1_circular_songpos(stage))
                 : new dj::view::deck2_circular_songpos(stage),
      };
      // Matched to w by index, so both lists must keep the same order and the loop's 9 must equal
      // their length. The drop zone is created first and spans the deck's area, so the later
      // siblings lie on top of it.
      const QRect places[] = {
          {0, y, 790, 200},       {200, y + 8, 337, 28},  {200, y + 38, 282, 17},
          {560, y + 8, 74, 34},   {640, y + 8, 64, 25},   {710, y + 8, 64, 25},
          {200, y + 84, 487, 80}, {200, y + 64, 487, 14}, {8, y + 8, 174, 174}};
      for (int i = 0; i < 9; ++i) w[i]->setGeometry(places[i]);
      // An unchecked cast that relies on index 7 being the linear bar. The pointer is borrowed;
      // the widget belongs to the hub's tree.
      bars[d - 1] = static_cast<dj::view::songpos_view*>(w[7]);
    }
    hub.resize(800, 400);
    hub.show();
  }
  // Sends the path by the same route as a user's action; deck counts from 1. Callers learn the
  // outcome by pumping events and watching the bars.
  void load(int deck, const QString& path) {
    dj::control_value v;
    v.kind = dj::CV_string;
    v.text = path;
    hub.receive_action(dj::UI_load, deck, v);
  }
  dj::view::view_hub hub;
  dj::view::songpos_view* bars[2] = {};
};

// Deck 2 plays a 1-minute track; deck 1 loads and scans a 10-minute one,
// three times (each load a new scan).
void loadWhilePlaying(benchmark::State& state) {
  if (!dj::snd::bindLinkedModules()) {
    state.SkipWithError("no sound layer");
    return;
  }
  QTemporaryDir dir;
  const QString longTrack = dir.filePath(QStringLiteral("long.wav"));
  const QString playing = dir.filePath(QStringLiteral("playing.wav"));
  const auto tone = [](int64_t f, int) { return float(0.5 * std::sin(double(f) * 0.031)); };
  // 600 seconds at 100 windows a second give the 60,000 entries that the wait below looks for.
  dj::test::writeFloatWav(longTrack, dj::test::makeSound(22050, 1, 600 * 22050, tone));
  dj::test::writeFloatWav(playing, dj::test::makeSound(44100, 2, 60 * 44100, tone));

  auto render = std::make_unique<dj::bench::RenderEngine>(true);
  BassControl* engine = render->engine;
  int rate = 0;
  // rate is filled through the reference and stays 0 if getInfo fails, which is why the renderer
  // divides by max(1, rate).
  inEngine(engine, [&] {
    engine->receivePerformRealInit();
    snd_info info{};
    if (dj::snd::core().getInfo(&info)) rate = int(info.freq);
  });

  // The first load's stall (every glyph of the new texts drawn for the
  // first time) and the worst of the loads after it.
  double firstStall = 0, firstBusy = 0, stall = 0, busy = 0, scanSeconds = 0;
  int round = 0;
  {
    // The inner scope destroys the views and their connections while the engine still exists.
    Stage stage(engine);
    stage.load(2, playing);
    QDeadlineTimer ready(30000);
    // The length arrives through the event loop, so waiting means processing events; the wait
    // gives up after 30 seconds.
    while (stage.bars[1]->track_length() <= 0 && !ready.hasExpired())
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    dj::control_value play;
    play.pressed = true;
    stage.hub.receive_action(dj::UI_play_pause, 2, play);

    // The null device at real-time pace, 256 frames a step.
    std::atomic<bool> stop{false};
    std::thread renderer([&] {
      std::vector<float> block(256 * 2);
      // At 44,100 Hz a step lasts 256 / 44100 seconds, about 5.8 ms.
      const auto step = std::chrono::duration<double>(256.0 / std::max(1, rate));
      auto next = std::chrono::steady_clock::now();
      while (!stop.load()) {
        inEngine(engine, [&] {
          while (!decksSettled(engine)) QThread::usleep(100);
          dj::snd::core().nullDeviceRender(block.data(), 256);
        });
        // The deadline advances from the previous deadline, not from the current time, so a late
        // step is followed by a shorter sleep and the average pace holds.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
        std::this_thread::sleep_until(next);
      }
    });
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);

    for (auto _ : state) {
      // Started before the load is sent, so a stall inside the sending itself is counted too.
      GuiStallProbe probe;
      const auto start = std::chrono::steady_clock::now();
      stage.load(1, longTrack);
      QDeadlineTimer deadline(120000);
      while ((stage.bars[0]->entries_ready() < 60000 || !stage.bars[0]->analysis_running()) &&
             !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
      // A little more, for what the scan's end sets off.
      QDeadlineTimer tail(500);
      while (!tail.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 5);
      probe.stop();
      // Of the three rounds, round 0 fills the first pair of figures and rounds 1 and 2 compete
      // for the maximum.
      if (round++ == 0) {
        firstStall = probe.longestGapMs();
        firstBusy = probe.longestBusyMs();
      } else {
        stall = std::max(stall, probe.longestGapMs());
        busy = std::max(busy, probe.longestBusyMs());
      }
      // Includes the 500 ms tail, and each round overwrites the one before, so the counter reports
      // the third load.
      scanSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The thread uses locals of this scope by reference and must be joined before they go;
    // destroying a joinable std::thread would end the program.
    stop = true;
    renderer.join();
  }
  state.counters["first_stall_ms"] = firstStall;
  state.counters["first_stall_busy_ms"] = firstBusy;
  state.counters["stall_ms"] = stall;
  state.counters["stall_busy_ms"] = busy;
  state.counters["load_and_scan_s"] = scanSeconds;
  // The engine goes before the sound modules it renders through are unbound.
  render.reset();
  dj::snd::unbindModules();
}
BENCHMARK(loadWhilePlaying)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
