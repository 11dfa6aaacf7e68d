/*
 * Checks how a button_view turns mouse, touch and menu input into actions, and how engine
 * properties fed to it light it. A test builds a button from a definition string, sends Qt events
 * or calls prop(), and reads the actions the hub collected. Menus and file dialogs are answered by
 * installed callbacks, so no user is needed, and timed behaviour follows a manual clock. Learn
 * mode and the answerers are shared by the whole process, so SetUp clears what was recorded and
 * TearDown puts the defaults back.
 */
#include "skin/controls/buttonview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "app/appsettings.h"
#include "app/enginetimer.h"
#include "app/messageboxprovider.h"
#include "audio/records/enginerecords.h"
#include "skin/controls/skinfonts.h"
#include "tests/support/skintest.h"
#include "tests/support/testenv.h"

using namespace dj;
using dj::view::button_view;

namespace {

// Twelve fields with an image from the built-in artwork.
QString def(const QString& channel, const QString& action, const QString& value,
            const QString& image = "buttons/2d_track_play") {
  // Three separators between the arguments and eight after them make eleven, hence twelve fields,
  // of which the last eight are empty.
  return image + ";" + channel + ";" + action + ";" + value + ";;;;;;;;";
}

class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hub.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
    test::clearAnsweredMenus();
    test::clearAnsweredDialogs();
  }
  // Runs even when an assertion ended the test early. A dialog answerer must not outlive its test,
  // since one of them captures the test's locals by reference.
  void TearDown() override {
    app_settings::update([](published_settings& s) { s.learn_mode = false; });
    test::installBoxAnswerer();
  }
  // A definition whose picture gives no size gets 40 x 30, so that clicks have an area to land on.
  // Pending events are handled before the list is cleared, so the test counts only what comes
  // later; this also means that making a second button drops the first one's actions.
  button_view* make(const QString& definition) {
    auto* button = new button_view(&hub, definition);
    if (button->size().isEmpty()) button->resize(40, 30);
    button->show();
    QCoreApplication::processEvents();
    hub.actions.clear();
    return button;
  }
  // Chooses the menu item whose text starts with text ("" dismisses).
  void chooseMenuItem(const QString& text) {
    // The callback runs when the button opens its menu and stays in place until it is replaced. It
    // holds its own copy of text but records through this, so it is only good while the fixture
    // exists.
    MessageBoxProvider::setMenuAnswerer([text, this](QMenu& menu, QPoint) -> QAction* {
      QStringList items;
      for (QAction* a : menu.actions()) items << a->text() + (a->isChecked() ? "*" : "");
      menus << items;
      if (text.isEmpty()) return nullptr;
      for (QAction* a : menu.actions())
        if (a->text().startsWith(text)) return a;
      return nullptr;
    });
  }
  // Calls the button's receiver directly, without the hub, so no other button sees the value. The
  // channel is the one the value is sent for, not the button's own.
  void prop(button_view* b, int property, const QVariant& value, int channel = 1) {
    b->received_audio_property_changed(AUDIOEnum(property), channel, value);
  }

  test::TestEngine engine;  // before any manual clock
  test::TestHub hub;
  QList<QStringList> menus;
};

TEST_F(ButtonTest, GesturesSendTheirBindings) {
  button_view* play = make(def("1", "play_pause", "0"));
  EXPECT_FALSE(play->size().isEmpty());  // sized by its picture
  QTest::mousePress(play, Qt::LeftButton);
  ASSERT_EQ(hub.actions.size(), 1);
  EXPECT_EQ(hub.actions[0].action, UI_play_pause);
  EXPECT_EQ(hub.actions[0].channel, 1);
  EXPECT_EQ(hub.actions[0].value.kind, CV_set);
  EXPECT_TRUE(hub.actions[0].value.pressed);
  QTest::mouseRelease(play, Qt::LeftButton);
  EXPECT_EQ(hub.actions.size(), 1);

  // make() emptied the list, so the two actions below are the cue's alone. Its temporary binding
  // is momentary: pressed is true on the way down and false on release.
  button_view* cue = make(def("1", "cue_stop", "auto temporary", "buttons/2d_track_cue"));
  QTest::mousePress(cue, Qt::LeftButton);
  QTest::mouseRelease(cue, Qt::LeftButton);
  ASSERT_EQ(hub.actions.size(), 2);
  EXPECT_TRUE(hub.actions[0].value.pressed);
  EXPECT_FALSE(hub.actions[1].value.pressed);
  EXPECT_EQ(hub.actions[1].action, UI_cue_stop);

  // Middle button: nothing, and no gesture pending.
  hub.actions.clear();
  QTest::mousePress(cue, Qt::MiddleButton);
  EXPECT_FALSE(cue->gesture_pending());
  QTest::mouseRelease(cue, Qt::MiddleButton);
  EXPECT_TRUE(hub.actions.isEmpty());

  // A right double click sends the right binding per press; a left one the
  // left binding, then the double-click binding.
  auto doubleClick = [](QWidget* w, Qt::MouseButton button) {
    const QPoint at(w->width() / 2, w->height() / 2);
    QTest::mousePress(w, button, {}, at);
    QTest::mouseRelease(w, button, {}, at);
    // Qt delivers the second press of a double click as MouseButtonDblClick in place of a press,
    // so that event is built by hand between the two releases.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), button, button,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(w, &dbl);
    QTest::mouseRelease(w, button, {}, at);
  };
  doubleClick(play, Qt::RightButton);
  EXPECT_EQ(hub.actions.size(), 2);
  hub.actions.clear();
  doubleClick(play, Qt::LeftButton);
  EXPECT_EQ(hub.actions.size(), 2);
}

// A momentary press whose pointer leaves, whose touch is cancelled or whose
// window loses focus still sends its release, once.
TEST_F(ButtonTest, AnAbandonedMomentaryPressSendsItsReleaseOnce) {
  button_view* cue = make(def("1", "cue_stop", "auto temporary", "buttons/2d_track_cue"));
  QTest::mousePress(cue, Qt::LeftButton);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(cue, &leave);
  // The first Leave sends the release and ends the gesture; the second Leave and the real release
  // then find nothing pending, which keeps the count at two.
  QCoreApplication::sendEvent(cue, &leave);
  QTest::mouseRelease(cue, Qt::LeftButton);
  ASSERT_EQ(hub.actions.size(), 2);
  EXPECT_FALSE(hub.actions[1].value.pressed);
  EXPECT_FALSE(cue->gesture_pending());

  hub.actions.clear();
  QTest::mousePress(cue, Qt::LeftButton);
  QTouchEvent cancel(QEvent::TouchCancel);
  QCoreApplication::sendEvent(cue, &cancel);
  ASSERT_EQ(hub.actions.size(), 2);
  EXPECT_FALSE(hub.actions[1].value.pressed);
}

TEST_F(ButtonTest, LearnModeReportsInsteadOfSending) {
  button_view* play = make(def("1", "play_pause", "0"));
  button_view* load = make(def("1001", "sample_load", "1", "buttons/2d_sampler_play"));
  app_settings::update([](published_settings& s) { s.learn_mode = true; });
  QSignalSpy learned(&app_settings::instance(), &app_settings::control_learned);
  QTest::mousePress(play, Qt::LeftButton);
  QTest::mouseRelease(play, Qt::LeftButton);
  ASSERT_EQ(learned.count(), 1);
  EXPECT_EQ(learned[0][0].value<UIActionEnum>(), UI_play_pause);
  EXPECT_TRUE(hub.actions.isEmpty());

  QTest::mousePress(load, Qt::LeftButton);
  QTest::mouseRelease(load, Qt::LeftButton);
  EXPECT_TRUE(test::answeredDialogs().isEmpty());
  // Still the one report from play: sample_load cannot be learned, and its press neither reports
  // nor opens a dialog.
  EXPECT_EQ(learned.count(), 1);
  // No yellow overlay on the unlearnable button; the learnable one has it.
  const QImage unlearnable = load->grab().toImage();
  app_settings::update([](published_settings& s) { s.learn_mode = false; });
  // The first picture was taken in learn mode and this one is taken after it; being equal, they
  // show that the mode painted nothing on this button.
  EXPECT_EQ(load->grab().toImage(), unlearnable);
}

TEST_F(ButtonTest, HoldingPitchRepeatsEveryTenthOfASecondButNotWhileLearning) {
  common::ManualTimerClock clock;
  button_view* pitch = make(def("1", "pitch", "+1", "buttons/2d_track_fx_1"));
  QTest::mousePress(pitch, Qt::LeftButton);
  EXPECT_EQ(hub.actions.size(), 1);
  clock.advanceTo(0.1);
  EXPECT_EQ(hub.actions.size(), 2);
  // 0.35 passes the repeats due at 0.2 and 0.3, so one jump of the clock adds two actions: the
  // press, 0.1, 0.2 and 0.3 make four.
  clock.advanceTo(0.35);
  EXPECT_EQ(hub.actions.size(), 4);
  QTest::mouseRelease(pitch, Qt::LeftButton);
  clock.advanceTo(1.0);
  EXPECT_EQ(hub.actions.size(), 4);

  app_settings::update([](published_settings& s) { s.learn_mode = true; });
  hub.actions.clear();
  QTest::mousePress(pitch, Qt::LeftButton);
  clock.advanceTo(2.0);
  QTest::mouseRelease(pitch, Qt::LeftButton);
  EXPECT_TRUE(hub.actions.isEmpty());
}

TEST_F(ButtonTest, EngineLitButtonsDoNotToggleOnAClick) {
  // The button is checkable, yet a click must leave its state alone: property 11 lights it, so the
  // lamp shows what the deck does and not what was clicked. The "nothing" action is not lit by the
  // engine and toggles like an ordinary button.
  button_view* play = make(def("1", "play_pause", "0"));
  ASSERT_TRUE(play->isCheckable());
  QTest::mouseClick(play, Qt::LeftButton);
  EXPECT_FALSE(play->isChecked());
  prop(play, 11, QVariant(1));
  EXPECT_TRUE(play->isChecked());
  button_view* plain = make(def("1", "nothing", "0"));
  QTest::mouseClick(plain, Qt::LeftButton);
  EXPECT_TRUE(plain->isChecked());
  QTest::mouseClick(plain, Qt::LeftButton);
  EXPECT_FALSE(plain->isChecked());
}

// One row per family of state values: the button's definition, the values
// fed in order, and whether it ends lit.
TEST_F(ButtonTest, LightingTable) {
  common::ManualTimerClock clock;
  AudioCue cue3;
  cue3.index = 3;
  AUDIOArrangerSampleConfig steps;
  steps.steps[4] = true;
  AUDIOEffectBankActivationStatus banks;
  banks.active = {false, true};
  AUDIOLoop loop;
  loop.startSeconds = 1.0;
  loop.lengthSeconds = 2.0;
  loop.lengthBeats = 4.0;
  AUDIOLoop loopNear = loop;
  // The two lengths lie on either side of the tolerance around 4 beats: off by 0.0019 still
  // matches, off by 0.0021 does not.
  loopNear.lengthBeats = 4.0019;
  AUDIOLoop loopFar = loop;
  loopFar.lengthBeats = 4.0021;
  AudioRecord recording;
  recording.recording = 1;
  AUDIOEffects effects;
  effects.effects.resize(6);
  effects.effects[5].active = true;
  // Slot n holds effect order[n - 1]: slot 2 holds effect 5, which is active, and slot 1 holds
  // effect 3, which is not.
  effects.order = {3, 5, 0};
  AUDIOSamples samples;
  samples.entries.resize(2);
  // Pad 2 is entry 1 and lights; pad 4 would be entry 3 of a list of two and must stay dark.
  samples.entries[1].playing = true;
  using Feed = std::vector<std::pair<int, QVariant>>;
  // channel is where the values are sent, not the button's own. "another deck" uses it to send
  // deck 2's play state to a deck 1 button, which stays dark, while the fader and mic rows light
  // although the two numbers differ.
  struct Row {
    const char* name;
    QString definition;
    Feed feed;
    bool lit;
    int channel = 1;
  } rows[] = {
      {"cue set", def("1", "hot_cue", "3"), {{6, QVariant::fromValue(cue3)}}, true},
      {"cue removed", def("1", "hot_cue", "3"), {{6, QVariant::fromValue(cue3)}, {7, 3}}, false},
      {"play", def("1", "play_pause", "0"), {{11, 1}}, true},
      {"pause", def("1", "pause", "0"), {{12, 1}}, true},
      {"stopped", def("1", "stop", "0"), {{13, 1}}, true},
      {"unloaded", def("1", "play_pause", "0"), {{11, 1}, {54, 0}}, false},
      {"another deck", def("1", "play_pause", "0"), {{11, 1}}, false, 2},
      {"keylock", def("1", "toggle_keylock", "0"), {{24, true}}, true},
      {"kill", def("1", "kill_medium", "0"), {{36, 1}}, true},
      {"kill off", def("1", "kill_high", "0"), {{37, 2}}, false},
      {"recording", def("0", "record", "0"), {{49, QVariant::fromValue(recording)}}, true, 0},
      {"loop 4 at the edge", def("1", "loop", "4"), {{50, QVariant::fromValue(loopNear)}}, true},
      {"loop past the edge", def("1", "loop", "4"), {{50, QVariant::fromValue(loopFar)}}, false},
      {"loop 0 any length", def("1", "loop", "0"), {{50, QVariant::fromValue(loopFar)}}, true},
      {"sequencer", def("10000", "arranger_stop", "0"), {{63, false}}, true, 10000},
      {"step 5",
       def("10001", "arranger_toggle_beat", "5"),
       {{65, QVariant::fromValue(steps)}},
       true,
       10001},
      {"step 17 ignored",
       def("10001", "arranger_toggle_beat", "17"),
       {{65, QVariant::fromValue(steps)}},
       false,
       10001},
      {"bend up", def("1", "pitch_bend", "+64 temporary"), {{94, 0.3}}, true},
      {"bend up, bent down", def("1", "pitch_bend", "+64 temporary"), {{94, -0.3}}, false},
      {"bend down", def("1", "pitch_bend", "-64 temporary"), {{94, -0.3}}, true},
      {"bank 2", def("1", "toggle_effect_bank", "2"), {{99, QVariant::fromValue(banks)}}, true},
      {"macro panel off", def("1", "disable_macro_fx_panel", "0"), {{106, false}}, true},
      {"fader",
       def("1", "bassfader", "100"),
       {{18, QVariant::fromValue(AudioProp{100, 0, 0})}},
       true,
       5},
      {"mic", def("0", "mic_stop", "0"), {{58, 0}}, true, 7},
      {"effect slot 2", def("1", "toggle_effect", "2"), {{44, QVariant::fromValue(effects)}}, true},
      {"effect slot 1",
       def("1", "toggle_effect", "1"),
       {{44, QVariant::fromValue(effects)}},
       false},
      {"pad 2 plays",
       def("1002", "sample_play", "2", "buttons/2d_sampler_play"),
       {{45, QVariant::fromValue(samples)}},
       true},
      {"pad 4 of two",
       def("1004", "sample_play", "4", "buttons/2d_sampler_play"),
       {{45, QVariant::fromValue(samples)}},
       false},
  };
  for (const Row& row : rows) {
    button_view* b = make(row.definition);
    // Forced on because an action may leave its button uncheckable, and setChecked() does nothing
    // on such a button; a row could then read dark for the wrong reason.
    b->setCheckable(true);
    for (const auto& [property, value] : row.feed) prop(b, property, value, row.channel);
    EXPECT_EQ(b->isChecked(), row.lit) << row.name;
    delete b;
  }

  // The controller lamp goes out 100 ms after the last signal.
  button_view* lamp = make(def("0", "midi_signal", "0"));
  lamp->setCheckable(true);
  prop(lamp, 89, QVariant(), 0);
  EXPECT_TRUE(lamp->isChecked());
  clock.advanceTo(0.099);
  EXPECT_TRUE(lamp->isChecked());
  clock.advanceTo(0.1);
  EXPECT_FALSE(lamp->isChecked());
}

TEST_F(ButtonTest, ZoomFactor) {
  button_view* b = make(def("1", "moveGrid", "1"));
  control_value v;
  v.kind = CV_set;
  v.value = 16383;
  b->received_private_ui_action(UI_zoom, 1, v);
  EXPECT_EQ(b->zoom_factor(), 1.0);
  v.value = 32766;
  b->received_private_ui_action(UI_zoom, 0, v);
  EXPECT_EQ(b->zoom_factor(), 10.0);
  v.kind = CV_set;
  v.value = 0;
  b->received_private_ui_action(UI_zoom, 1, v);
  v.kind = CV_increment;
  v.value = 32766;
  for (int i = 0; i < 3; ++i) b->received_private_ui_action(UI_zoom, 1, v);
  EXPECT_EQ(b->zoom_factor(), 3.0);
  v.kind = CV_decrement;
  for (int i = 0; i < 5; ++i) b->received_private_ui_action(UI_zoom, 1, v);
  // 0.8f widened to double is about 0.800000012, not 0.8, so the expected value is written as the
  // same conversion.
  EXPECT_EQ(b->zoom_factor(), double(0.8f));
  // The kind is still CV_decrement; a NaN amount must leave the factor as it was.
  v.value = std::nan("");
  b->received_private_ui_action(UI_zoom, 1, v);
  EXPECT_EQ(b->zoom_factor(), double(0.8f));
  b->received_private_ui_action(UI_zoom, 2, v);  // another deck
}

TEST_F(ButtonTest, MenusThroughTheAnswerer) {
  // Deck type.
  button_view* type = make(def("1", "panel_select_menu", "A_deck|A_sampler|A_arranger|A_input",
                               "buttons/2d_song_A_deck_o"));
  // The item's text carries its mnemonic &, and the answerer compares from the first character, so
  // the & belongs in the prefix.
  chooseMenuItem("&Sampler");
  QTest::mousePress(type, Qt::LeftButton);
  QTest::mouseRelease(type, Qt::LeftButton);
  ASSERT_EQ(hub.actions.size(), 1);
  EXPECT_EQ(hub.actions[0].action, UI_show_panel);
  // The choice goes out on channel 1000, not on the button's own channel 1, with the panel's name
  // from the definition as its text.
  EXPECT_EQ(hub.actions[0].channel, 1000);
  EXPECT_EQ(hub.actions[0].value.text, "A_sampler");
  chooseMenuItem("");
  QTest::mousePress(type, Qt::LeftButton);
  QTest::mouseRelease(type, Qt::LeftButton);
  EXPECT_EQ(hub.actions.size(), 1);

  // Effect choice: slots {3, 5, 0}, slot 2: effect 3 is left out, 5 and
  // "No Effect" are listed.
  hub.actions.clear();
  menus.clear();
  button_view* fx = make(def("1", "effect_select", "2"));
  AUDIOEffects effects;
  for (const char* name : {"No Effect", "Echo", "Flanger", "Rock & Roll", "Phaser", "Reverb"}) {
    AUDIOEffectDescriptor e;
    e.name = name;
    effects.effects << e;
  }
  effects.order = {3, 5, 0};
  prop(fx, 44, QVariant::fromValue(effects));
  chooseMenuItem("Phaser");
  QTest::mousePress(fx, Qt::LeftButton);
  ASSERT_EQ(menus.size(), 1);
  EXPECT_EQ(menus[0], (QStringList{"No Effect", "Echo", "Flanger", "Phaser", "Reverb"}));
  ASSERT_EQ(hub.actions.size(), 1);
  // The payload is the effect's index, not the menu row: Phaser is effect 4 but stands in row 3,
  // counted from 0, because effect 3 of slot 1 was left out. Effect 0 stays listed although slot 3
  // holds it.
  EXPECT_EQ(hub.actions[0].value.payload.toInt(), 4);
  QTest::mouseRelease(fx, Qt::LeftButton);

  // Loop length: item i sets 2^i, the current one is checked.
  hub.actions.clear();
  menus.clear();
  // The 4 in the definition checks item 2, since 2^2 = 4, and that item reads 1/2: the values
  // count eighths. So "16" is item 7 and sends 16 x 8 = 128.
  button_view* loop = make(def("1", "loop_select", "4"));
  chooseMenuItem("16");
  QTest::mousePress(loop, Qt::LeftButton);
  QTest::mouseRelease(loop, Qt::LeftButton);
  ASSERT_EQ(menus.size(), 1);
  EXPECT_EQ(menus[0], (QStringList{"1/8", "1/4", "1/2*", "1", "2", "4", "8", "16", "32"}));
  ASSERT_EQ(hub.actions.size(), 1);
  EXPECT_EQ(hub.actions[0].value.kind, CV_set);
  EXPECT_EQ(hub.actions[0].value.value, 128.0);  // item 7: 2^7

  // Sample menu: "N: name", checked while playing; "&" shown as written.
  hub.actions.clear();
  menus.clear();
  button_view* select = make(def("1", "sample_select", "1"));
  AUDIOSamples samples;
  samples.entries.resize(2);
  samples.entries[0].title = "Kick";
  samples.entries[1].title = "Rock & Roll";
  samples.entries[1].playing = true;
  prop(select, 45, QVariant::fromValue(samples), 0);
  chooseMenuItem("2:");
  QTest::mousePress(select, Qt::LeftButton);
  QTest::mouseRelease(select, Qt::LeftButton);
  ASSERT_EQ(menus.size(), 1);
  // Titles get their & doubled for the menu, or Qt would take it for a mnemonic and hide it. The
  // number in front counts from 1 and is also the value sent.
  EXPECT_EQ(menus[0], (QStringList{"1: Kick", "2: Rock && Roll*"}));
  ASSERT_EQ(hub.actions.size(), 1);
  EXPECT_EQ(hub.actions[0].value.value, 2.0);

  // The popup's choice sends the path as text and payload.
  hub.actions.clear();
  button_view* popup = make(def("1", "show_popup_sample_load", "0"));
  // The list is drawn at the style's 28 pixels in the program's own face,
  // not in the narrow face the deck read-outs' family stands for.
  view::installSkinFonts();
  QMenu* list = popup->popup_menu();
  ASSERT_NE(list, nullptr);
  // The style's font is applied when a widget is polished, which otherwise happens as it is first
  // shown; the list is not shown here.
  list->ensurePolished();
  EXPECT_EQ(list->font().pixelSize(), 28);
  EXPECT_EQ(QFontInfo(list->font()).family().toStdString(),
            QFontInfo(QApplication::font()).family().toStdString());
  QAction item("/samples/Rock & Roll.wav");
  item.setData(QStringLiteral("/samples/Rock & Roll.wav"));
  // The slot is called directly with a hand-made item, so no popup opens. The single & must come
  // through unchanged in both text and payload, as it is part of a file path.
  popup->loadSample(&item);
  ASSERT_EQ(hub.actions.size(), 1);
  EXPECT_EQ(hub.actions[0].action, UI_sample_load);
  EXPECT_EQ(hub.actions[0].value.text, "/samples/Rock & Roll.wav");
  EXPECT_EQ(hub.actions[0].value.payload.toString(), "/samples/Rock & Roll.wav");
}

TEST_F(ButtonTest, FileDialogsPutTheChosenPathInThePayload) {
  button_view* save = make(def("1001", "sample_save", "1", "buttons/2d_sampler_rec"));
  QString caption, label;
  MessageBoxProvider::setDialogAnswerer([&](QDialog& dialog) {
    auto& files = static_cast<QFileDialog&>(dialog);
    caption = files.windowTitle();
    label = files.labelText(QFileDialog::FileType);
    files.selectFile("/tmp/loop.wav");
    return int(QDialog::Accepted);
  });
  QTest::mousePress(save, Qt::LeftButton);
  QTest::mouseRelease(save, Qt::LeftButton);
  EXPECT_EQ(caption, "Save sample");
  EXPECT_EQ(label, "Type");
  ASSERT_EQ(hub.actions.size(), 1);
  EXPECT_TRUE(hub.actions[0].value.payload.toString().endsWith("loop.wav"));

  test::installBoxAnswerer();  // cancels
  hub.actions.clear();
  QTest::mousePress(save, Qt::LeftButton);
  QTest::mouseRelease(save, Qt::LeftButton);
  EXPECT_TRUE(hub.actions.isEmpty());
  EXPECT_EQ(test::answeredDialogs().size(), 1);
}

TEST_F(ButtonTest, ResettingTheFirstBeatOfAPlayingDeckIsAnError) {
  button_view* reset =
      make(def("1", "reset_first_beat_notPlaying", "0", "buttons/2d_song_bpm_reset"));
  QSignalSpy errors(&hub, &view::view_hub::send_error);
  // Property 11 marks deck 1 as playing, which blocks the reset; property 12 further down marks it
  // paused and lets the next press through.
  prop(reset, 11, 1);
  QTest::mousePress(reset, Qt::LeftButton);
  QTest::mouseRelease(reset, Qt::LeftButton);
  EXPECT_TRUE(hub.actions.isEmpty());
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors[0][0].value<DJErrorEnum>(), DJErrorEnum(8));
  const UIDJError error = errors[0][2].value<UIDJError>();
  EXPECT_EQ(error.message, "Playing Deck 1, Stop deck to set First Beat position!");
  EXPECT_EQ(error.priority, 95);
  prop(reset, 12, 1);
  QTest::mousePress(reset, Qt::LeftButton);
  EXPECT_EQ(hub.actions.size(), 1);
}

// A touch acts as a left press and release at the first touch point, and
// tells the settings that touch is in use.
TEST_F(ButtonTest, TouchPressesAndReleases) {
  app_settings::update([](published_settings& s) { s.touch_used = false; });
  button_view* cue = make(def("1", "cue_stop", "auto temporary", "buttons/2d_track_cue"));
  QPointingDevice* device = QTest::createTouchDevice();
  // touchEvent() returns a temporary that sends the event when it is destroyed at the end of the
  // statement, so the checks on the next lines already see its effect.
  QTest::touchEvent(cue, device).press(0, QPoint(5, 5));
  EXPECT_TRUE(app_settings::published()->touch_used);
  ASSERT_EQ(hub.actions.size(), 1);
  EXPECT_TRUE(hub.actions[0].value.pressed);
  QTest::touchEvent(cue, device).release(0, QPoint(5, 5));
  ASSERT_EQ(hub.actions.size(), 2);
  EXPECT_FALSE(hub.actions[1].value.pressed);
}

}  // namespace
