// A deck's views on the real engine: real decks on the null device, a main
// window relaying actions and state as the program's does, and deck 1's
// drop zone, song information, clocks, scrolling waveform, bar and ring in
// a real X window. A generated file is dropped, scanned and played; the
// decks' pitch labels follow a sync.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDropEvent>
#include <QFileInfo>
#include <QHash>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include "audio/deck/basscircularbuffer.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/basscontrol.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "skin/controls/catalogue/dropzones.h"
#include "skin/controls/catalogue/rhythmviews.h"
#include "skin/controls/catalogue/songposviews.h"
#include "skin/controls/catalogue/textzones.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/qtprinters.h"
#include "tests/support/screenshot.h"
#include "tests/support/skintest.h"
#include "tools/render/renderdevices.h"
#include "tools/render/renderlibrary.h"

namespace {

using namespace dj;
using audio::BassControl;

template <class F>
void inEngine(BassControl* engine, F&& f) {
  QMetaObject::invokeMethod(engine, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

// Whether every loaded deck's decoder has nothing left to do. Engine thread.
bool decksSettled(BassControl* engine) {
  for (int i = 0; i < BassControl::kDeckCount; ++i) {
    auto* deck = dynamic_cast<audio::BassStream*>(engine->deckAt(i));
    audio::BassCircularBuffer* ring = deck ? deck->ring() : nullptr;
    if (ring && !ring->isSettled()) return false;
  }
  return true;
}

// Handles events until done() holds or a minute has gone.
template <class F>
bool waitFor(F&& done) {
  QDeadlineTimer deadline(60000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

QString shown(view::textzone_view* zone) { return zone->format_text(zone->lines()[0].format); }

// 30 s at 44.1 kHz: a loud tone, then from 12 s to 18 s silence.
bool writeTestTone(const QString& path) {
  const test::Sound sound = test::makeSound(44100, 2, 30 * 44100, [](int64_t frame, int) {
    const double t = double(frame) / 44100.0;
    if (t >= 12.0 && t < 18.0) return 0.0f;
    return float(0.8 * std::sin(2 * M_PI * 220.0 * t));
  });
  return test::writeFloatWav(path, sound);
}

// Offers a file to the zone as a drop from a file manager.
void dropFile(QWidget* zone, const QString& path) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  const QPointF at(zone->width() / 2.0, zone->height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(zone, &enter);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(zone, &drop);
}

// A library that knows the tempo of the files it was told about: a regular
// grid from the start of the file, as an analysis finds in a click track.
class TempoLibrary : public tools::RenderLibrary {
 public:
  TempoLibrary() : RenderLibrary({}) {}
  AUDIOTrackInfo getAudioMediaInfo(const QString& path, bool requestAnalysis, int deck,
                                   int analysisKind) override {
    AUDIOTrackInfo info =
        RenderLibrary::getAudioMediaInfo(path, requestAnalysis, deck, analysisKind);
    const double bpm = bpms.value(path);
    if (bpm <= 0.0) return info;
    info.analysed = true;
    info.media.bpm = float(bpm);
    info.bpmResults.bpm = bpm;
    for (double t = 0.0; t < 30.0; t += 60.0 / bpm) {
      info.beatTimes.append(t);
      info.bpmResults.beats.append(AUDIOBeatInfo{t, float(bpm), 0.0f});
    }
    return info;
  }
  QHash<QString, double> bpms;
};

class DeckViewsX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(snd::bindLinkedModules());
    devices = std::make_unique<tools::RenderDevices>();
    BassControl::MonitorSources sources;
    sources.timerTicks = true;
    sources.cpuTimes = [] { return platform::CpuTimes{}; };
    sources.batteryPercent = [] { return 100.0f; };
    BassControl::setMonitorSources(sources);
    BassControl::setDeckFactory(
        [](int number, audio::BassRecordStream* recorder, QObject* parent) -> audio::Deck* {
          return new audio::BassStream(number, recorder, parent);
        });
    engine = BassControl::instance();
    library = std::make_unique<tools::RenderLibrary>(QStringList{});
    engine->setLibraryLink(library.get());
    bool opened = false;
    inEngine(engine, [&] {
      engine->receivePerformRealInit();
      snd_info info{};
      opened = !engine->outputs().empty() && snd::core().getInfo(&info);
      rate = int(info.freq);
    });
    ASSERT_TRUE(opened);
    ASSERT_GT(rate, 0);
  }
  void TearDown() override {
    delete hub;
    BassControl::deleteInstance();
    BassControl::setDeckFactory({});
    BassControl::setMonitorSources({});
    devices.reset();
    snd::unbindModules();
  }

  // Renders seconds of output in 256-frame steps, each once the decoders
  // have caught up, on a thread of its own while the GUI thread runs.
  void render(double seconds) {
    std::atomic<bool> done{false};
    std::thread renderer([&] {
      std::vector<float> block(256 * 2);
      const int64_t total = std::llround(seconds * rate);
      for (int64_t frame = 0; frame < total; frame += 256) {
        inEngine(engine, [&] {
          while (!decksSettled(engine)) QThread::usleep(100);
          snd::core().nullDeviceRender(block.data(), 256);
        });
      }
      done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    renderer.join();
  }

  QTemporaryDir dir;
  std::unique_ptr<tools::RenderDevices> devices;
  std::unique_ptr<tools::RenderLibrary> library;
  BassControl* engine = nullptr;
  test::TestHub* hub = nullptr;
  int rate = 0;
};

TEST_F(DeckViewsX, ADroppedTrackIsShownScannedAndPlayed) {
  hub = new test::TestHub;
  hub->fillBlack();
  auto* stage = new QWidget(hub);
  hub->setCentralWidget(stage);
  QObject::connect(hub, &view::view_hub::send_ui_action, engine, &BassControl::received_ui_action);
  QObject::connect(engine, &BassControl::send_audio_property_changed, hub,
                   &view::view_hub::received_audio_property_changed);
  QObject::connect(engine, &BassControl::send_error, hub, &view::view_hub::received_error);

  auto* zone = new view::deck1_dropzone(stage);
  auto* title = new view::textzone_song_title_deck1(stage);
  auto* artist = new view::textzone_song_author_deck1(stage);
  auto* bpm = new view::textzone_bpm_deck1(stage);
  auto* elapsed = new view::textzone_elapsed_deck1(stage);
  auto* remaining = new view::textzone_remaining_time_deck1(stage);
  auto* waveform = new view::res_rhythm_view_deck1(stage);
  auto* bar = new view::deck1_linear_songpos(stage);
  auto* ring = new view::deck1_circular_songpos(stage);
  title->setGeometry(200, 8, 337, 28);
  artist->setGeometry(200, 38, 282, 17);
  bpm->setGeometry(700, 8, 74, 34);
  elapsed->setGeometry(560, 42, 100, 25);
  remaining->setGeometry(680, 42, 100, 25);
  bar->move(200, 64);
  waveform->setGeometry(200, 84, 487, 80);
  ring->move(8, 8);
  zone->setGeometry(0, 0, 790, 200);
  zone->lower();
  hub->resize(800, 200);
  hub->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(hub));

  const QString path = dir.filePath(QStringLiteral("Test Tone.wav"));
  ASSERT_TRUE(writeTestTone(path));
  dropFile(zone, path);

  EXPECT_TRUE(waitFor([&] { return shown(title) == QStringLiteral("TEST TONE"); }))
      << shown(title).toStdString();
  EXPECT_TRUE(waitFor([&] { return shown(remaining) == QStringLiteral(" 0:00:30"); }))
      << shown(remaining).toStdString();
  EXPECT_DOUBLE_EQ(bar->track_length(), 30.0);

  // The scan: coloured columns over the tone, only the centre line over the
  // silence (12 s to 18 s: columns 195 to 292 of 487).
  ASSERT_TRUE(waitFor([&] { return bar->entries_ready() >= 3000; }));
  const QImage image = bar->waveform_image();
  const int middle = image.height() / 2;
  const auto inkAway = [&](int x) {
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
      if (std::abs(y - middle) > 1 && qAlpha(image.pixel(x, y)) > 0) ++ink;
    }
    return ink;
  };
  for (int x : {20, 100, 180, 320, 400, 470}) EXPECT_GT(inkAway(x), 6) << x;
  for (int x = 205; x < 285; ++x) EXPECT_EQ(inkAway(x), 0) << x;

  const QImage before = waveform->grab().toImage();
  const double from = waveform->position(1);
  control_value play;
  play.pressed = true;
  hub->receive_action(UI_play_pause, 1, play);
  render(2.0);
  EXPECT_TRUE(waitFor([&] { return shown(elapsed) == QStringLiteral(" 0:00:02"); }))
      << shown(elapsed).toStdString();
  EXPECT_TRUE(waitFor([&] { return waveform->position(1) > from + 1.5; }));
  EXPECT_NE(waveform->grab().toImage(), before);
  // The song position's bar and ring follow on their own next frame.
  EXPECT_TRUE(waitFor([&] { return bar->marker_x() > 487 * 1.5 / 30; })) << bar->marker_x();
  EXPECT_TRUE(waitFor([&] { return ring->last_step() >= 6; })) << ring->last_step();

  QCoreApplication::processEvents();
  EXPECT_FALSE(test::saveScreenshot(QStringLiteral("skin-deck1"), *hub).isEmpty());
  (void)artist;
  (void)bpm;
}

// Deck A holds a track of 135 BPM, deck B one of 140. After a sync the
// pitch label of the deck it moved reads the tempo the deck now plays at,
// whichever deck is synced, playing or stopped, and with the sync pressed
// while the deck's track is still loading. The window draws after each
// message of the engine, before the next: a paint can fall between the
// two messages of one tempo change.
TEST_F(DeckViewsX, APitchLabelReadsTheTempoASyncGave) {
  auto tempos = std::make_unique<TempoLibrary>();
  const QString a = dir.filePath(QStringLiteral("A.wav"));
  const QString b = dir.filePath(QStringLiteral("B.wav"));
  ASSERT_TRUE(writeTestTone(a));
  ASSERT_TRUE(writeTestTone(b));
  tempos->bpms = {{a, 135.0}, {b, 140.0}};
  engine->setLibraryLink(tempos.get());
  library = std::move(tempos);

  hub = new test::TestHub;
  hub->fillBlack();
  auto* stage = new QWidget(hub);
  hub->setCentralWidget(stage);
  QObject::connect(hub, &view::view_hub::send_ui_action, engine, &BassControl::received_ui_action);
  view::textzone_view* labels[] = {new view::textzone_pitch_percent_deck1(stage),
                                   new view::textzone_pitch_percent_deck2(stage)};
  labels[0]->setGeometry(10, 10, 94, 28);
  labels[1]->setGeometry(120, 10, 94, 28);
  // The window draws what its views asked for before the next message is
  // handed on, as it does when the next one has not yet come.
  QObject::connect(engine, &BassControl::send_audio_property_changed, hub,
                   [hub = hub](AUDIOEnum property, int channel, QVariant value) {
                     hub->received_audio_property_changed(property, channel, value);
                     QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
                   });
  hub->resize(230, 50);
  hub->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(hub));

  const auto send = [&](UIActionEnum action, int deck, const QString& path = QString()) {
    control_value value;
    value.pressed = true;
    value.text = path;
    hub->receive_action(action, deck, value);
  };
  // Both decks loaded and every message of the engine drawn.
  const auto settle = [&] {
    return waitFor([&] {
      bool done = false;
      inEngine(engine, [&] {
        done = !engine->loadsPending() && engine->deckAt(0)->isLoaded() &&
               engine->deckAt(1)->isLoaded();
      });
      QCoreApplication::processEvents();
      return done;
    });
  };
  const auto loadBoth = [&] {
    send(UI_pause, 1);
    send(UI_pause, 2);
    send(UI_load, 1, a);
    send(UI_load, 2, b);
  };

  struct Case {
    const char* name;
    std::function<void()> steps;
    const char* deckA;
    const char* deckB;
  };
  const Case cases[] = {
      {"deck B to deck A, both stopped", [&] { send(UI_sync, 2); }, "0.0%", "-3.6%"},
      {"deck B to deck A, both playing",
       [&] {
         send(UI_play, 1);
         send(UI_play, 2);
         send(UI_sync, 2);
       },
       "0.0%", "-3.6%"},
      {"deck B to deck A, then played",
       [&] {
         send(UI_sync, 2);
         send(UI_play, 2);
       },
       "0.0%", "-3.6%"},
      {"deck A to deck B, deck A playing",
       [&] {
         send(UI_play, 1);
         send(UI_sync, 1);
       },
       "+3.7%", "0.0%"},
      {"deck B to deck A, pressed while deck B loads",
       [&] {
         send(UI_load, 2, b);
         send(UI_sync, 2);
       },
       "0.0%", "-3.6%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadBoth();
    ASSERT_TRUE(settle());
    ASSERT_EQ(labels[0]->drawn_text(), QStringLiteral("0.0%"));
    ASSERT_EQ(labels[1]->drawn_text(), QStringLiteral("0.0%"));
    c.steps();
    ASSERT_TRUE(settle());
    EXPECT_EQ(labels[0]->drawn_text(), QString::fromLatin1(c.deckA));
    EXPECT_EQ(labels[1]->drawn_text(), QString::fromLatin1(c.deckB));
  }
  EXPECT_FALSE(test::saveScreenshot(QStringLiteral("skin-pitch-labels-synced"), *hub).isEmpty());
}

}  // namespace
