/*
 * Exercises a slider control by sending it synthetic mouse, wheel and touch events and engine
 * property changes, then checking the value it holds and the actions it sends. The fixture shows a
 * hub window that parents the sliders and records their actions, next to a fake pointer. press,
 * moveBy and release share the pointer position and the held button, so they have to run in that
 * order; mouse sends one raw event and changes neither. Positions lie on a scale from 0 to 32766
 * with fractions cut off, so a drag worth a tenth of the scale gives 3276.
 */
#include "skin/controls/sliderview.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "app/appsettings.h"
#include "audio/records/deckrecords.h"
#include "audio/records/enginerecords.h"
#include "skin/controls/catalogue/catalogue.h"
#include "skin/controls/skinimages.h"
#include "tests/support/fakepointer.h"
#include "tests/support/skintest.h"

using namespace dj;
using dj::view::slider_view;

namespace {

// Fields are split at semicolons and read by position. The second is a frame count for a knob and
// a thumb picture for a slider; the fourth is the direction, the fifth the action, the sixth the
// channel, the seventh an effect slot or parameter, the eighth a 1 for a relative drag, and the
// ninth the type. Moving a field therefore changes what every later one means.
const QString kKnob =
    "effect_pot/2d_effects_potentiometer_left;29;400;up;gain;1;0;0;round;;;reset;";
// The "0 temporary" field sets this definition apart from the gain knob and the crossfader; the
// test of the right-button drag relies on this fader.
const QString kFader =
    "sliders/2d_level_slider;sliders/2d_level_slider_thumb;10;up;level;1;0;0;vertical;;0 "
    "temporary;reset;";
// Direction "down" inverts the drag and the wheel: moving up lowers the value.
const QString kPitch =
    "sliders/2d_track_pitch_slider;sliders/2d_track_pitch_slider_thumb;400;down;pitch;1;0;0;"
    "vertical;;0 temporary;reset;";
// The channel "default" is answered on channel 0, which is why the feeds for this definition use 0
// and not a deck number.
const QString kCrossfader =
    "sliders/2d_equalizer_crossfader_slider;sliders/2d_equalizer_crossfader_slider_thumb;10;up;"
    "crossfader;default;0;0;horizontal;;;reset;";

// Wraps a position in the record the slider expects. A bare number is not accepted in its place:
// the "another record" row below feeds a plain 500 and the fader stays at 0. The argument is a
// double so that NaN and values beyond the scale can be fed too.
QVariant prop(double position) {
  AudioProp p;
  p.steps = position;
  return QVariant::fromValue(p);
}

class SliderTest : public ::testing::Test {
 protected:
  // The window has to be exposed before a test maps coordinates or grabs pictures; the assertion
  // stops the test here if it never appears.
  void SetUp() override {
    hub.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
  }
  // Learn mode lives in settings shared by the whole process. It is cleared here as well as in the
  // test that sets it, because a failed ASSERT leaves that test early and the next one would then
  // send no actions.
  void TearDown() override {
    app_settings::update([](published_settings& s) { s.learn_mode = false; });
  }
  slider_view* make(const QString& definition) { return adopt(new slider_view(&hub, definition)); }
  // Builds a slider from its catalogue name instead of a definition string. The name must belong
  // to a slider entry, since the cast is not checked at run time.
  slider_view* make_element(const char* name) {
    return adopt(static_cast<slider_view*>(view::find_catalogue_entry(name)->create(&hub)));
  }
  // Shows the slider and lets its first paint and pending events run, then drops whatever was
  // recorded up to then. Tests can so count actions from zero. The clearing also discards actions
  // of sliders made earlier in the same test.
  slider_view* adopt(slider_view* slider) {
    slider->show();
    QCoreApplication::processEvents();
    hub.actions.clear();
    return slider;
  }
  // Delivers one event synchronously, with the local and global positions in agreement. It leaves
  // pointer.at and held alone, so a test that mixes it with press or release must keep those two
  // in step itself.
  void mouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button,
             Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
  }
  // A press at the widget's centre, a move of the pointer by each step in
  // turn (the slider reads the pointer, not the event), and the release.
  void press(QWidget* w, Qt::MouseButton button = Qt::LeftButton, QPoint at = {-1, -1}) {
    // The point (-1, -1) is the mark for "no position given", so it cannot itself be pressed
    // through this helper.
    if (at == QPoint(-1, -1)) at = w->rect().center();
    pointer.at = w->mapToGlobal(at);
    mouse(w, QEvent::MouseButtonPress, at, button, button);
    held = button;
  }
  // Starts from wherever the fake pointer is now, not from the press position, so steps add up
  // over several calls. Qt reports a move with no single button and the held ones in the button
  // set, hence NoButton next to held.
  void moveBy(QWidget* w, QPoint delta) {
    pointer.at += delta;
    mouse(w, QEvent::MouseMove, w->mapFromGlobal(pointer.at), Qt::NoButton, held);
  }
  // The set of buttons sent is the state after the release, so it is empty, while held names the
  // button that went up. held must be cleared only after the event has been built from it.
  void release(QWidget* w) {
    mouse(w, QEvent::MouseButtonRelease, w->mapFromGlobal(pointer.at), held, Qt::NoButton);
    held = Qt::NoButton;
  }
  QList<int> sentValues() const {
    QList<int> values;
    for (const test::SentAction& a : hub.actions) values << int(a.value.value);
    return values;
  }
  // Averages the inclusive edges in whole pixels: a screen from 0 to 1919 gives 959. The rounding
  // matters because the warp target is compared for equality.
  QPoint screenCentre(QWidget* w) const {
    const QRect g = w->screen()->geometry();
    return QPoint((g.left() + g.right()) / 2, (g.top() + g.bottom()) / 2);
  }

  test::TestEngine engine;
  test::TestHub hub;
  test::FakePointer pointer;
  // The button of the gesture under way. A test that sends its press through mouse has to set this
  // before calling release, or the release would carry no button.
  Qt::MouseButton held = Qt::NoButton;
};

// Where the drag maths lands: knobs, upright and inverted faders, the
// crossfader, relative drags that wrap, and the progress type.
TEST_F(SliderTest, DragMaths) {
  slider_view* knob = make(kKnob);
  ASSERT_EQ(knob->width(), 50);
  EXPECT_FLOAT_EQ(knob->sensitivity(), 5.0f);
  press(knob);
  // The press hides the pointer and recentres it on the slider's screen.
  EXPECT_EQ(pointer.hides, 1);
  ASSERT_EQ(pointer.warps.size(), 1);
  EXPECT_EQ(pointer.warps[0], screenCentre(knob));
  // The knob is 50 wide with a sensitivity of 5, so the full scale takes 250 pixels: 32766 * 25 /
  // 250 = 3276.6, cut to 3276.
  moveBy(knob, {0, -25});
  EXPECT_EQ(knob->value(), 3276);
  // The press alone already sends the unchanged value 0; the move sends the second entry.
  EXPECT_EQ(sentValues(), (QList<int>{0, 3276}));
  EXPECT_TRUE(hub.actions[0].value.pressed);
  // Past the top it holds there, and the first step down lowers it.
  moveBy(knob, {0, -400});
  // A second push beyond the top must not store up distance. If it did, the step of 2 pixels back
  // down would be swallowed; instead it takes off 32766 * 2 / 250 = 262 at once.
  moveBy(knob, {0, -40});
  EXPECT_EQ(knob->value(), 32766);
  EXPECT_EQ(knob->last_value(), 32766);
  moveBy(knob, {0, 2});
  EXPECT_EQ(knob->value(), 32766 - 262);
  const QPoint pressedAt = knob->mapToGlobal(knob->rect().center());
  release(knob);
  EXPECT_EQ(pointer.shows, 1);
  EXPECT_EQ(pointer.warps.last(), pressedAt);  // a knob puts the pointer back
  EXPECT_FALSE(hub.actions.last().value.pressed);

  struct Row {
    const char* name;
    QString definition;
    QSize size;
    int start;
    QPoint move;
    int expected;
  } rows[] = {
      {"fader up", kFader, {24, 200}, 1000, {0, -20}, 1000 + 3276},
      {"fader down", kFader, {24, 200}, 10000, {0, 20}, 10000 - 3276},
      {"pitch up loses", kPitch, {24, 200}, 16383, {0, -20}, 16383 - 3276},
      {"pitch down gains", kPitch, {24, 200}, 16383, {0, 20}, 16383 + 3276},
      {"crossfader right", kCrossfader, {133, 43}, 16383, {19, 0}, 16383 + 4680},
      {"crossfader left", kCrossfader, {133, 43}, 16383, {-19, 0}, 16383 - 4680},
      {"fader held at the bottom", kFader, {24, 200}, 100, {0, 50}, 0},
  };
  // Each row fixes the size so that the arithmetic is plain: 20 of 200 pixels give 3276, and 19 of
  // 133 give 32766 * 19 / 133 = 4680. The last row would fall below zero from 100 and has to stop
  // at 0.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    slider_view* slider = make(row.definition);
    slider->setFixedSize(row.size);
    // Picks the engine property that belongs to the definition's action; with any other the slider
    // would ignore the start value and the assertion after it would stop the test.
    const int property = slider->binding(0).action == UI_pitch        ? AUDIO_PITCH
                         : slider->binding(0).action == UI_crossfader ? AUDIO_CROSSFADER
                                                                      : AUDIO_DECK_VOLUME;
    // Goes straight to this slider rather than through the hub, because sliders from earlier rows
    // are still alive there.
    slider->received_audio_property_changed(AUDIOEnum(property), slider->binding(0).channel,
                                            prop(row.start));
    ASSERT_EQ(slider->value(), row.start);
    press(slider);
    moveBy(slider, row.move);
    EXPECT_EQ(slider->value(), row.expected);
    release(slider);
    // The release carries the final value as well, so the last recorded action must agree with the
    // slider.
    EXPECT_EQ(hub.actions.last().value.value, row.expected);
    hub.actions.clear();
  }

  // Relative: the position under the pointer; off one end the value wraps
  // to the other and the pointer follows it there.
  slider_view* relativeX = make(
      "sliders/2d_equalizer_crossfader_slider;sliders/2d_equalizer_crossfader_slider_thumb;10;up;"
      "crossfader;default;0;1;horizontal;;;reset;");
  const QPoint originX = relativeX->mapToGlobal(QPoint(0, 0));
  press(relativeX, Qt::LeftButton, {66, 20});
  EXPECT_EQ(relativeX->value(), 16383);  // 32766 * (66 - 8) / (133 - 17)
  // Sent raw, since a relative drag is given by the position inside the widget. At x = 140 the
  // event is past the right edge of the 133 pixel slider.
  mouse(relativeX, QEvent::MouseMove, {140, 20}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(relativeX->value(), 0);
  // The thumb is 17 wide, so its centre can travel from 8 to 125. After the wrap the pointer lands
  // one pixel inside the end, at 9 here and at 124 for the opposite wrap.
  EXPECT_EQ(pointer.warps.last(), QPoint(originX.x() + 8 + 1, originX.y() + 20));
  mouse(relativeX, QEvent::MouseMove, {-5, 20}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(relativeX->value(), 32766);
  EXPECT_EQ(pointer.warps.last(), QPoint(originX.x() + 133 - 8 - 1, originX.y() + 20));
  release(relativeX);

  slider_view* relativeY = make(
      "sliders/2d_level_slider;sliders/2d_level_slider_thumb;10;up;level;1;0;1;vertical;;;reset;");
  const QPoint originY = relativeY->mapToGlobal(QPoint(0, 0));
  press(relativeY, Qt::LeftButton, {12, 42});
  EXPECT_EQ(relativeY->value(), 16383);  // 32766 * (84 - 6 - 42) / (84 - 12)
  mouse(relativeY, QEvent::MouseMove, {12, -3}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(relativeY->value(), 0);  // wrapped to the bottom ...
  EXPECT_EQ(pointer.warps.last(), QPoint(originY.x() + 12, originY.y() + 84 - 6 - 1));
  mouse(relativeY, QEvent::MouseMove, {12, 90}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(relativeY->value(), 32766);  // ... and to the top
  EXPECT_EQ(pointer.warps.last(), QPoint(originY.x() + 12, originY.y() + 6 + 1));
  release(relativeY);

  hub.actions.clear();
  slider_view* progress = make("sliders/2d_level_slider;;10;up;level;1;0;0;progress;;;;");
  // A progress slider shows a value but is not dragged: the move leaves it at 0. The check on the
  // actions accepts either silence or a single action that is not a press.
  press(progress);
  moveBy(progress, {0, -30});
  EXPECT_EQ(progress->value(), 0);
  EXPECT_TRUE(hub.actions.isEmpty() || (hub.actions.size() == 1 && !hub.actions[0].value.pressed));
}

// Follows a slider with two thumbs through presses between and on them. Each thumb is 7 wide in a
// widget of 36, which leaves 36 - 14 = 22 pixels of travel for either one: the low thumb's left
// edge runs from 0 to 22, the high one's from 7 to 29.
TEST_F(SliderTest, DoubleThumb) {
  slider_view* range = make_element("deck2_effect3_double_slider");
  ASSERT_EQ(range->size(), QSize(36, 8));
  EXPECT_EQ(range->thumb_rect(1), QRect(0, 0, 7, 8));
  EXPECT_EQ(range->thumb_rect(2), QRect(29, 0, 7, 8));
  const QPoint origin = range->mapToGlobal(QPoint(0, 0));

  // Between the thumbs: nothing, not even a hidden pointer.
  press(range, Qt::LeftButton, {15, 4});
  moveBy(range, {5, 0});
  release(range);
  EXPECT_TRUE(hub.actions.isEmpty());
  EXPECT_EQ(pointer.hides, 0);

  // The low thumb, dragged far past the high one: bounded by the travel.
  press(range, Qt::LeftButton, {3, 4});
  EXPECT_EQ(pointer.warps.last(), origin + QPoint(6, 0));
  // 200 pixels is far more than the travel of 22, so the value sent is held at 32766 and the
  // pointer is put back at x = 30.
  moveBy(range, {200, 0});
  EXPECT_EQ(pointer.warps.last(), origin + QPoint(22 + 7 + 1, 0));
  ASSERT_EQ(hub.actions.size(), 2);
  EXPECT_EQ(hub.actions[0].action, UI_set_limits_param1);
  EXPECT_EQ(hub.actions[0].channel, 2);
  EXPECT_EQ(hub.actions[0].value.value, 0);
  EXPECT_EQ(hub.actions[1].value.value, 32766);
  // The payload carries the parameter number with a sign that tells the thumbs apart: -3 for the
  // low limit, 3 for the high one.
  for (const test::SentAction& a : hub.actions) EXPECT_EQ(a.value.payload.toInt(), -3);
  release(range);
  EXPECT_EQ(hub.actions.size(), 2);  // the release sends nothing

  // The engine answers; only then does the thumb move.
  AUDIOEffectLimitInfo info{1, true, 32766, 3};
  // The record counts decks from 0 and the channel from 1, so 1 in the record goes with channel 2.
  // The final 3 is the parameter, which has to match the one in the payload.
  range->received_audio_property_changed(AUDIO_EFFECT_LIMITS, 2, QVariant::fromValue(info));
  EXPECT_EQ(range->low_limit(), 32766);
  // Both limits are now 32766, yet the thumbs sit side by side: 22 + 7 = 29. Equal values are
  // drawn next to each other because each thumb has its own range of left edges.
  EXPECT_EQ(range->thumb_rect(1).left(), 22);
  EXPECT_EQ(range->thumb_rect(2).left(), 29);  // never over the other thumb

  hub.actions.clear();
  press(range, Qt::LeftButton, {32, 4});
  moveBy(range, {-11, 0});
  release(range);
  ASSERT_EQ(hub.actions.size(), 2);
  EXPECT_EQ(hub.actions[0].value.value, 32766);
  // Eleven pixels are half of the travel of 22, counted back from the top: 16383.
  EXPECT_EQ(hub.actions[1].value.value, 32766 * 11 / 22);
  for (const test::SentAction& a : hub.actions) EXPECT_EQ(a.value.payload.toInt(), 3);
}

// A drag with the right button marks every action as temporary, the release included. The fader is
// 84 high at its own size, so 10 pixels give 32766 * 10 / 84 = 3900 and the values run 20000,
// 23900, 23900.
TEST_F(SliderTest, RightDragOnAVolumeFaderIsMomentary) {
  slider_view* fader = make(kFader);
  fader->received_audio_property_changed(AUDIO_DECK_VOLUME, 1, prop(20000));
  press(fader, Qt::RightButton);
  moveBy(fader, {0, -10});
  release(fader);
  ASSERT_EQ(hub.actions.size(), 3);
  const int moved = 20000 + 32766 * 10 / 84;
  EXPECT_EQ(sentValues(), (QList<int>{20000, moved, moved}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(hub.actions[i].action, UI_level);
    EXPECT_TRUE(hub.actions[i].value.temporary);
    EXPECT_EQ(hub.actions[i].value.pressed, i < 2);
  }
  // A fader leaves the pointer on its thumb.
  EXPECT_EQ(pointer.warps.last(), fader->mapToGlobal(QPoint(12, fader->thumb_rect(1).top() + 6)));

  // A left click during the right drag is not its end: the right release
  // still comes.
  hub.actions.clear();
  press(fader, Qt::RightButton);
  // The left press arrives while the right button is still down, so the button set holds both, and
  // after the left release only the right one. Sending these raw keeps held at the right button
  // for the release that ends the drag.
  mouse(fader, QEvent::MouseButtonPress, {12, 40}, Qt::LeftButton,
        Qt::LeftButton | Qt::RightButton);
  mouse(fader, QEvent::MouseButtonRelease, {12, 40}, Qt::LeftButton, Qt::RightButton);
  release(fader);
  ASSERT_EQ(hub.actions.size(), 2);
  EXPECT_FALSE(hub.actions.last().value.pressed);
  EXPECT_TRUE(hub.actions.last().value.temporary);
}

// Qt delivers the second press of a double click as its own event type, after a complete first
// click. Four actions are therefore expected: a set pair from the click, then a reset pair, each
// pressed first and released second.
TEST_F(SliderTest, DoubleClickSendsTheClickThenTheReset) {
  slider_view* knob = make(kKnob);
  knob->received_audio_property_changed(AUDIO_GAIN, 1, prop(9000));
  press(knob);
  release(knob);
  const int hidesAfterClick = pointer.hides;
  mouse(knob, QEvent::MouseButtonDblClick, knob->mapFromGlobal(pointer.at), Qt::LeftButton,
        Qt::LeftButton);
  // The double click went out through mouse, which does not record the button, so it is noted here
  // for release to send.
  held = Qt::LeftButton;
  release(knob);
  EXPECT_EQ(pointer.hides, hidesAfterClick);  // no hidden pointer for the second click
  ASSERT_EQ(hub.actions.size(), 4);
  EXPECT_EQ(hub.actions[0].value.kind, CV_set);
  EXPECT_TRUE(hub.actions[0].value.pressed);
  EXPECT_FALSE(hub.actions[1].value.pressed);
  EXPECT_EQ(hub.actions[2].value.kind, CV_reset);
  EXPECT_TRUE(hub.actions[2].value.pressed);
  EXPECT_EQ(hub.actions[3].value.kind, CV_reset);
  EXPECT_FALSE(hub.actions[3].value.pressed);
  for (const test::SentAction& a : hub.actions) EXPECT_EQ(a.action, UI_gain);
}

// One notch of 120 is worth 120 steps, added for an upward slider and taken off for a downward
// one. The result is held to the scale before it is sent: 32700 + 120 gives 32766 and 50 - 120
// gives 0.
TEST_F(SliderTest, WheelSendsAndWaitsForTheEngine) {
  auto wheel = [](QWidget* w, int delta) {
    const QPoint at = w->rect().center();
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &event);
  };
  struct Row {
    QString definition;
    int property;
    int start;
    int expected;
  } rows[] = {
      {kFader, AUDIO_DECK_VOLUME, 1000, 1120},
      {kPitch, AUDIO_PITCH, 1000, 880},
      {kFader, AUDIO_DECK_VOLUME, 32700, 32766},
      {kPitch, AUDIO_PITCH, 50, 0},
  };
  for (const Row& row : rows) {
    slider_view* slider = make(row.definition);
    slider->received_audio_property_changed(AUDIOEnum(row.property), 1, prop(row.start));
    wheel(slider, 120);
    ASSERT_EQ(hub.actions.size(), 1);
    EXPECT_EQ(hub.actions[0].value.value, row.expected);
    // The slider keeps its old value, because the wheel only asks for a change; the position
    // follows when the engine reports it.
    EXPECT_EQ(slider->value(), row.start);
    hub.actions.clear();
  }
}

// Engine values move the slider and send nothing back; one row per kind of
// value.
TEST_F(SliderTest, EchoGuard) {
  // The order list maps each slot to an index into the effects. With {2, 0, 0}, slot 1 reads
  // effect index 2 and finds 3333, while slot 2 with parameter 2 reads effect index 0, second
  // knob, and finds 2222.
  AUDIOEffects effects;
  effects.effects.resize(3);
  effects.effects[0].knobs[0].position = 1111;
  effects.effects[0].knobs[1].position = 2222;
  effects.effects[2].knobs[0].position = 3333;
  effects.order = {2, 0, 0};
  AUDIOEffects threeSlots = effects;  // slot 3 of three effects
  threeSlots.order = {1, 1, 2};
  // Index 7 lies past the three effects, so the slider has to leave its value at 0 rather than
  // read beyond the list.
  AUDIOEffects badEntry = effects;
  badEntry.order = {7, 0, 0};
  // Channel 2003 stands for pad 3 of deck 2: the list arrives on channel 2 and the pad reads entry
  // index 2. The same list sent on channel 1 must change nothing.
  AUDIOSamples samples;
  samples.entries.resize(3);
  samples.entries[2].volume = 22222;
  // Levels are fractions with one entry per deck, so deck 1 takes 0.5 and ends at 16383.
  AUDIOEffectBankActivationStatus levels;
  levels.level = {0.5f, 0.25f};
  const QString effectKnob =
      "effect_pot/2d_effects_potentiometer_left;29;400;up;set_effect_param%1;1;%2;0;round;;;reset;";
  const QString range =
      "sliders/2d_effects_potentiometer_line;sliders/2d_effects_potentiometer_circle;400;up;"
      "set_limits_param1;1;2;0;horizontal_double;;0 temporary;reset;";
  const QString wetness =
      "sliders/2d_effects_potentiometer_line;sliders/2d_effects_potentiometer_circle;400;up;"
      "set_wetness_lmits;2;1;0;horizontal_double;;0 temporary;reset;";
  auto knob = [](const char* action, const char* channel) {
    return QString("eq_pot/2d_equalizer_potentiometer_center;29;400;up;%1;%2;0;0;round;;;reset;")
        .arg(action, channel);
  };
  // The bank counts from 0 and the definition's channel from 1. Bank 0 thus answers the range
  // slider on channel 1, and bank 1 the wetness slider on channel 2.
  auto limit = [](int bank, bool lower, int value, int slot) {
    return QVariant::fromValue(AUDIOEffectLimitInfo{bank, lower, value, slot});
  };
  using Feed = std::vector<std::tuple<int, int, QVariant>>;
  using Read = std::function<int(slider_view*)>;
  // The readers let one table check different results: the position, either limit of a double
  // slider, or the index of the pitch range.
  const Read position = [](slider_view* s) { return s->value(); };
  const Read low = [](slider_view* s) { return s->low_limit(); };
  const Read high = [](slider_view* s) { return s->high_limit(); };
  const Read rangeIndex = [](slider_view* s) { return s->pitch_range_index(); };
  struct Row {
    const char* name;
    QString definition;
    Feed feed;
    int expected;
    Read read;
  } rows[] = {
      {"16 for another deck", kFader, {{16, 2, prop(16)}}, 0, position},
      {"16", kFader, {{16, 1, prop(16)}}, 16, position},
      {"master", knob("master_volume", "default"), {{15, 0, prop(30000)}}, 30000, position},
      {"crossfader", kCrossfader, {{17, 0, prop(5000)}}, 5000, position},
      {"bass", knob("bass", "2"), {{32, 2, prop(4000)}}, 4000, position},
      {"key", knob("key", "1"), {{23, 1, prop(4001)}}, 4001, position},
      {"filter", knob("set_pass_filter_amount", "1"), {{108, 1, prop(4002)}}, 4002, position},
      {"headphones", knob("headphone_volume", "default"), {{55, 0, prop(4003)}}, 4003, position},
      {"recording",
       knob("set_recording_volume", "default"),
       {{103, 0, prop(4004)}},
       4004,
       position},
      {"out of scale", kFader, {{16, 1, prop(99999)}}, 32766, position},
      {"not a number", kFader, {{16, 1, prop(500)}, {16, 1, prop(qQNaN())}}, 500, position},
      {"another record", kFader, {{16, 1, QVariant(500)}}, 0, position},
      {"67 at half",
       knob("arranger_volume", "10000"),
       {{67, 10000, QVariant(50.0f)}},
       16383,
       position},
      {"67 below one percent",
       knob("arranger_volume", "10000"),
       {{67, 10000, QVariant(0.5f)}},
       163,
       position},
      {"bend", kPitch, {{27, 1, prop(16383)}, {51, 1, 2}, {94, 1, 0.02}}, 19659, position},
      {"51 from deck 2", kPitch, {{51, 2, 2}}, 2, rangeIndex},
      {"51 held to the table", kPitch, {{51, 1, 40}}, 9, rangeIndex},
      {"44 slot 1",
       effectKnob.arg(1).arg(1),
       {{44, 1, QVariant::fromValue(effects)}},
       3333,
       position},
      {"44 slot 2, parameter 2",
       effectKnob.arg(2).arg(2),
       {{44, 1, QVariant::fromValue(effects)}},
       2222,
       position},
      {"44 the last slot",
       effectKnob.arg(1).arg(3),
       {{44, 1, QVariant::fromValue(threeSlots)}},
       3333,
       position},
      {"44 an entry past the list",
       effectKnob.arg(1).arg(1),
       {{44, 1, QVariant::fromValue(badEntry)}},
       0,
       position},
      {"45 pad 3 of deck 2",
       "effect_pot/2d_effects_potentiometer_left;29;400;up;sample_volume;2003;0;0;round;;;reset;",
       {{45, 2, QVariant::fromValue(samples)}},
       22222,
       position},
      {"45 the other deck's list",
       "effect_pot/2d_effects_potentiometer_left;29;400;up;sample_volume;2003;0;0;round;;;reset;",
       {{45, 1, QVariant::fromValue(samples)}},
       0,
       position},
      {"100 deck 1",
       knob("bank_wetness", "1"),
       {{100, 1, QVariant::fromValue(levels)}},
       16383,
       position},
      {"104 lower", range, {{104, 1, limit(0, true, 5000, 2)}}, 5000, low},
      {"104 upper", range, {{104, 1, limit(0, false, 7000, 2)}}, 7000, high},
      {"104 another parameter", range, {{104, 1, limit(0, true, 5000, 3)}}, 0, low},
      {"104 another deck", range, {{104, 1, limit(1, true, 5000, 2)}}, 0, low},
      {"105 upper", wetness, {{105, 2, limit(1, false, 20000, 0)}}, 20000, high},
      {"105 another deck", wetness, {{105, 2, limit(0, true, 20000, 0)}}, 0, low},
      {"107", knob("set_macro_fx_amount", "2"), {{107, 2, QVariant(8000.0)}}, 8000, position},
      {"73", knob("loop_shift", "1"), {{73, 1, prop(100)}, {73, 1, prop(50)}}, 150, position},
      {"74 wraps", knob("loop_length", "1"), {{74, 1, prop(-10)}}, 32766, position},
  };
  // Feeds go through the hub in the order listed, which matters for rows with several. The bend
  // row ends at 16383 + 3276 = 19659, a fifth of the way from the middle to the top. Property 73
  // adds up its amounts, 100 + 50 = 150, and 74 carries -10 round to 32766.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    slider_view* slider = make(row.definition);
    for (const auto& [property, channel, value] : row.feed)
      hub.feed(AUDIOEnum(property), channel, value);
    EXPECT_EQ(row.read(slider), row.expected);
    EXPECT_TRUE(hub.actions.isEmpty());
    // A row that fails its check goes on, so the actions are dropped here to keep them out of the
    // next row.
    hub.actions.clear();
    // Deleted at once so that sliders of finished rows do not pile up in the hub while later rows
    // are fed.
    delete slider;
  }

  // 73 and 74 wait while the slider is dragged.
  slider_view* shift = make(knob("loop_shift", "1"));
  // The change by 100 that arrives between press and release is dropped, not queued: after the
  // release the next 100 gives 100, not 200.
  press(shift);
  hub.actions.clear();
  hub.feed(AUDIO_LOOP_SHIFT, 1, prop(100));
  EXPECT_EQ(shift->value(), 0);
  release(shift);
  hub.feed(AUDIO_LOOP_SHIFT, 1, prop(100));
  EXPECT_EQ(shift->value(), 100);
}

TEST_F(SliderTest, TouchIsAGestureLikeTheMouse) {
  QPointingDevice* device = QTest::createTouchDevice();
  slider_view* fader = make(kFader);
  fader->received_audio_property_changed(AUDIO_DECK_VOLUME, 1, prop(10000));
  // Touches are sent to the window, so the point is given in the hub's coordinates; (12, 42) is
  // the middle of the 24 by 84 fader.
  const QPoint at = fader->mapTo(&hub, QPoint(12, 42));
  QTest::touchEvent(&hub, device).press(0, at, &hub);
  QTest::touchEvent(&hub, device).move(0, at - QPoint(0, 21), &hub);
  // A mouse press during the touch is ignored.
  mouse(fader, QEvent::MouseButtonPress, {12, 10}, Qt::LeftButton, Qt::LeftButton);
  mouse(fader, QEvent::MouseButtonRelease, {12, 10}, Qt::LeftButton, Qt::NoButton);
  QTest::touchEvent(&hub, device).release(0, at - QPoint(0, 21), &hub);
  // A quarter of the height: 32766 * 21 / 84 = 8191, so the fader ends at 18191.
  const int moved = 10000 + 32766 * 21 / 84;
  EXPECT_EQ(sentValues(), (QList<int>{10000, moved, moved}));
  ASSERT_EQ(hub.actions.size(), 3);
  EXPECT_TRUE(hub.actions[1].value.pressed);
  EXPECT_FALSE(hub.actions[2].value.pressed);  // the release, as a mouse drag sends it
  EXPECT_TRUE(pointer.warps.isEmpty());        // a finger is not warped
  EXPECT_EQ(pointer.hides, 0);

  // After the touch the mouse works again.
  hub.actions.clear();
  press(fader);
  release(fader);
  EXPECT_EQ(hub.actions.size(), 2);

  // A cancelled touch ends the gesture too.
  hub.actions.clear();
  QTest::touchEvent(&hub, device).press(0, at, &hub);
  QTouchEvent cancel(QEvent::TouchCancel, device);
  // Sent to the fader itself, which has to close the gesture with an unpressed action. Without
  // that ending the mouse press that follows would still be ignored as part of a touch.
  QCoreApplication::sendEvent(fader, &cancel);
  ASSERT_EQ(hub.actions.size(), 2);
  EXPECT_FALSE(hub.actions[1].value.pressed);
  hub.actions.clear();
  press(fader);
  release(fader);
  EXPECT_EQ(hub.actions.size(), 2);
}

// Where the pointer cannot be warped the drag reads the events' own
// positions and nothing is hidden or moved.
TEST_F(SliderTest, WithoutWarpingTheEventsDrive) {
  // The raw events below never move the fake pointer, so a value of 3276 can come only from the
  // positions in the events.
  pointer.warpable = false;
  slider_view* knob = make(kKnob);
  const QPoint centre = knob->rect().center();
  mouse(knob, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  mouse(knob, QEvent::MouseMove, centre - QPoint(0, 25), Qt::NoButton, Qt::LeftButton);
  mouse(knob, QEvent::MouseButtonRelease, centre - QPoint(0, 25), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(knob->value(), 3276);
  EXPECT_TRUE(pointer.warps.isEmpty());
}

// In learn mode the drag is announced through the settings object's signal and no action reaches
// the hub. The press and each move report once, the release not at all. Argument 0 is the action
// and argument 2 the value.
TEST_F(SliderTest, LearnModeReportsTheDragOnly) {
  slider_view* knob = make(kKnob);
  app_settings::update([](published_settings& s) { s.learn_mode = true; });
  QSignalSpy learned(&app_settings::instance(), &app_settings::control_learned);
  press(knob);
  moveBy(knob, {0, -25});
  ASSERT_EQ(learned.count(), 2);
  const auto reported = learned[1][2].value<control_value>();
  EXPECT_EQ(learned[1][0].value<UIActionEnum>(), UI_gain);
  // An upward drag is reported as a decrement although the value rises to 3276; the downward step
  // after it comes as an increment.
  EXPECT_EQ(reported.kind, CV_decrement);  // the sign the mapping editor reads
  EXPECT_EQ(reported.value, 3276);
  moveBy(knob, {0, 10});
  EXPECT_EQ(learned.count(), 3);
  EXPECT_EQ(learned[2][2].value<control_value>().kind, CV_increment);
  release(knob);
  EXPECT_EQ(learned.count(), 3);
  EXPECT_TRUE(hub.actions.isEmpty());
  // Drawn under a yellow veil.
  const QImage veiled = knob->grab().toImage();
  app_settings::update([](published_settings& s) { s.learn_mode = false; });
  EXPECT_NE(knob->grab().toImage(), veiled);
}

// A knob's strip is decoded a frame at a time, when the frame is first
// drawn: made and shown at 0 it holds only its first frame; at the middle
// and the top it draws exactly the strip's frame for the value.
TEST_F(SliderTest, AKnobDecodesTheFramesItDraws) {
  const QString strip = "master_pot/2d_master_potentiometer";
  slider_view* knob = make(strip + ";29;400;up;master_volume;default;0;0;round;;;;");
  ASSERT_EQ(knob->frame_count(), 29);
  // Lists the frames held in memory, numbered from 1 like the picture files, so it can be compared
  // with the frames drawn so far.
  auto decoded = [knob] {
    QList<int> frames;
    for (int i = 0; i < knob->frame_count(); ++i)
      if (!knob->frames()[i].isNull()) frames << i + 1;
    return frames;
  };
  EXPECT_EQ(decoded(), QList<int>{1});
  const struct {
    double value;
    int frame;  // 1..29
  } rows[] = {{0, 1}, {16383, 15}, {32766, 29}};
  QList<int> drawn;
  // The 29 frames spread over the scale in 28 steps, so 16383 is 14 steps up and shows frame 15.
  // Frames stay decoded once drawn, and the expected list grows from 1 to 1, 15 and then 1, 15,
  // 29.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.frame);
    hub.feed(AUDIO_MASTER_VOLUME, 0, prop(row.value));
    ASSERT_EQ(knob->engine_value(), int(row.value));
    const QImage expected =
        view::SkinImages::load(strip + QString("_%1").arg(row.frame, 2, 10, QChar('0')));
    ASSERT_FALSE(expected.isNull());
    // The frame over the window's background, as grab() renders it.
    QImage framed(expected.size(), QImage::Format_ARGB32_Premultiplied);
    framed.fill(knob->palette().color(QPalette::Window));
    QPainter(&framed).drawImage(0, 0, expected);
    // Both pictures are brought to the same format first, since QImage compares unequal when the
    // formats differ.
    EXPECT_EQ(knob->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), framed);
    if (!drawn.contains(row.frame)) drawn << row.frame;
    EXPECT_EQ(decoded(), drawn);
  }
}

// Leaving takes away this slider's own hidden pointer, never another
// component's override cursor.
TEST_F(SliderTest, LeaveRemovesOnlyItsOwnCursor) {
  // The real pointer is needed because the test looks at Qt's stack of override cursors, which
  // each set pushes on and each restore pops. The fixture's fake goes back in at the end.
  platform::Pointer::install(nullptr);  // the system pointer
  slider_view* knob = make(kKnob);
  QGuiApplication::setOverrideCursor(Qt::BusyCursor);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(knob, &leave);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
  const QPoint centre = knob->rect().center();
  mouse(knob, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
  QCoreApplication::sendEvent(knob, &leave);
  // The second leave finds no cursor of the slider's left to remove. Popping once more would take
  // the busy cursor, which the slider did not push; the release after it is checked for the same
  // reason.
  QCoreApplication::sendEvent(knob, &leave);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
  mouse(knob, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
  QGuiApplication::restoreOverrideCursor();
  // An empty stack after one restore shows that the slider left nothing of its own behind.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  platform::Pointer::install(&pointer);
}

// Definitions the table does not hold, and short ones.
TEST_F(SliderTest, BadDefinitions) {
  // Unknown words fall back to defaults: the direction to Up and the type to Horizontal. A
  // definition that ends early gets the same type and channel 0, and an empty one has no action in
  // either binding.
  slider_view* unknown = make(
      "sliders/2d_level_slider;sliders/2d_level_slider_thumb;10;sideways;"
      "level;1;0;0;diagonal;;;;");
  EXPECT_EQ(unknown->type(), slider_view::Horizontal);
  EXPECT_EQ(unknown->direction(), slider_view::Up);
  slider_view* shortOne = make("sliders/2d_level_slider;sliders/2d_level_slider_thumb;10;up;level");
  EXPECT_EQ(shortOne->binding(0).action, UI_level);
  EXPECT_EQ(shortOne->binding(0).channel, 0);
  EXPECT_EQ(shortOne->type(), slider_view::Horizontal);
  slider_view* empty = make("");
  EXPECT_EQ(empty->binding(1).action, UI_nothing);

  // A strip whose frame count is not a number: no frames, no binding, no
  // tool tip, and the placeholder is drawn.
  slider_view* noCount =
      make("master_pot/2d_master_potentiometer;many;400;up;master_volume;default;0;0;round;;;;");
  // With no frames to take a size from, the widget is given one so that the placeholder has room
  // to be drawn.
  noCount->resize(74, 67);
  EXPECT_EQ(noCount->frame_count(), 0);
  EXPECT_EQ(noCount->binding(0).action, UI_nothing);
  EXPECT_TRUE(noCount->toolTip().isEmpty());
  EXPECT_EQ(noCount->maximum(), 32766);
  const QImage drawn = noCount->grab().toImage();
  EXPECT_EQ(QColor(drawn.pixel(1, 1)), QColor(Qt::black));
  bool green = false;
  // Looks for at least one clearly green pixel instead of comparing a picture, so the exact shape
  // of the placeholder is left open.
  for (int y = 0; y < drawn.height() && !green; ++y)
    for (int x = 0; x < drawn.width() && !green; ++x) green = qGreen(drawn.pixel(x, y)) > 100;
  EXPECT_TRUE(green);
  // Without a binding the slider has no property to follow, so the master volume leaves it at 0.
  hub.feed(AUDIO_MASTER_VOLUME, 0, prop(10000));
  EXPECT_EQ(noCount->value(), 0);
}

}  // namespace
