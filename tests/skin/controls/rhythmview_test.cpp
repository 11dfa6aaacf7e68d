// The scrolling waveform: its state, the zoom, the strips it feeds, the
// repaint throttle, the end-of-track alert, scratching and its position
// source, on fake decks whose positions the test sets.
#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "app/appsettings.h"
#include "app/enginetimer.h"
#include "audio/engine/basscontrol.h"
#include "skin/controls/animationloopthread.h"
#include "skin/controls/catalogue/rhythmviews.h"
#include "skin/controls/cbg.h"
#include "skin/controls/rhythmview.h"
#include "tests/audio/engine/fakedeck.h"
#include "tests/support/skintest.h"

namespace {

using namespace dj;
using dj::view::rhythm_view;

// The second field is the deck, with 0 for both decks at once. The fifth chooses the colouring,
// and "no_color" gives colour mode 1.
constexpr const char* kDeck1 =
    "misc/d2_track_rhythm;1;MS Shell Dlg 2,8.25,-1,5,50,0,0,0,0,0;#FF0000;color;;;";

// How many signal-slot connections a sender has for a signal.
struct Receivers : QObject {
  // QObject::receivers is protected, so the member pointer is taken through a derived class and
  // then applied to the sender. The leading "2" is the code the SIGNAL macro puts before a
  // signature, which receivers expects.
  template <class Signal>
  static int of(const QObject* sender, Signal signal) {
    const QByteArray name = "2" + QMetaMethod::fromSignal(signal).methodSignature();
    return (sender->*(&Receivers::receivers))(name.constData());
  }
};

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // False lets the event go on to the widget, so counting does not stop the painting.
    return false;
  }
};

// A five-second track: a ramp of peaks 0 .. 1 and three colours in turn.
AUDIOLength ramp(int count = 500) {
  AUDIOLength w = AUDIOLength::withWindows(count);
  w.length = count / 100.0;
  const std::uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
  for (int i = 0; i < count; ++i) {
    // Dividing by count - 1 makes the last peak exactly 1.
    w.storePeak(i, float(i) / float(count - 1));
    w.storeColour(i, colours[i % 3]);
  }
  return w;
}

AUDIOBPMResults grid120(int beats = 40) {
  AUDIOBPMResults grid;
  grid.bpm = 120;
  for (int i = 0; i < beats; ++i) grid.beats.push_back({0.5 * i, 120.0f, 0.0f});
  return grid;
}

// Each case gets a fresh engine with two fake decks and no timer ticks, so positions change only
// when the case sets them and tells the view, unless it switches smooth animation on.
class RhythmViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A view built by an earlier case may have made an engine whose decks
    // are not this fixture's.
    audio::BassControl::deleteInstance();
    // Settings outlive a case and some cases change them, so the ones the views depend on are set
    // again here. The 30 s alert is the figure the end-of-track test counts from.
    app_settings::update([](published_settings& s) {
      s.smooth_animation = false;
      s.learn_mode = false;
      s.general_options.songEndAlert = 30;
    });
    audio::BassControl::MonitorSources sources;
    sources.timerTicks = false;
    audio::BassControl::setMonitorSources(sources);
    audio::BassControl::setDeckFactory(
        [this](int n, audio::BassRecordStream*, QObject* parent) -> audio::Deck* {
          auto* deck = new audio::FakeDeck(n, parent);
          decks[std::size_t(n - 1)] = deck;
          return deck;
        });
    engine = audio::BassControl::instance();
  }
  void TearDown() override {
    // The hub takes its views with it while the engine they are connected to still exists. The
    // factory is cleared because its lambda holds this fixture.
    delete hub;
    audio::BassControl::deleteInstance();
    audio::BassControl::setDeckFactory({});
    audio::BassControl::setMonitorSources({});
  }

  // A shown view 200 x 40 in a test main window.
  rhythm_view* makeView(const char* definition = kDeck1) {
    // The hub is made with the first view and shared by later ones, so a case has to call makeView
    // before it feeds anything through the hub.
    if (!hub) {
      hub = new test::TestHub;
      hub->resize(400, 200);
      hub->show();
    }
    auto* view = new rhythm_view(hub, QString::fromLatin1(definition));
    // 200 columns show 2 s of track at rate and zoom 1, with the play position at column 100.
    view->setGeometry(0, 0, 200, 40);
    view->show();
    // Handles the events from showing the view now, so that they don't mix with what the case goes
    // on to measure.
    QCoreApplication::processEvents();
    return view;
  }

  void setPosition(int deck, double seconds) { decks[std::size_t(deck - 1)]->position = seconds; }

  audio::BassControl* engine = nullptr;
  std::array<audio::FakeDeck*, 2> decks{};
  test::TestHub* hub = nullptr;
};

// A set value is taken as a fraction of 32766. Up to half the zoom is 1, then it rises in a line
// to 10: 24574.5 is 0.75, which gives 1 + 9 * 0.5 = 5.5. Increments and decrements add or subtract
// the fraction and stop at 3 and 0.8. The float casts repeat the single precision of the
// calculation, as the comparison allows almost no difference.
TEST(RhythmZoom, FollowsTheKindTable) {
  const struct {
    double from;
    int kind;
    double value, expected;
  } cases[] = {
      {2.0, CV_set, 16382, 1.0},  // below half: exactly 1
      {2.0, CV_set, 32766, 10.0},
      {1.0, CV_set, 24574.5, 1.0 + 9.0 * (2.0 * (double(float(24574.5 / 32766.0)) - 0.5))},
      {2.99, CV_increment, 500, 3.0},  // stops at 3
      {1.0, CV_increment, 500, 1.0 + double(float(500.0 / 32766.0))},
      {0.81, CV_decrement, 500, double(0.8f)},  // stops at 0.8
      {1.0, CV_decrement, 500, 1.0 - double(float(500.0 / 32766.0))},
      {1.5, CV_auto, 500, 1.5},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(rhythm_view::zoomed(c.from, c.kind, c.value), c.expected)
        << c.kind << " " << c.value;
}

// An action for deck 2, or one that isn't a zoom, must leave the value at 1. Channel 0 means all
// decks, so it counts like the view's own channel and two steps add up.
TEST_F(RhythmViewTest, TakesTheZoomOfItsOwnDeckOrOfAll) {
  rhythm_view* view = makeView();
  control_value plus;
  plus.kind = CV_increment;
  plus.value = 500;
  view->received_private_ui_action(UI_zoom, 2, plus);
  EXPECT_EQ(view->zoom(), 1.0);
  view->received_private_ui_action(UI_play_pause, 1, plus);
  EXPECT_EQ(view->zoom(), 1.0);
  view->received_private_ui_action(UI_zoom, 1, plus);
  view->received_private_ui_action(UI_zoom, 0, plus);
  EXPECT_DOUBLE_EQ(view->zoom(), 1.0 + 2 * double(float(500.0 / 32766.0)));
  // The engine's zoom value reaches the view through the main window.
  hub->feedValue(AUDIO_ZOOM, 1, plus);
  EXPECT_DOUBLE_EQ(view->zoom(), 1.0 + 3 * double(float(500.0 / 32766.0)));
}

TEST_F(RhythmViewTest, TheActiveDeckIsInFrontAndItsStripsShowActive) {
  rhythm_view* view = makeView();
  auto* own =
      new view::rhythm::cbg(hub, QStringLiteral("misc/2d_song_beat_arrow_blue;1;0;#E6E6E6"));
  auto* other =
      new view::rhythm::cbg(hub, QStringLiteral("misc/2d_song_beat_arrow_blue;1;1;#0033CC"));
  own->resize(200, 6);
  other->resize(200, 6);
  view->beat_arrows[0] = {own, other};
  hub->feedValue(AUDIO_BPM_RESULTS, 1, grid120());
  hub->feedValue(AUDIO_BPM_RESULTS, 2, grid120());
  setPosition(1, 2.0);
  setPosition(2, 3.0);

  // Before any deck change deck 1, the active deck, is in front.
  view->received_anim_position_changed();
  // Entries are deck indices from 0, and the deck in front comes last. Making deck 2 active
  // therefore turns {1, 0} into {0, 1}.
  EXPECT_EQ(view->deck_order(), (QVector<int>{1, 0}));
  EXPECT_TRUE(own->isActive());
  EXPECT_FALSE(other->isActive());
  EXPECT_FALSE(own->beatPositions().isEmpty());

  hub->feed(AUDIO_ACTIVE_DECK, 2, 2);
  view->received_anim_position_changed();
  EXPECT_EQ(view->deck_order(), (QVector<int>{0, 1}));
  EXPECT_EQ(view->active_deck(), 2);
  EXPECT_FALSE(own->isActive());
  EXPECT_TRUE(other->isActive());

  // The other deck's own state stays out of a one-deck view.
  AudioCue cue;
  cue.index = 1;
  cue.time = 1.0;
  // A view for one deck drops the other deck's cues but does keep its tempo rate, as the next
  // check shows.
  hub->feedValue(AUDIO_CUE_SET, 2, cue);
  EXPECT_TRUE(view->cues(2).isEmpty());
  hub->feed(AUDIO_TEMPO_RATE, 2, 1.25);
  EXPECT_EQ(view->tempo_rate(2), 1.25);
}

TEST_F(RhythmViewTest, RepaintsOnlyForAChangeAndAtMostOnceIn33Ms) {
  // Time stands still until advanceTo is called, so the throttle can be tested without real
  // waiting.
  common::ManualTimerClock clock;
  rhythm_view* view = makeView();
  PaintCounter counter;
  view->installEventFilter(&counter);
  // Puts the paints from showing the view well outside the 33 ms interval, so they can't hold back
  // the first one counted.
  clock.advanceTo(1.0);

  hub->feed(AUDIO_TEMPO_RATE, 1, 1.0);  // unchanged
  hub->feed(AUDIO_TEMPO_RATE, 1, 0.0);  // not a rate
  hub->feed(AUDIO_TEMPO_RATE, 1, std::nan(""));
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(counter.paints, 0);
  // The paint comes from the event loop, never inside the engine's message
  // (a paint there is a paint and a flush to the screen per message).
  hub->feed(AUDIO_TEMPO_RATE, 1, 1.5);
  EXPECT_EQ(counter.paints, 0);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(counter.paints, 1);

  clock.advanceTo(2.0);
  counter.paints = 0;
  for (int i = 0; i < 50; ++i) {
    // The 50 requests span 49 * 0.6 ms = 29.4 ms, which fits inside one interval. Posted events
    // are sent after each request, so a throttle that let more through would show up as extra
    // paints.
    clock.advanceTo(2.0 + i * 0.0006);
    view->repaint_if_needed();
    QCoreApplication::sendPostedEvents();
  }
  EXPECT_LE(counter.paints, 1);
  const int during = counter.paints;
  // Moving far past the interval lets the postponed request through. Exactly one more paint is
  // expected, however many requests were merged into it.
  clock.advanceTo(2.2);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(counter.paints, during + 1);  // the last request is honoured
}

// The threshold is the alert setting plus the fraction of the track's length, so for 200.37 s the
// alert starts on the whole second 170. At 169.99 s there are 30.38 s left, just too many.
TEST_F(RhythmViewTest, TheAlertBlinksFromTheAlertSecondsBeforeTheEnd) {
  common::ManualTimerClock clock;
  rhythm_view* view = makeView();
  AUDIOLength track = AUDIOLength::withWindows(20037);  // flat: the wash alone is red
  track.length = 200.37;
  hub->feedValue(AUDIO_LENGTH, 1, track);
  hub->feed(AUDIO_PLAYING, 1, true);
  const auto washed = [&] {
    // Grabbing renders the view at once, without waiting for the throttled repaint. The pixel is
    // near the corner, away from the play marker in the middle.
    const QImage image = view->grab().toImage();
    return QColor(image.pixel(5, 5)).red() > 150 && QColor(image.pixel(5, 5)).green() < 120;
  };

  setPosition(1, 169.99);
  view->received_anim_position_changed();
  EXPECT_FALSE(washed());
  EXPECT_FALSE(view->alert_on());

  setPosition(1, 170.0);  // 30.37 s left: 30 s and the track's fraction
  view->received_anim_position_changed();
  EXPECT_TRUE(washed());
  // The wash changes every 0.75 s: on from 0, off from 0.75 and on again from 1.5. The times
  // tested are 10 ms after a change.
  clock.advanceTo(0.76);
  EXPECT_FALSE(view->alert_on());
  EXPECT_FALSE(washed());
  clock.advanceTo(1.51);
  EXPECT_TRUE(view->alert_on());

  // A stopped deck shows no wash.
  hub->feed(AUDIO_PAUSED, 1, 1);
  EXPECT_FALSE(washed());
}

TEST_F(RhythmViewTest, ADragScratchesItsDeckAndALearnPressIsReported) {
  rhythm_view* view = makeView();
  hub->feed(AUDIO_TEMPO_RATE, 1, 1.25);
  // A move carries no button of its own, only the set of buttons held, as Qt delivers it. On
  // release the held set is already empty.
  const auto send = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(x, 10), view->mapToGlobal(QPointF(x, 10)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
  };
  // The press and the release each send a set of 0, told apart by the pressed flag, and each move
  // between them sends one step. Going from 100 to 90 drags the track forward and gives an
  // increment, and going back to 95 gives a decrement.
  send(QEvent::MouseButtonPress, 100, Qt::LeftButton);
  send(QEvent::MouseMove, 90, Qt::LeftButton);
  send(QEvent::MouseMove, 95, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, 95, Qt::NoButton);

  // A step grows with the pixels moved and with the deck's tempo rate: 10 pixels at 1.25 give
  // about 2249.86. The amount sent is positive in both directions, as the kind already tells which
  // way it goes.
  const float step = float(10.0 * 1.0 * 1.25 * 22.5 * 7.99951171875);
  const struct {
    int kind;
    double value;
    bool pressed;
  } expected[] = {{CV_set, 0, true},
                  {CV_increment, step, true},
                  {CV_decrement, double(float(-5.0 * 1.25 * 22.5 * 7.99951171875)) * -1, true},
                  {CV_set, 0, false}};
  ASSERT_EQ(hub->actions.size(), 4);
  for (int i = 0; i < 4; ++i) {
    const test::SentAction& a = hub->actions[i];
    EXPECT_EQ(a.action, UI_scratch);
    EXPECT_EQ(a.channel, 1);
    EXPECT_EQ(a.value.kind, expected[i].kind) << i;
    EXPECT_DOUBLE_EQ(a.value.value, expected[i].value) << i;
    EXPECT_EQ(a.value.pressed, expected[i].pressed) << i;
    EXPECT_EQ(a.value.payload, QVariant(true));
  }

  // In learn mode a press must only announce which control was touched. The mode goes off again
  // straight after the press, and the action count still being 4 shows that no scratch began.
  app_settings::update([](published_settings& s) { s.learn_mode = true; });
  QSignalSpy learned(&app_settings::instance(), &app_settings::control_learned);
  send(QEvent::MouseButtonPress, 100, Qt::LeftButton);
  app_settings::update([](published_settings& s) { s.learn_mode = false; });
  ASSERT_EQ(learned.size(), 1);
  EXPECT_EQ(learned[0][0].value<UIActionEnum>(), UI_scratch);
  EXPECT_EQ(learned[0][2].value<control_value>().kind, CV_auto);
  EXPECT_EQ(hub->actions.size(), 4);  // reported, not performed
}

TEST_F(RhythmViewTest, DrawsTheCuesInsideTheViewOnly) {
  rhythm_view* view = makeView();
  hub->feedValue(AUDIO_LENGTH, 1, ramp());
  // All of the 5 s track lies within the 30 s alert, so a playing deck would be washed red and the
  // pictures could differ for that reason alone.
  hub->feed(AUDIO_PAUSED, 1, 1);
  setPosition(1, 1.0);  // the left edge is track time 0, the right edge 2 s
  view->received_anim_position_changed();
  // Taken before a cue exists, as the reference each later picture is compared with.
  const QImage bare = view->grab().toImage();
  const struct {
    double time;
    int from, to;  // the columns the marker would cover
    bool drawn;
  } cases[] = {
      {0.00001, 0, 8, true},  // column 0
      {1.9999, 190, 199, true},
      {2.0, 190, 199, false},  // column W
  };
  for (const auto& c : cases) {
    AudioCue cue;
    // The same index is used each time, so a cue replaces the one before and no earlier marker is
    // left in the picture.
    cue.index = 1;
    cue.time = c.time;
    cue.name = QStringLiteral("A");
    hub->feedValue(AUDIO_CUE_SET, 1, cue);
    const QImage image = view->grab().toImage();
    bool differs = false;
    for (int x = c.from; x <= c.to; ++x) {
      for (int y = 0; y < image.height(); ++y) differs |= image.pixel(x, y) != bare.pixel(x, y);
    }
    EXPECT_EQ(differs, c.drawn) << c.time;
  }
  ASSERT_EQ(view->cues(1).size(), 1);  // one cue index, replaced
  hub->feed(AUDIO_CUE_REMOVED, 1, 1);
  EXPECT_TRUE(view->cues(1).isEmpty());
}

TEST_F(RhythmViewTest, TheMarkerStaysAtTheMiddleAfterAnUnload) {
  rhythm_view* view = makeView();
  hub->feedValue(AUDIO_LENGTH, 1, ramp());
  hub->feed(AUDIO_PAUSED, 1, 1);  // no end-of-track wash
  setPosition(1, 2.0);
  view->received_anim_position_changed();
  // The indicator, 7 wide, at W / 2 - 3.5, from row 1.
  const QImage image = view->grab().toImage();
  // The marker covers 96.5 to 103.5, so column 100 is inside it and column 90 is plain background.
  EXPECT_GT(qGray(image.pixel(100, 2)), 100);
  EXPECT_LT(qGray(image.pixel(90, 2)), 20);
  hub->feed(AUDIO_UNLOADED, 1, 1);
  const QImage after = view->grab().toImage();
  EXPECT_GT(qGray(after.pixel(100, 2)), 100);
  EXPECT_LT(qGray(after.pixel(100, 38)), 20);  // no waveform under it
}

TEST_F(RhythmViewTest, SmoothAnimationSwitchedOnAndOffKeepsOneConnectionPerView) {
  rhythm_view* a = makeView();
  rhythm_view* b = makeView("misc/d2_track_rhythm;2;;#FF0000;color;;;");
  (void)a;
  (void)b;
  const auto positions = &audio::BassControl::send_audio_position_changed;
  // Both views are connected at this point, since smooth animation is off. Taking 2 away leaves
  // the connections that belong to others, which must stay the same through all the switching.
  const int others = Receivers::of(engine, positions) - 2;
  EXPECT_GE(others, 0);
  // With smooth animation on, the views listen to the shared clock and not to the engine, and with
  // it off the other way round. Repeating the switch makes a connection that was left behind or
  // made twice add up and show.
  for (int i = 0; i < 10; ++i) {
    for (bool on : {true, false}) {
      app_settings::update([on](published_settings& s) { s.smooth_animation = on; });
      emit app_settings::instance().settings_changed(Settings_General);
      view::animation_loop_thread* clock = rhythm_view::animation_clock();
      ASSERT_EQ(clock != nullptr, on);
      if (on) {
        EXPECT_EQ(Receivers::of(clock, &view::animation_loop_thread::update), 2);
      }
      EXPECT_EQ(Receivers::of(engine, positions), others + (on ? 0 : 2));
    }
  }
}

TEST_F(RhythmViewTest, TheClockDrivesTheViewsAndEndsWithTheLast) {
  // Set before the view is made, so that it starts on the clock without a change of settings.
  app_settings::update([](published_settings& s) {
    s.smooth_animation = true;
    s.target_fps = 200.0f;
  });
  rhythm_view* view = makeView();
  hub->feedValue(AUDIO_LENGTH, 1, ramp());
  setPosition(1, 3.0);
  ASSERT_NE(rhythm_view::animation_clock(), nullptr);
  // Nothing here tells the view about the new position. The wait runs the event loop until the
  // clock's ticks have brought it in, and 10 s is only the upper limit.
  QTRY_COMPARE_WITH_TIMEOUT(view->position(1), 3.0, 10000);
  // Deleting the view takes it out of the hub's children, so TearDown does not delete it again.
  delete view;
  EXPECT_EQ(rhythm_view::animation_clock(), nullptr);
  // SetUp resets smooth_animation but not target_fps, so this case has to set the rate itself.
  app_settings::update([](published_settings& s) { s.target_fps = 60.0f; });
}

TEST_F(RhythmViewTest, PeakModeDrawsTheElementPictures) {
  // Deck 0 puts both decks in one view, which is needed to see how their bars overlap.
  rhythm_view* view = makeView("misc/d2_track_rhythm;0;;#FF0000;no_color;;;");
  ASSERT_EQ(view->colour_mode(), 1);
  QImage red(20, 10, QImage::Format_ARGB32_Premultiplied);
  red.fill(Qt::red);
  // Of the three elements the first has a picture, the second has nothing and the third has only a
  // colour, so the last is drawn as plain green.
  view->set_peak_elements(1, {red, QImage(), QImage()}, {QColor(), QColor(), QColor(Qt::green)});
  view->set_peak_elements(2, {red, QImage(), QImage()}, {QColor(), QColor(), QColor(Qt::green)});
  view->app_settings_changed(Settings_Skin);

  // Deck 1: half-high bars; deck 2: full-height bars. Both shown.
  AUDIOLength half = ramp(), full = ramp();
  for (int i = 0; i < half.count; ++i) {
    half.storePeak(i, 0.5f);
    full.storePeak(i, 1.0f);
  }
  hub->feedValue(AUDIO_LENGTH, 1, half);
  hub->feedValue(AUDIO_LENGTH, 2, full);
  // Equal positions put the same entry of both tracks on each column, so only the heights differ:
  // deck 1's bars fill the lower 20 of 40 rows and deck 2's all of them. Row 38 is thus in both
  // and row 5 in deck 2's alone.
  setPosition(1, 2.0);
  setPosition(2, 2.0);
  view->received_anim_position_changed();
  const QImage image = view->grab().toImage();
  // Where both decks have bars the front deck's third picture (green) shows;
  // above the lower bar only the taller deck's red.
  EXPECT_EQ(QColor(image.pixel(100, 38)), QColor(Qt::green));
  EXPECT_EQ(QColor(image.pixel(100, 5)), QColor(Qt::red));
}

TEST_F(RhythmViewTest, TheTwoWaveformsAreTheirRows) {
  // The parent is a plain widget, so the view has to be constructible outside a TestHub. It is
  // declared first and so destroyed last, and never tries to delete the view, which is on the
  // stack.
  QWidget parent;
  dj::view::res_rhythm_view_deck2 view(&parent);
  EXPECT_EQ(view.channel(), 2);
  EXPECT_EQ(view.colour_mode(), 0);
  expectFamilyMatches(QStringLiteral("skin_rhythm_views"));
}

}  // namespace
