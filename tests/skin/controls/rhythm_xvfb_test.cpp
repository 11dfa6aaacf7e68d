// Both decks' scrolling waveforms with their beat-phase strips in a real X
// window: the bars on screen are the heights the column function gives.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <cmath>

#include "app/appsettings.h"
#include "audio/engine/basscontrol.h"
#include "skin/controls/catalogue/cbgs.h"
#include "skin/controls/catalogue/rhythmviews.h"
#include "skin/controls/rhythmcolumns.h"
#include "tests/audio/engine/fakedeck.h"
#include "tests/support/screenshot.h"
#include "tests/support/skintest.h"

using namespace dj;

namespace {

// Reads the pixels back from the X screen rather than rendering the widget again as QWidget::grab
// would, so the result is what the window really shows. The widget's origin is mapped to window
// coordinates because the whole window is what gets grabbed.
QImage onScreen(QWidget* widget) {
  const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
  return widget->screen()
      ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
      .toImage();
}

// A five-minute track: phrases of kicks over a bed, coloured from red (low)
// through green to blue (high) as the analysis colours them.
AUDIOLength track(double seed) {
  // 30000 entries at 100 a second make 300 s.
  const int count = 30000;
  AUDIOLength w = AUDIOLength::withWindows(count);
  w.length = count / 100.0;
  for (int i = 0; i < count; ++i) {
    const double beat = std::fmod(i / 100.0 + seed, 60.0 / 124.0) / (60.0 / 124.0);
    // The sum stays between about 0.05 and 0.95, so each entry has a visible bar and none is cut
    // off at full height.
    const double peak = 0.25 + 0.2 * std::sin(i * 0.013 + seed) + 0.5 * std::exp(-beat * 6.0);
    w.storePeak(i, float(std::clamp(peak, 0.0, 1.0)));
    const int low = int(255 * std::exp(-beat * 4.0));
    const int mid = int(120 + 100 * std::sin(i * 0.002 + seed));
    // Blue is fixed at 0xC0, so no entry is black. Even quartered outside a loop it is 0x30, which
    // lets the pixel scans below tell a bar from the black background.
    w.storeColour(
        i, 0xFF000000u | std::uint32_t(std::max(low, 40)) << 16 | std::uint32_t(mid) << 8 | 0xC0u);
  }
  return w;
}

AUDIOBPMResults grid(double first) {
  AUDIOBPMResults g;
  g.bpm = 124;
  g.timeSignature = 4;
  g.trackerValue = 0;
  // 620 beats of 60 / 124 s cover exactly the 300 s of the track.
  for (int i = 0; i < 620; ++i) g.beats.push_back({first + i * 60.0 / 124.0, 124.0f, 0.0f});
  return g;
}

class RhythmUnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    app_settings::update([](published_settings& s) { s.smooth_animation = false; });
    audio::BassControl::MonitorSources sources;
    sources.timerTicks = false;
    audio::BassControl::setMonitorSources(sources);
    // The factory must be in place before instance() is called, so that the engine is built with
    // fake decks. Deck numbers start at 1, the array at 0.
    audio::BassControl::setDeckFactory(
        [this](int n, audio::BassRecordStream*, QObject* parent) -> audio::Deck* {
          auto* deck = new audio::FakeDeck(n, parent);
          decks[std::size_t(n - 1)] = deck;
          return deck;
        });
    audio::BassControl::instance();
  }
  void TearDown() override {
    // The views are children of the hub and listen to the engine, so they go first. Clearing the
    // factory afterwards drops the lambda that holds this fixture's address.
    delete hub;
    audio::BassControl::deleteInstance();
    audio::BassControl::setDeckFactory({});
    audio::BassControl::setMonitorSources({});
  }

  std::array<audio::FakeDeck*, 2> decks{};
  test::TestHub* hub = nullptr;
};

// The expected columns are computed from the same position, rate, loop and grid that the view is
// given, then compared with the bars found by scanning the grabbed pixels.
TEST_F(RhythmUnderX, BothWaveformsShowTheirColumnsAndArrows) {
  hub = new test::TestHub;
  QPalette dark = hub->palette();
  dark.setColor(QPalette::Window, QColor(20, 20, 24));
  hub->setPalette(dark);
  hub->setAutoFillBackground(true);
  hub->resize(640, 220);
  const int width = 600, height = 80;
  auto* deck1 = new view::res_rhythm_view_deck1(hub);
  auto* deck2 = new view::res_rhythm_view_deck2(hub);
  deck1->setGeometry(20, 10, width, height);
  deck2->setGeometry(20, 120, width, height);
  view::rhythm::cbg* strips[4] = {
      new view::rhythm::cbg_deck1_A(hub), new view::rhythm::cbg_deck1_B(hub),
      new view::rhythm::cbg_deck2_A(hub), new view::rhythm::cbg_deck2_B(hub)};
  strips[0]->setGeometry(20, 91, width, 6);
  strips[1]->setGeometry(20, 97, width, 6);
  strips[2]->setGeometry(20, 201, width, 6);
  strips[3]->setGeometry(20, 207, width, 6);
  // The outer index is the view's deck less one. Within a pair the first strip follows deck 1 and
  // the second deck 2, whichever view feeds them.
  deck1->beat_arrows[0] = {strips[0], strips[1]};
  deck2->beat_arrows[1] = {strips[2], strips[3]};

  const AUDIOLength tracks[2] = {track(0.0), track(1.7)};
  // Each grid on its track's kicks.
  const double period = 60.0 / 124.0;
  // With seed 1.7 a kick falls where t + 1.7 is a multiple of the period: 1.7 mod 0.4839 is
  // 0.2484, so the first is at about 0.2355 s.
  const AUDIOBPMResults grids[2] = {grid(0.0), grid(period - std::fmod(1.7, period))};
  // Deck 1 shows 57 s to 63 s in 600 columns, so the loop spans about columns 400 to 593 and both
  // dimmed and undimmed bars are on screen.
  const AUDIOLoop loop{61.0, 60.0 / 124.0 * 4, 4};
  for (int d = 1; d <= 2; ++d) {
    hub->feedValue(AUDIO_LENGTH, d, tracks[d - 1]);
    hub->feedValue(AUDIO_BPM_RESULTS, d, grids[d - 1]);
    hub->feed(AUDIO_PLAYING, d, true);
  }
  hub->feedValue(AUDIO_LOOP, 1, loop);
  hub->feed(AUDIO_TEMPO_RATE, 2, 1.03);
  AudioCue cue;
  cue.index = 1;
  cue.time = 59.2;
  cue.name = QStringLiteral("Drop");
  hub->feedValue(AUDIO_CUE_SET, 1, cue);
  decks[0]->position = 60.0;
  decks[1]->position = 45.3;
  hub->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(hub));
  deck1->received_anim_position_changed();
  deck2->received_anim_position_changed();
  ASSERT_FALSE(strips[0]->beatPositions().isEmpty());

  struct Shown {
    view::rhythm_view* view;
    int deck;
    double rate;
    AUDIOLoop loop;
  } shown[] = {{deck1, 1, 1.0, loop}, {deck2, 2, 1.03, AUDIOLoop{}}};
  // Bars are mirrored about the middle row, so the column function is asked for half the height.
  const int half = height / 2;
  for (const Shown& s : shown) {
    std::vector<view::RhythmColumn> expected(static_cast<std::size_t>(width));
    const auto scale =
        view::RhythmScale::at(decks[std::size_t(s.deck - 1)]->position, s.rate, 1.0, width);
    ASSERT_TRUE(
        view::RhythmColumns(tracks[s.deck - 1], scale, half, s.loop, &grids[s.deck - 1], expected));
    QImage shot;
    // Painting reaches the screen some time later, so each try grabs again. The row above the
    // middle belongs to a bar in any column, since a bar is at least one row high.
    QTRY_VERIFY((shot = onScreen(s.view), qAlpha(shot.pixel(0, half - 1)) == 255 &&
                                              shot.pixel(0, half - 1) != qRgb(0, 0, 0)));
    int checked = 0;
    for (int x = 0; x < width; ++x) {
      if (std::abs(x - width / 2) <= 5) continue;         // the play marker
      // The cue at 59.2 s is 0.8 s before the play position, hence at column 300 - 80 = 220.
      if (s.deck == 1 && x >= 210 && x <= 280) continue;  // the cue and its label
      int top = half;
      for (int y = 0; y < half; ++y) {
        if (shot.pixel(x, y) != qRgb(0, 0, 0)) {
          top = y;
          break;
        }
      }
      // For example, a top of 10 in a height of 80 gives 69: rows 10 to 39 above and 40 to 69
      // below.
      const int bottom = height - 1 - top;  // mirrored: the lower half's extent
      int lowerEnd = half;
      for (int y = height - 1; y >= half; --y) {
        if (shot.pixel(x, y) != qRgb(0, 0, 0)) {
          lowerEnd = y;
          break;
        }
      }
      EXPECT_NEAR(top, expected[std::size_t(x)].top, 1) << "deck " << s.deck << " column " << x;
      EXPECT_NEAR(lowerEnd, bottom, 1) << "deck " << s.deck << " column " << x;
      ++checked;
    }
    // Keeps the skipped ranges from hollowing out the test: deck 1 leaves 600 - 11 - 71 = 518
    // columns, above the 480 required.
    EXPECT_GT(checked, width * 8 / 10);

    // The view's own deck's arrows point at its beat lines.
    const view::rhythm::cbg* own = strips[s.deck == 1 ? 0 : 3];
    ASSERT_FALSE(own->beatPositions().isEmpty());
    for (double at : own->beatPositions()) {
      bool line = false;
      // Arrow positions are fractional and lines sit on whole columns, so a neighbour on either
      // side counts. The bounds check covers arrows at the edges, where int(at) - 1 can be -1.
      for (int x = int(at) - 1; x <= int(at) + 1; ++x) {
        if (x >= 0 && x < width) line |= expected[std::size_t(x)].colour == view::kRhythmBeatColour;
      }
      EXPECT_TRUE(line) << "deck " << s.deck << " arrow at " << at;
    }
  }

  const QImage window = hub->screen()->grabWindow(hub->winId()).toImage();
  EXPECT_FALSE(test::saveScreenshot(QStringLiteral("skin_rhythm_waveforms"), window).isEmpty());
}

}  // namespace
