// The action entry against fake decks: for each action, channel and value,
// which deck operations run with which arguments and which state values and
// errors the engine sends, in order.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <tuple>

#include "app/appsettings.h"
#include "app/conditionflags.h"
#include "app/settingsmanager.h"
#include "audio/engine/basscontrol.h"
#include "audio/engine/deckrecords.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "enginetest.h"
#include "fakedeck.h"

namespace dj::audio {
namespace {

control_value cv(int kind, double value = 0) {
  control_value v;
  v.kind = kind;
  v.value = value;
  v.valid = true;
  v.pressed = true;
  return v;
}
control_value set(double value) { return cv(CV_set, value); }
control_value inc(double value) { return cv(CV_increment, value); }
control_value dec(double value) { return cv(CV_decrement, value); }
control_value released(control_value v) {
  v.pressed = false;
  return v;
}
control_value temporary(control_value v, bool pressed) {
  v.temporary = true;
  v.pressed = pressed;
  return v;
}
control_value with(control_value v, const QVariant& payload) {
  v.payload = payload;
  return v;
}

QString num(double x) { return QString::number(x, 'g', 12); }
QString numf(double x) { return QString::number(static_cast<float>(x), 'g', 7); }

QString describe(const QVariant& v) {
  const int type = v.userType();
  if (type == QMetaType::Bool) return v.toBool() ? "true" : "false";
  if (type == QMetaType::Int) return QString::number(v.toInt());
  if (type == QMetaType::Double || type == QMetaType::Float) return num(v.toDouble());
  if (type == qMetaTypeId<AudioProp>()) {
    const auto p = v.value<AudioProp>();
    return QString("prop %1 %2 %3").arg(num(p.steps), num(p.value), num(p.defaultValue));
  }
  if (type == qMetaTypeId<AUDIOEffectLimitInfo>()) {
    const auto l = v.value<AUDIOEffectLimitInfo>();
    return QString("limit %1 %2 %3 %4")
        .arg(l.bank)
        .arg(l.isLower ? "lower" : "upper")
        .arg(l.value)
        .arg(l.slot);
  }
  if (type == qMetaTypeId<UIDJError>()) {
    const auto e = v.value<UIDJError>();
    return QString("%1 \"%2\" %3 %4").arg(e.code).arg(e.message).arg(e.priority).arg(e.deck);
  }
  if (type == qMetaTypeId<AUDIOBPMResults>()) {
    const auto r = v.value<AUDIOBPMResults>();
    QStringList beats;
    for (const AUDIOBeatInfo& b : r.beats) beats << num(b.time) + "/" + num(b.bpm);
    return "beats " + beats.join(',');
  }
  return v.toString();
}

std::string text(const QStringList& list) { return list.join(" | ").toStdString(); }

class DispatcherTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    app_settings::update([](published_settings& p) {
      p.general_options.jogPitchBendSensitivity = 50;
      p.general_options.cueSensitivity = 50;
    });
    fresh();
  }

  // A new engine with fresh decks, nothing recorded yet.
  void fresh() {
    BassControl::deleteInstance();
    engine = nullptr;
    // The engine keeps these two across runs.
    settings_manager::instance()->setValue(Settings_Audio, "headphone-volume", "1");
    settings_manager::instance()->setValue(Settings_Audio, "master-volume", "1");
    // Each run starts from the default effect setup, whatever the last stored.
    settings_manager::instance()->setValue(Settings_General, "FX-reset", "1");
    decks.clear();
    start();
    forget();
  }
  void forget() {
    for (FakeDeck* d : decks) d->calls.clear();
    sent.clear();
  }

  void act(UIActionEnum action, int channel, const control_value& value) {
    inEngine([&] { engine->received_ui_action(action, channel, value); });
  }

  // State values as "id@channel value", errors as "error id@channel ...".
  QStringList emitted() const {
    QStringList out;
    for (const Sent& s : sent) {
      if (s.signal != 0 && s.signal != 3) continue;
      out << QString("%1%2@%3 %4")
                 .arg(s.signal == 3 ? "error " : "")
                 .arg(s.id)
                 .arg(s.channel)
                 .arg(describe(s.value));
    }
    return out;
  }

  struct Row {
    const char* name;
    std::function<void()> setup;
    UIActionEnum action;
    int channel;
    control_value value;
    QStringList deck1;  // calls on deck 1
    QStringList deck2;  // calls on deck 2
    QStringList emitted = {};
    std::function<void()> check = {};
  };

  void run(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      fresh();
      if (r.setup) r.setup();
      forget();
      act(r.action, r.channel, r.value);
      EXPECT_EQ(text(deck(1)->calls), text(r.deck1));
      EXPECT_EQ(text(deck(2)->calls), text(r.deck2));
      EXPECT_EQ(text(emitted()), text(r.emitted));
      if (r.check) r.check();
    }
  }

  // Deck 1 holds a 200 s track at 10 s, stopped.
  void loaded1() {
    deck(1)->loaded = true;
    deck(1)->length = 200.0;
    deck(1)->position = 10.0;
  }
  void automixOn() {
    inEngine([this] { engine->setAutomixState(1); });
  }
};

// ---------------------------------------------------------------------------
// Entry and target

TEST_F(DispatcherTest, TheChannelPicksTheDeck) {
  struct Case {
    const char* name;
    int channel;
    bool loaded1, playing1, loaded2, playing2;
    int active;  // index
    int target;  // deck that plays, 0 none
  } cases[] = {
      {"active is deck 1", -1, true, true, true, true, 0, 1},
      {"active is deck 2", -1, false, false, false, false, 1, 2},
      {"default: first empty deck", 0, false, false, false, false, 0, 1},
      {"default: deck 2 is empty", 0, true, false, false, false, 0, 2},
      {"default: first stopped deck", 0, true, true, true, false, 0, 2},
      {"default: deck 1 stopped", 0, true, false, true, true, 0, 1},
      {"default: both playing, none", 0, true, true, true, true, 0, 0},
      {"deck 1", 1, true, true, true, true, 1, 1},
      {"deck 2", 2, false, false, false, false, 0, 2},
      {"channel 3 is nothing", 3, false, false, false, false, 0, 0},
      {"channel 4 is nothing", 4, false, false, false, false, 0, 0},
      {"pad channel has no deck", 1001, false, false, false, false, 0, 0},
      {"sequencer channel has no deck", 20001, false, false, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    deck(1)->loaded = c.loaded1;
    deck(1)->playing = c.playing1;
    deck(2)->loaded = c.loaded2;
    deck(2)->playing = c.playing2;
    inEngine([&] { engine->setActiveDeckIndex(c.active); });
    act(UI_play, c.channel, set(0));
    for (int n : {1, 2}) EXPECT_EQ(deck(n)->calls.contains("play"), n == c.target) << n;
    if (c.channel == 0) {
      EXPECT_EQ(engine->defaultDeck(), c.target ? deck(c.target) : nullptr);
    }
  }
}

TEST_F(DispatcherTest, EngineRowsRunOnEveryChannelThatIsNotDropped) {
  for (int channel : {-1, 0, 1, 2, 100, 1001, 20003}) {
    fresh();
    act(UI_scratch_mode, channel, set(0));
    EXPECT_EQ(text(emitted()), text({QString("76@%1 true").arg(channel)})) << channel;
  }
}

TEST_F(DispatcherTest, UnknownActionsBadChannelsAndGarbageValuesChangeNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    int action;
    int channel;
    control_value value;
  } cases[] = {
      {"action 0", 0, 1, set(0)},
      {"action 192", 192, 1, set(0)},
      {"negative action", -7, 1, set(0)},
      {"channel -2", UI_play, -2, set(0)},
      {"channel 5", UI_play, 5, set(0)},
      {"channel 99", UI_headphone_volume, 99, set(100)},
      {"channel 3 for an engine row", UI_scratch_mode, 3, set(0)},
      {"not a number", UI_headphone_volume, 0, set(nan)},
      {"infinite", UI_song_pos, 1, set(inf)},
      {"minus infinity", UI_loop_shift, 1, dec(-inf)},
      {"kind beyond the table", UI_headphone_volume, 0, cv(42, 100)},
      {"negative kind", UI_crossfader_toggle_source_left, 1, cv(-1, 0)},
      {"ignored action", UI_minimize, 1, set(0)},
      {"a pad channel for a deck row", UI_loop, 1002, set(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    loaded1();
    deck(1)->looping = true;
    deck(1)->loopStart = 10;
    deck(1)->loopEnd = 12;
    const double headphones = engine->parameter(BassControl::HeadphoneVolume).current;
    act(static_cast<UIActionEnum>(c.action), c.channel, c.value);
    EXPECT_TRUE(deck(1)->calls.isEmpty()) << text(deck(1)->calls);
    EXPECT_TRUE(deck(2)->calls.isEmpty()) << text(deck(2)->calls);
    EXPECT_TRUE(sent.empty()) << text(emitted());
    EXPECT_EQ(engine->parameter(BassControl::HeadphoneVolume).current, headphones);
    EXPECT_EQ(deck(1)->side, 1);
    EXPECT_FALSE(engine->scratchMode());
  }
}

// ---------------------------------------------------------------------------
// Transport, seek, pitch bend and scratch

TEST_F(DispatcherTest, Transport) {
  const auto playing = [this] {
    loaded1();
    deck(1)->playing = true;
  };
  // This engine has no output: starting a deck says nothing will be heard.
  const QString silent =
      "error 0@0 0 \"Nothing can be heard: no sound output is open. Choose one in Settings > "
      "audio.\" 10 0";
  // clang-format off
  run({
      {"play", [this] { loaded1(); }, UI_play, 1, set(0), {"play"}, {}, {silent}},
      {"pause", playing, UI_pause, 1, set(0), {"pause"}, {}},
      {"stop", playing, UI_stop, 1, set(0), {"stop"}, {}},
      {"play ends automix first", [this] { automixOn(); }, UI_play, 1, set(0), {"play"}, {},
       {"59@0 0", silent}},
      {"play_pause on a stopped deck", [this] { loaded1(); }, UI_play_pause, 1, set(0), {"play"},
       {}, {silent}},
      {"play_pause on a playing deck", playing, UI_play_pause, 1, set(0), {"pause"}, {}},
      {"play_pause while cueing plays on", [&] {
         playing();
         deck(1)->cueing = true;
       }, UI_play_pause, 1, set(0), {"play"}, {}, {silent}},
      {"play_pause ends a hot-cue preview only", [&] {
         playing();
         deck(1)->hotCueing = true;
       }, UI_play_pause, 1, set(0), {"setHotCueing 0"}, {}},
      {"play_pause plays a stopped deck whatever its preview flag", [this] {
         loaded1();
         deck(1)->hotCueing = true;
       }, UI_play_pause, 1, set(0), {"play"}, {}, {silent}},
      {"play_pause ends automix", [this] { automixOn(); }, UI_play_pause, 2, set(0), {}, {"play"},
       {"59@0 0", silent}},
      {"unload_deck", playing, UI_unload_deck, 1, set(0), {"close", "sendAllProperties"}, {},
       {"59@0 0"}},
      {"song_pos", [this] { loaded1(); }, UI_song_pos, 1, set(16383), {"setPositionSeconds 100"},
       {}},
      {"song_pos leaves a loop", [this] {
         loaded1();
         deck(1)->looping = true;
       }, UI_song_pos, 1, set(32766), {"removeLoop", "sendLoopInfo", "setPositionSeconds 200"}, {}},
      {"reverse on", [this] { loaded1(); }, UI_reverse, 1, set(0), {"setReverse 1"}, {}},
      {"reverse off", [this] {
         loaded1();
         deck(1)->reverse = true;
       }, UI_reverse, 1, set(0), {"setReverse 0"}, {}},
      {"scratch mode on", {}, UI_scratch_mode, 0, set(0), {}, {}, {"76@0 true"}},
      {"scratch mode off stops touched decks", [this] {
         act(UI_scratch_mode, 0, set(0));
         deck(2)->scratching = true;
       }, UI_scratch_mode, -1, set(0), {}, {"scratchStop"}, {"76@-1 false"}},
  });
  // clang-format on
}

TEST_F(DispatcherTest, SeekAndSkipBeat) {
  const double step4 = 4 * 0.5 * 0.25 / 33;  // 4 steps at 120 BPM
  const auto playing = [this] {
    loaded1();
    deck(1)->playing = true;
  };
  // clang-format off
  run({
      {"seek forward", [this] { loaded1(); }, UI_seek, 1, inc(4),
       {"setPositionSeconds " + num(10 + step4)}, {}},
      {"seek back", [this] { loaded1(); }, UI_seek, 1, dec(4),
       {"setPositionSeconds " + num(10 - step4)}, {}},
      {"seek to an absolute place", [this] { loaded1(); }, UI_seek, 1, set(16383),
       {"setPositionSeconds 100"}, {}},
      {"seek stops at the start", [this] {
         loaded1();
         deck(1)->position = 0.001;
       }, UI_seek, 1, dec(400), {"setPositionSeconds 0"}, {}},
      {"seek stops at the end", [this] {
         loaded1();
         deck(1)->position = 199.99;
       }, UI_seek, 1, inc(400), {"setPositionSeconds 200"}, {}},
      {"seek ignores a playing deck", playing, UI_seek, 1, inc(4), {}, {}},
      {"seek with a true payload moves a playing deck", playing, UI_seek, 1, with(inc(4), true),
       {"setPositionSeconds " + num(10 + step4)}, {}},
      {"seek ignores a touched deck", [this] {
         loaded1();
         deck(1)->scratching = true;
       }, UI_seek, 1, inc(4), {}, {}},
      {"held seek starts the repeating seek", [this] { loaded1(); }, UI_seek, 1,
       temporary(dec(4), true), {"startSeek " + num(-step4)}, {}},
      {"released seek stops it", [this] { loaded1(); }, UI_seek, 1, temporary(dec(4), false),
       {"stopSeek"}, {}},
      {"skip a beat", [this] { loaded1(); }, UI_skip_beat, 1, inc(1), {"setPositionSeconds 10.5"},
       {}},
      {"skip a beat back", [this] { loaded1(); }, UI_skip_beat, 1, dec(1),
       {"setPositionSeconds 9.5"}, {}},
      {"skip back before the start", [this] {
         loaded1();
         deck(1)->position = 0.2;
       }, UI_skip_beat, 1, dec(1), {"setPositionSeconds 0"}, {}},
      {"skip past the end stops", [this] {
         loaded1();
         deck(1)->position = 199.8;
       }, UI_skip_beat, 1, inc(1), {"stop"}, {}},
      {"skip onto the end is a seek", [this] {
         loaded1();
         deck(1)->position = 199.5;
       }, UI_skip_beat, 1, inc(1), {"setPositionSeconds 200"}, {}},
      {"held skip repeats", [this] { loaded1(); }, UI_skip_beat, 1, temporary(dec(1), true),
       {"startSeek -0.5"}, {}},
      {"released skip", [this] { loaded1(); }, UI_skip_beat, 1, temporary(inc(1), false),
       {"stopSeek"}, {}},
  });
  // clang-format on
}

TEST_F(DispatcherTest, PitchBendAndScratch) {
  const double jog = 50 / 100.0 * (1.0 / 512) * 4.0;
  const auto playing = [this] {
    loaded1();
    deck(1)->playing = true;
  };
  const auto scratchMode = [&] {
    playing();
    act(UI_scratch_mode, 0, set(0));
  };
  // clang-format off
  run({
      {"jog on a playing deck", playing, UI_pitch_bend, 1, inc(1),
       {"setPitchBend " + num(jog) + " 40"}, {}},
      {"jog back", playing, UI_pitch_bend, 1, dec(1), {"setPitchBend " + num(-jog) + " 40"}, {}},
      {"held bend", playing, UI_pitch_bend, 1, temporary(inc(1), true), {"setPitchBend 0.02 0"},
       {}},
      {"held bend back", playing, UI_pitch_bend, 1, temporary(dec(1), true),
       {"setPitchBend -0.02 0"}, {}},
      {"bend released", playing, UI_pitch_bend, 1, temporary(dec(1), false), {"setPitchBend 0 0"},
       {}},
      {"jog on a stopped deck nudges the position", [this] { loaded1(); }, UI_pitch_bend, 1, inc(1),
       {"setPositionSeconds 10.005"}, {}},
      {"nudged back", [this] { loaded1(); }, UI_pitch_bend, 1, dec(1), {"setPositionSeconds 9.995"},
       {}},
      {"nudge stops at the start", [this] {
         loaded1();
         deck(1)->position = 0.001;
       }, UI_pitch_bend, 1, dec(1), {"setPositionSeconds 0"}, {}},
      {"wheel outside scratch mode bends", playing, UI_scratch, 1, inc(300),
       {"setPitchBend " + num(jog) + " 40"}, {}},
      {"wheel at rest does nothing", playing, UI_scratch, 1, set(0), {}, {}},
      {"wheel on a stopped deck does nothing", [this] { loaded1(); }, UI_scratch, 1, inc(300), {},
       {}},
      {"wheel with a true payload scratches", playing, UI_scratch, 1, with(inc(300), true),
       {"scratchTo 300 0"}, {}},
      {"scratch mode: jog", scratchMode, UI_scratch, 1, inc(300.7), {"scratchTo 300 0"}, {}},
      {"scratch mode: backwards", scratchMode, UI_scratch, 1, dec(300), {"scratchTo -300 0"}, {}},
      {"scratch mode: touch wheel stops by itself", scratchMode, UI_scratch_touchwheel, 1, inc(12),
       {"scratchTo 12 1"}, {}},
      {"scratch mode: a stopped deck scratches too", [this] {
         loaded1();
         act(UI_scratch_mode, 0, set(0));
       }, UI_scratch, 1, inc(5), {"scratchTo 5 0"}, {}},
      {"scratch mode: release", scratchMode, UI_scratch, 1, released(inc(0)), {"scratchStop"}, {}},
  });
  // clang-format on
}

TEST_F(DispatcherTest, SyncSnapsToAPowerOfTwoAndAlignsThePhase) {
  // Deck 2 syncs to the active deck 1; deck 2's beats lie 20 ms after deck 1's.
  const auto both = [this](double ownBpm, double otherBpm) {
    for (int n : {1, 2}) {
      deck(n)->loaded = deck(n)->playing = true;
      deck(n)->length = 200;
      deck(n)->position = 10.1;
      deck(n)->beatLength = 0.5;
    }
    deck(2)->firstBeat = 0.02;
    deck(2)->trackBpm = ownBpm;
    deck(1)->bpm = otherBpm;
  };
  // clang-format off
  run({
      {"same family", [&] { both(125, 128); }, UI_sync, 2, set(0), {"setSynced 0"},
       {"matchBpm 128", "setPositionSeconds 10.12", "setSynced 1"}},
      {"half tempo", [&] { both(70, 128); }, UI_sync, 2, set(0), {"setSynced 0"},
       {"matchBpm 64", "setPositionSeconds 10.12", "setSynced 1"}},
      {"double tempo", [&] { both(250, 128); }, UI_sync, 2, set(0), {"setSynced 0"},
       {"matchBpm 256", "setPositionSeconds 10.12", "setSynced 1"}},
      {"own BPM below 30", [&] { both(29.9, 128); }, UI_sync, 2, set(0), {}, {}},
      {"other BPM below 30", [&] { both(125, 0); }, UI_sync, 2, set(0), {}, {}},
      {"refused match", [&] {
         both(125, 128);
         deck(2)->matchAccepted = false;
       }, UI_sync, 2, set(0), {}, {"matchBpm 128"}},
      {"phase past the end keeps the position", [&] {
         both(125, 128);
         deck(2)->position = 199.99;
       }, UI_sync, 2, set(0), {}, {"matchBpm 128"}},
      {"release does nothing", [&] { both(125, 128); }, UI_sync, 2, released(set(0)), {}, {}},
  });
  // clang-format on
}

// ---------------------------------------------------------------------------
// Cues

TEST_F(DispatcherTest, CueButtons) {
  struct Case {
    const char* name;
    bool playing, pressed, atCue, cueing;
    int active;
    QStringList cueStop, cuePlay, smartCue;
  } cases[] = {
      {"stopped, no cue yet",
       false,
       true,
       false,
       false,
       -1,
       {"setCue 1"},
       {"setCue 1"},
       {"setCue 1"}},
      {"stopped at the cue",
       false,
       true,
       true,
       false,
       2,
       {"play", "setCueing 1"},
       {},
       {"play", "setSmartCueing 1"}},
      {"stopped away from the cue moves it",
       false,
       true,
       false,
       false,
       2,
       {"setCue 2"},
       {"setCue 2"},
       {"setCue 2"}},
      {"released on a stopped deck", false, false, false, false, 2, {}, {"play"}, {}},
      {"released while previewing",
       true,
       false,
       true,
       true,
       2,
       {"pause", "setCueing 0", "goToCue 2"},
       {"setCueing 0", "goToCue 2"},
       {"pause", "setSmartCueing 0", "goToCue 2"}},
      {"pressed while playing",
       true,
       true,
       false,
       false,
       2,
       {"pause", "setCueing 0", "goToCue 2"},
       {"setCueing 0", "goToCue 2"},
       {"setSmartCueing 0", "goToCue 2"}},
      {"pressed while playing without a cue",
       true,
       true,
       false,
       false,
       -1,
       {"pause", "setCueing 0", "setCue 1"},
       {"setCueing 0", "setCue 1"},
       {"setSmartCueing 0", "setCue 1"}},
      {"released while playing", true, false, false, false, 2, {}, {"play"}, {}},
  };
  for (const Case& c : cases) {
    for (auto [action, expected] :
         {std::pair{UI_cue_stop, c.cueStop}, std::pair{UI_cue_play, c.cuePlay},
          std::pair{UI_smart_cue, c.smartCue}}) {
      SCOPED_TRACE(std::string(c.name) + " / " + action_name(action).toStdString());
      fresh();
      loaded1();
      deck(1)->playing = c.playing;
      deck(1)->atCue = c.atCue;
      deck(1)->cueing = c.cueing;
      deck(1)->activeCue = c.active;
      act(action, 1, c.pressed ? set(0) : released(set(0)));
      EXPECT_EQ(text(deck(1)->calls), text(expected));
    }
  }
}

TEST_F(DispatcherTest, CuePlayPressedAwayFromTheCueMovesItAndTheReleasePlays) {
  loaded1();
  deck(1)->activeCue = 1;
  act(UI_cue_play, 1, set(0));
  act(UI_cue_play, 1, released(set(0)));
  EXPECT_EQ(text(deck(1)->calls), text({"setCue 1", "play"}));
}

TEST_F(DispatcherTest, HotCuesAndNumberedCues) {
  const auto cue3 = [this](bool playing) {
    loaded1();
    deck(1)->cues = {3};
    deck(1)->playing = playing;
  };
  const velocity_data soft{1, 100};
  const velocity_data none{1, 0};
  // clang-format off
  run({
      {"unset hot cue is set here", [this] { loaded1(); }, UI_hot_cue, 1, set(3), {"setCue 3"}, {}},
      {"unset hot cue released is set too", [this] { loaded1(); }, UI_hot_cue, 1, released(set(3)),
       {"setCue 3"}, {}},
      {"hot cue on a stopped deck jumps and plays", [&] { cue3(false); }, UI_hot_cue, 1, set(3),
       {"goToCue 3", "play"}, {}},
      {"velocity makes it a preview", [&] { cue3(false); }, UI_hot_cue, 1,
       with(set(3), QVariant::fromValue(soft)), {"goToCue 3", "setHotCueing 1", "play"}, {}},
      {"velocity 0 is no preview", [&] { cue3(false); }, UI_hot_cue, 1,
       with(set(3), QVariant::fromValue(none)), {"goToCue 3", "play"}, {}},
      {"hot cue while playing jumps", [&] { cue3(true); }, UI_hot_cue, 1, set(3), {"goToCue 3"},
       {}},
      {"preview ends back at the cue", [&] {
         cue3(true);
         deck(1)->hotCueing = true;
       }, UI_hot_cue, 1, released(set(3)), {"setHotCueing 0", "goToCue 3", "pause"}, {}},
      {"release without a preview", [&] { cue3(true); }, UI_hot_cue, 1, released(set(3)), {}, {}},
      {"set_cue", [this] { loaded1(); }, UI_set_cue, 1, set(5.9), {"setCue 5"}, {}},
      {"goto_cue", [this] { loaded1(); }, UI_goto_cue, 1, set(4), {"goToCue 4"}, {}},
      {"delete_cue", [this] { loaded1(); }, UI_delete_cue, 1, set(0), {"removeCue 0"}, {}},
      {"set_cue_name", [this] { loaded1(); }, UI_set_cue_name, 1, [] {
         control_value v = set(2);
         v.text = "Drop";
         return v;
       }(), {"setCueName 2 Drop"}, {}},
  });
  // clang-format on
}

// ---------------------------------------------------------------------------
// Loops

TEST_F(DispatcherTest, LoopRows) {
  // Deck 1 at 10 s of 200 s, 0.5 s a beat, loop length 4 beats.
  const auto looping = [this](double start, double end) {
    loaded1();
    deck(1)->looping = true;
    deck(1)->loopStart = start;
    deck(1)->loopEnd = end;
  };
  const auto lengthIs = [this](double beats) {
    return [this, beats] { EXPECT_EQ(deck(1)->p(Deck::Param::LoopLength).current, beats); };
  };
  const auto presetIs = [this](double beats) {
    return [this, beats] { EXPECT_EQ(deck(1)->presetLoop, beats); };
  };
  // clang-format off
  run({
      {"loop 0 sets a loop of the current length", [this] { loaded1(); }, UI_loop, 1, set(0),
       {"SetLoopStart 1", "SetLoopEnd 12 0 1", "sendLoopInfo"}, {}},
      {"loop 0 again switches it off", [&] { looping(10, 12); }, UI_loop, 1, set(0),
       {"removeLoop", "sendLoopInfo"}, {}, {"112@1 4"}},
      {"loop of the same length switches it off", [&] { looping(10, 12); }, UI_loop, 1, set(4),
       {"SetLoopLength 4", "removeLoop", "sendLoopInfo"}, {}, {"112@1 4"}},
      {"loop of another length resizes", [&] { looping(10, 12); }, UI_loop, 1, set(8),
       {"SetLoopLength 8", "SetLoopEnd 14 0 1", "sendLoopInfo"}, {}, {}, presetIs(8)},
      {"loop from a set start", [this] {
         loaded1();
         deck(1)->loopStart = 9;
       }, UI_loop, 1, set(2), {"SetLoopLength 2", "SetLoopEnd 10 0 1", "sendLoopInfo"}, {}},
      {"refused end sends nothing", [this] {
         loaded1();
         deck(1)->loopEndAccepted = false;
       }, UI_loop, 1, set(0), {"SetLoopStart 1", "SetLoopEnd 12 0 1"}, {}},
      {"loop + doubles a running loop", [&] { looping(10, 12); }, UI_loop, 1, inc(1),
       {"SetLoopLength 8", "SetLoopEnd 14 0 1", "sendLoopInfo"}, {}, {}, presetIs(8)},
      {"loop - halves the length", [this] { loaded1(); }, UI_loop, 1, dec(1),
       {"SetLoopLength 2", "sendLoopInfo"}, {}, {}, presetIs(2)},
      {"loop + at 32 does nothing", [this] {
         loaded1();
         deck(1)->p(Deck::Param::LoopLength).current = 32;
       }, UI_loop, 1, inc(1), {}, {}},
      {"loop_in while looping jumps to the start", [&] { looping(10, 12); }, UI_loop_in, 1, set(0),
       {"setPositionSeconds 10"}, {}},
      {"loop_in sets the start", [this] { loaded1(); }, UI_loop_in, 1, set(0),
       {"SetLoopStart 1", "sendLoopInfo"}, {}},
      {"loop_out leaves a loop and keeps its length", [&] { looping(10, 12); }, UI_loop_out, 1,
       set(0), {"removeLoop", "sendLoopInfo"}, {}, {"112@1 4"}, presetIs(4)},
      {"loop_out of an odd length", [&] {
         looping(10, 11.5);
         deck(1)->p(Deck::Param::LoopLength).current = 3;
       }, UI_loop_out, 1, set(0), {"removeLoop", "sendLoopInfo"}, {}},
      {"loop_out closes a started loop", [this] {
         loaded1();
         deck(1)->loopStart = 9;
       }, UI_loop_out, 1, set(0), {"SetLoopEnd 1", "SetLoopLength 2", "sendLoopInfo"}, {}, {},
       presetIs(2)},
      {"loop_out without a start", [this] { loaded1(); }, UI_loop_out, 1, set(0), {}, {}},
      {"loop_out refused", [this] {
         loaded1();
         deck(1)->loopStart = 9;
         deck(1)->loopEndAccepted = false;
       }, UI_loop_out, 1, set(0), {"SetLoopEnd 1"}, {}},
      {"loop_select in eighths", [&] { looping(10, 12); }, UI_loop_select, 1, set(16),
       {"SetLoopLength 2", "SetLoopEnd 11 0 0", "sendLoopInfo"}, {}},
      {"loop_select without a loop", [this] { loaded1(); }, UI_loop_select, 1, set(4),
       {"SetLoopLength 0.5", "sendLoopInfo"}, {}},
      {"loop_half while looping", [&] { looping(10, 12); }, UI_loop_half, 1, set(0),
       {"SetLoopLength 2", "SetLoopEnd 11 0 1", "sendLoopInfo"}, {}, {}, presetIs(2)},
      {"loop_double while looping", [&] { looping(10, 12); }, UI_loop_double, 1, set(0),
       {"SetLoopLength 8", "SetLoopEnd 14 0 0", "sendLoopInfo"}, {}, {}, presetIs(8)},
      {"loop_half without a loop steps the preset", [this] { loaded1(); }, UI_loop_half, 1, set(0),
       {"SetLoopLength 2", "stepLoopSelection 5"}, {}},
      {"loop_double without a loop", [this] { loaded1(); }, UI_loop_double, 1, set(0),
       {"SetLoopLength 8", "stepLoopSelection 4"}, {}},
      {"loop_half_double +", [&] { looping(10, 12); }, UI_loop_half_double, 1, inc(1),
       {"SetLoopLength 8", "SetLoopEnd 14 0 1", "sendLoopInfo"}, {}},
      {"loop_half_double ignores a set value", [&] { looping(10, 12); }, UI_loop_half_double, 1,
       set(2), {}, {}},
      {"loop_toggle starts a loop of the given length", [this] {
         loaded1();
         deck(1)->presetLoop = 4;
       }, UI_loop_toggle, 1, set(8),
       {"SetLoopLength 8", "SetLoopStart 1", "SetLoopEnd 14 0 1", "sendLoopInfo"}, {}, {},
       presetIs(8)},
      {"loop_toggle ends a loop", [&] {
         looping(10, 12);
         deck(1)->presetLoop = 4;
       }, UI_loop_toggle, 1, set(2), {"SetLoopLength 2", "removeLoop", "sendLoopInfo"}, {},
       {"112@1 2"}},
      {"loop_toggle without a preset", [this] {
         loaded1();
         deck(1)->presetLoop = 0;
       }, UI_loop_toggle, 1, set(8), {}, {}},
      {"loop_move_selection", [this] { loaded1(); }, UI_loop_move_selection, 1, dec(1),
       {"stepLoopSelection 5"}, {}},
      {"easy loop mode on", [this] { loaded1(); }, UI_toggle_easy_loop_mode, 1, set(0),
       {"setEasyLoopMode 1"}, {}},
      {"loop length kept by the evaluation", [&] { looping(10, 12); }, UI_loop_half, 1, set(0),
       {"SetLoopLength 2", "SetLoopEnd 11 0 1", "sendLoopInfo"}, {}, {}, lengthIs(2)},
  });
  // clang-format on
}

TEST_F(DispatcherTest, LoopShiftAndLoopLength) {
  // A 2 s loop from 10 s, 0.5 s a beat; half the scale is half a beat.
  const auto looping = [this](bool easy, double start = 10, double end = 12, double length = 200) {
    loaded1();
    deck(1)->easyLoop = easy;
    deck(1)->looping = true;
    deck(1)->loopStart = start;
    deck(1)->loopEnd = end;
    deck(1)->length = length;
  };
  const auto presetIs = [this](double beats) {
    return [this, beats] { EXPECT_EQ(deck(1)->presetLoop, beats); };
  };
  // clang-format off
  run({
      {"shift forward", [&] { looping(false); }, UI_loop_shift, 1, inc(16383),
       {"removeLoop", "SetLoopStart 10.25 0", "SetLoopEnd 12.25 0 0", "sendLoopInfo"}, {},
       {"73@1 prop -16383 0 0"}},
      {"shift back", [&] { looping(false); }, UI_loop_shift, 1, dec(16383),
       {"removeLoop", "SetLoopStart 9.75 0", "SetLoopEnd 11.75 0 0", "sendLoopInfo"}, {},
       {"73@1 prop 16383 0 0"}},
      {"shift before the start", [&] { looping(false, 0.1, 2.1); }, UI_loop_shift, 1, dec(16383),
       {}, {}},
      {"shift past the end", [&] { looping(false, 10, 12, 12.1); }, UI_loop_shift, 1, inc(16383),
       {}, {}},
      {"shift without a loop", [this] { loaded1(); }, UI_loop_shift, 1, inc(16383), {}, {}},
      {"shift refused", [&] {
         looping(false);
         deck(1)->loopEndAccepted = false;
       }, UI_loop_shift, 1, inc(16383),
       {"removeLoop", "SetLoopStart 10.25 0", "SetLoopEnd 12.25 0 0"}, {}},
      {"easy shift forward by the loop", [&] { looping(true); }, UI_loop_shift, 1, inc(1),
       {"removeLoop", "SetLoopStart 12 0", "SetLoopEnd 14 0 1", "sendLoopInfo"}, {},
       {"73@1 prop -1 0 0"}},
      {"easy shift back", [&] { looping(true); }, UI_loop_shift, 1, dec(1),
       {"removeLoop", "SetLoopStart 8 0", "SetLoopEnd 10 0 1", "sendLoopInfo"}, {},
       {"73@1 prop 1 0 0"}},
      {"easy shift back before the start", [&] { looping(true, 1, 3); }, UI_loop_shift, 1, dec(1),
       {}, {}},
      {"easy shift past the end", [&] { looping(true, 10, 12, 13.9); }, UI_loop_shift, 1, inc(1),
       {}, {}},
      {"longer", [&] { looping(false); }, UI_loop_length, 1, inc(16383),
       {"removeLoop", "SetLoopStart 10 0", "SetLoopEnd 12.25 0 0", "SetLoopLength 4.5",
        "sendLoopInfo"}, {}, {"74@1 prop -16383 0 0"}},
      {"shorter", [&] { looping(false); }, UI_loop_length, 1, dec(32766),
       {"removeLoop", "SetLoopStart 10 0", "SetLoopEnd 11.5 0 0", "SetLoopLength 3",
        "sendLoopInfo"}, {}, {"74@1 prop 32766 0 0"}},
      {"never below an eighth of a beat", [&] { looping(false); }, UI_loop_length, 1, dec(327660),
       {"removeLoop", "SetLoopStart 10 0", "SetLoopEnd 10.0625 0 0", "SetLoopLength 0.125",
        "sendLoopInfo"}, {}, {"74@1 prop 327660 0 0"}, presetIs(0.125)},
      {"no change", [&] { looping(false); }, UI_loop_length, 1, inc(0), {}, {}},
      {"easy longer by a beat", [&] { looping(true); }, UI_loop_length, 1, inc(1),
       {"removeLoop", "SetLoopStart 10 0", "SetLoopEnd 12.5 0 0", "SetLoopLength 5",
        "sendLoopInfo"}, {}, {"74@1 prop -1 0 0"}},
      {"easy shorter to nothing", [&] { looping(true, 10, 10.5); }, UI_loop_length, 1, dec(1), {},
       {}},
      {"easy longer past the end", [&] { looping(true, 10, 12, 12.4); }, UI_loop_length, 1, inc(1),
       {}, {}},
  });
  // clang-format on
}

// ---------------------------------------------------------------------------
// Pitch, key and beat grid

TEST_F(DispatcherTest, PitchKeyAndTempoRows) {
  const auto at = [](int steps) { return numf(steps_to_value(steps, -6, 6)); };
  // clang-format off
  run({
      {"pitch without another deck", [this] { loaded1(); }, UI_pitch, 1, set(24575),
       {"setPitch " + at(24575)}, {}},
      {"pitch on the deck", [this] { loaded1(); }, UI_pitch, -1, set(24575),
       {"setPitch " + at(24575)}, {}},
      {"pitch stops the reset glide", [this] {
         loaded1();
         deck(1)->pitchResetting = true;
       }, UI_pitch, 1, set(16383), {"stopPitchReset", "setPitch 0"}, {}},
      {"pitch auto takes the active deck's pitch",
       [this] { deck(1)->p(Deck::Param::Pitch).current = 2.5; }, UI_pitch, 2, cv(CV_auto), {},
       {"setPitch 2.5"}},
      {"pitch_reset starts the glide", [this] { loaded1(); }, UI_pitch_reset, 1, set(0),
       {"startPitchReset"}, {}},
      {"pitch_reset stops a running glide", [this] { deck(1)->pitchResetting = true; },
       UI_pitch_reset, 1, set(0), {"stopPitchReset"}, {}},
      {"key", {}, UI_key, 1, set(32766), {"setKey 6"}, {}},
      {"key auto takes the other deck's shift", [this] { deck(1)->keyShift = 3; }, UI_key, 2,
       cv(CV_auto), {}, {"setKey 3"}},
      {"key auto takes a shift of -1 too", [this] { deck(1)->keyShift = -1; }, UI_key, 2,
       cv(CV_auto), {}, {"setKey -1"}},
      {"toggle_key", {}, UI_toggle_key, 2, set(0), {}, {"toggleKeyShift"}},
      {"toggle_keylock", {}, UI_toggle_keylock, 1, set(0), {"toggleKeyLock"}, {}},
      {"edit_bpm", {}, UI_edit_bpm, 1, with(set(0), 128.5), {"setTrackBpm 128.5"}, {}},
      {"edit_bpm as text", {}, UI_edit_bpm, 1, with(set(0), "99"), {"setTrackBpm 99"}, {}},
      {"edit_bpm below 40", {}, UI_edit_bpm, 1, with(set(0), 39.9), {}, {}},
      {"edit_bpm above 300", {}, UI_edit_bpm, 1, with(set(0), 300.1), {}, {}},
      {"edit_bpm not a number", {}, UI_edit_bpm, 1, with(set(0), "fast"), {}, {}},
      {"double_bpm", [this] { deck(1)->trackBpm = 75; }, UI_double_bpm, 1, set(0),
       {"setTrackBpm 150"}, {}},
      {"double_bpm above 300", [this] { deck(1)->trackBpm = 151; }, UI_double_bpm, 1, set(0), {},
       {}},
      {"double_bpm only for a set value", [this] { deck(1)->trackBpm = 75; }, UI_double_bpm, 1,
       inc(1), {}, {}},
      {"divide_bpm", [this] { deck(1)->trackBpm = 170; }, UI_divide_bpm, 1, set(0),
       {"setTrackBpm 85"}, {}},
      {"divide_bpm below 40", [this] { deck(1)->trackBpm = 79; }, UI_divide_bpm, 1, set(0), {}, {}},
      {"modify_bpm +", [this] { deck(1)->trackBpm = 120; }, UI_modify_bpm, 1, inc(5),
       {"setTrackBpm 121"}, {}},
      {"modify_bpm -", [this] { deck(1)->trackBpm = 120; }, UI_modify_bpm, 1, dec(5),
       {"setTrackBpm 119"}, {}},
      {"modify_bpm set keeps it", [this] { deck(1)->trackBpm = 120; }, UI_modify_bpm, 1, set(5),
       {"setTrackBpm 120"}, {}},
      {"modify_bpm beyond 300", [this] { deck(1)->trackBpm = 300; }, UI_modify_bpm, 1, inc(1), {},
       {}},
      {"resetBPM", {}, UI_resetBPM, 1, set(0), {"clearGridOffset"}, {}},
      {"moveGrid later", {}, UI_moveGrid, 1, inc(5), {"moveGrid 0.005"}, {}},
      {"moveGrid earlier", {}, UI_moveGrid, 1, dec(5), {"moveGrid -0.005"}, {}},
      {"moveGrid set rebuilds in place", {}, UI_moveGrid, 1, set(5), {"moveGrid 0"}, {}},
      {"first beat here", [this] {
         loaded1();
         deck(1)->trackBpm = 120;
         deck(1)->position = 1.0;
         deck(1)->length = 3.0;
       }, UI_reset_first_beat_notPlaying, 1, set(0), {}, {},
       {"40@1 beats 1/120,1.5/120,2/120,2.5/120"},
       [this] { EXPECT_TRUE(deck(1)->results.beats.isEmpty()) << "the deck keeps its grid"; }},
      {"first beat without a BPM", [this] { loaded1(); }, UI_reset_first_beat_notPlaying, 1, set(0),
       {}, {}},
      {"tap listening", {}, UI_BPM_tap_listen_toggle, 2, set(0), {}, {"toggleTapListening"}},
      {"a tap reaches both decks", {}, UI_BPM_tap, 1, set(0), {"tapTempo"}, {"tapTempo"}},
  });
  // clang-format on
}

TEST_F(DispatcherTest, FirstBeatGridFromAnAbsurdTempoEnds) {
  // A tempo so high that a beat no longer moves the time would add beats
  // for ever.
  loaded1();
  deck(1)->trackBpm = 1e300;
  act(UI_reset_first_beat_notPlaying, 1, set(0));
  const auto results = of(0, AUDIO_BPM_RESULTS);
  ASSERT_EQ(results.size(), 1u);
  const auto beats = results[0].value.value<AUDIOBPMResults>().beats;
  EXPECT_FALSE(beats.isEmpty());
  EXPECT_LE(beats.size(), 1 << 18);
  EXPECT_EQ(beats.first().time, 10.0);
}

TEST_F(DispatcherTest, PitchRangeStepsAndWraps) {
  struct Step {
    control_value value;
    int index;
    double range;
  } steps[] = {
      {set(12), 9, 100}, {inc(1), 0, 6},       {dec(1), 9, 100}, {dec(1), 8, 50},
      {set(3.9), 3, 12}, {cv(CV_reset), 0, 6}, {set(-4), 0, 6},
  };
  for (const Step& s : steps) {
    sent.clear();
    act(UI_pitch_range, 1, s.value);
    EXPECT_EQ(text(emitted()), text({QString("51@0 %1").arg(s.index)}));
    EXPECT_EQ(deck(1)->pitchRange, s.range);
  }
}

TEST_F(DispatcherTest, PitchRangeStepsFromAStoredIndexOutsideTheTable) {
  for (auto [stored, value, index] : {std::tuple{"2147483647", inc(1), 0},
                                      std::tuple{"-40", dec(1), 9}, std::tuple{"12", inc(1), 0}}) {
    SCOPED_TRACE(stored);
    settings_manager::instance()->setValue(Settings_Audio, "pitch-range", stored);
    sent.clear();
    act(UI_pitch_range, 1, value);
    EXPECT_EQ(text(emitted()), text({QString("51@0 %1").arg(index)}));
  }
}

TEST_F(DispatcherTest, PitchCatchSnapsHoldsAndRearms) {
  // Deck 2 follows the active deck 1, which plays 128 BPM; deck 2's track
  // has 125 BPM, so +2.4 % matches. The range is 6 %: the window is 0.12
  // BPM, the re-arm margin 0.27 %.
  deck(1)->loaded = deck(2)->loaded = true;
  deck(1)->trackBpm = 128;
  deck(2)->trackBpm = 125;
  const auto pitchAt = [](double percent) {
    return static_cast<int>(std::lround((percent + 6) / 12 * kStepMax));
  };
  const auto raw = [&](double percent) { return numf(steps_to_value(pitchAt(percent), -6, 6)); };
  struct Step {
    const char* name;
    double now;
    double percent;
    QString applied;
    bool armed2, armed1;
    double held, caught;
  } steps[] = {
      {"inside the window: snaps", 100.0, 2.35, "2.4", true, false, 2.4, 100.0},
      {"still held", 100.2, 2.45, "2.4", true, false, 2.4, 100.0},
      {"held time over", 100.5, 2.45, raw(2.45), false, false, 2.4, 100.0},
      {"free while disarmed", 100.6, 2.35, raw(2.35), false, false, 2.4, 100.0},
      {"moved away: re-armed", 100.7, 3.0, raw(3.0), true, true, 2.4, 0.0},
      {"caught again", 100.8, 2.35, "2.4", true, false, 2.4, 100.8},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    deck(2)->calls.clear();
    now = s.now;
    act(UI_pitch, 2, set(pitchAt(s.percent)));
    EXPECT_EQ(text(deck(2)->calls), text({"setPitch " + s.applied}));
    EXPECT_EQ(deck(2)->catchState.armed, s.armed2);
    EXPECT_EQ(deck(1)->catchState.armed, s.armed1);
    EXPECT_NEAR(deck(2)->catchState.heldPercent, s.held, 1e-9);
    EXPECT_EQ(deck(2)->catchState.catchSeconds, s.caught);
  }
}

TEST_F(DispatcherTest, PitchCatchNeedsATempoOnBothDecks) {
  // Two decks without a BPM would "match" at any pitch and divide by zero.
  for (double own : {0.0, 125.0}) {
    fresh();
    deck(1)->trackBpm = own == 0.0 ? 128 : 0;
    deck(2)->trackBpm = own;
    act(UI_pitch, 2, set(22799));
    EXPECT_EQ(text(deck(2)->calls), text({"setPitch " + numf(steps_to_value(22799, -6, 6))}));
    EXPECT_EQ(deck(2)->catchState.catchSeconds, 0.0);
    EXPECT_TRUE(deck(1)->catchState.armed);
  }
}

// ---------------------------------------------------------------------------
// Mixer

TEST_F(DispatcherTest, MixerRows) {
  const auto headphonesIs = [this](float level1, float level2) {
    return [this, level1, level2] {
      EXPECT_FLOAT_EQ(deck(1)->headphoneLevel, level1);
      EXPECT_FLOAT_EQ(deck(2)->headphoneLevel, level2);
    };
  };
  // Each side fades out over the far half of the fader.
  const auto mixCurves = [this] {
    cfg_mixer m;
    m.curveA = {{0, 0}, {50, 0}, {100, 100}};
    m.curveB = {{0, 100}, {50, 0}, {100, 0}};
    inEngine([this, m] { engine->receivedMixerValuesChanged(m); });
  };
  // clang-format off
  run({
      {"master volume", {}, UI_master_volume, 0, set(16383), {}, {}, {"15@0 prop 16383 0.5 1"},
       [this] {
         EXPECT_FLOAT_EQ(engine->masterVolumeGain().load(), 0.5f);
         EXPECT_FLOAT_EQ(deck(1)->volumeFactor, 1.0f);
         EXPECT_FLOAT_EQ(deck(2)->volumeFactor, 1.0f);
         EXPECT_FLOAT_EQ(deck(1)->headphoneLevel, 0.0f);
       }},
      {"mic volume", {}, UI_mic_volume, 0, set(32766), {}, {}, {"57@0 prop 32766 1 0.5"}},
      {"crossfader", mixCurves, UI_crossfader, 0, set(32766), {}, {}, {"17@0 prop 32766 100 50"},
       [this] {
         EXPECT_FLOAT_EQ(deck(1)->fade, 0.0f);
         EXPECT_FLOAT_EQ(deck(2)->fade, 1.0f);
       }},
      {"bass fader", mixCurves, UI_bassfader, 0, set(0), {}, {}, {"18@0 prop 0 0 50"},
       [this] {
         EXPECT_FLOAT_EQ(deck(1)->eqFades[0], 1.0f);
         EXPECT_FLOAT_EQ(deck(2)->eqFades[0], 0.0f);
       }},
      {"medium fader takes whole positions", mixCurves, UI_mediumfader, 0, set(24575), {}, {},
       {"19@0 prop 24574.5 75 50"}, [this] { EXPECT_EQ(deck(1)->eqFades[1], 0.5f); }},
      {"high fader", mixCurves, UI_highfader, 0, set(32766), {}, {}, {"20@0 prop 32766 100 50"},
       [this] { EXPECT_FLOAT_EQ(deck(1)->eqFades[2], 0.0f); }},
      {"headphone volume", [this] { deck(1)->cued = true; }, UI_headphone_volume, 0, set(16383), {},
       {}, {"55@0 prop 16383 0.5 1"}, headphonesIs(0.5f, 0.0f)},
      {"headphone mix", [this] { deck(1)->cued = true; }, UI_headphone_mix, 1, set(32766), {}, {},
       {"56@0 prop 32766 1 0"}, headphonesIs(1.0f, 1.0f)},
      {"headphone mix relative", {}, UI_headphone_mix, 1, inc(16383), {}, {},
       {"56@0 prop 16383 0.5 0"}, headphonesIs(0.5f, 0.5f)},
      {"select deck 2", {}, UI_select, 2, set(0), {}, {}, {"21@2 2"},
       [this] { EXPECT_EQ(engine->activeDeckIndex(), 1); }},
      {"select on channel 0 only refreshes the headphones", {}, UI_select, 0, set(0), {}, {}, {},
       [this] {
         EXPECT_EQ(engine->activeDeckIndex(), 0);
         EXPECT_FLOAT_EQ(deck(1)->headphoneLevel, 0.0f);
       }},
      {"pfl_select", {}, UI_pfl_select, 2, set(0), {}, {}, {"69@2 true"}, [this] {
         EXPECT_TRUE(deck(2)->cued);
         EXPECT_FLOAT_EQ(deck(2)->headphoneLevel, 1.0f);
       }},
      {"pfl_select off", [this] { deck(1)->cued = true; }, UI_pfl_select, 1, set(0), {}, {},
       {"69@1 false"}},
      {"pfl_select needs a deck number", {}, UI_pfl_select, -1, set(0), {}, {}, {}},
      {"left source off", {}, UI_crossfader_toggle_source_left, 1, set(0), {}, {}, {"70@1 false", "17@0 prop 16383 50 50"},
       [this] { EXPECT_EQ(deck(1)->side, 0); }},
      {"left source from the right", {}, UI_crossfader_toggle_source_left, 2, set(0), {}, {},
       {"70@2 true", "71@2 false", "17@0 prop 16383 50 50"}, [this] { EXPECT_EQ(deck(2)->side, 1); }},
      {"left source from none", [this] { deck(1)->side = 0; }, UI_crossfader_toggle_source_left, 1,
       set(0), {}, {}, {"70@1 true", "17@0 prop 16383 50 50"},
       [this] { EXPECT_EQ(deck(1)->side, 1); }},
      {"right source off", {}, UI_crossfader_toggle_source_right, 2, set(0), {}, {}, {"71@2 false", "17@0 prop 16383 50 50"},
       [this] { EXPECT_EQ(deck(2)->side, 0); }},
      {"right source from the left", {}, UI_crossfader_toggle_source_right, 1, set(0), {}, {},
       {"71@1 true", "70@1 false", "17@0 prop 16383 50 50"}, [this] { EXPECT_EQ(deck(1)->side, 2); }},
      {"crossfader ends automix", [this] { automixOn(); }, UI_crossfader, 0, set(0), {}, {},
       {"59@0 0", "17@0 prop 0 0 50"}},
      {"level", {}, UI_level, 1, set(16383), {"setVolume 50"}, {}, {}, headphonesIs(0.0f, 0.0f)},
      {"level auto matches the other deck", [this] { deck(1)->volume = 70; }, UI_level, 2,
       cv(CV_auto), {}, {"setVolume 70"}},
      {"gain centred", {}, UI_gain, 1, set(16383), {"setGain 0"}, {}},
      {"gain auto", [this] { deck(1)->p(Deck::Param::Gain).current = -3; }, UI_gain, 2, cv(CV_auto),
       {}, {"setGain -3"}},
      {"bass", {}, UI_bass, 1, set(0), {"setBass 0"}, {}},
      {"medium", {}, UI_medium, 1, set(32766), {"setMid 100"}, {}},
      {"high auto", [this] { deck(1)->p(Deck::Param::Treble).current = 20; }, UI_high, 2,
       cv(CV_auto), {}, {"setTreble 20"}},
      {"kill bass", {}, UI_kill_bass, 1, set(0), {"toggleKillBass"}, {}},
      {"kill medium", {}, UI_kill_medium, 1, set(0), {"toggleKillMid"}, {}},
      {"kill high", {}, UI_kill_high, 1, set(0), {"toggleKillTreble"}, {}},
      {"eq_reset", {}, UI_eq_reset, 2, set(0), {}, {"setBass 50", "setMid 50", "setTreble 50"}},
      {"pass filter left", {}, UI_set_pass_filter_amount, 1, set(0), {"setPassFilterAmount -1"},
       {}},
      {"pass filter centre", {}, UI_set_pass_filter_amount, 1, set(16383),
       {"setPassFilterAmount 0"}, {}},
      {"pass filter auto is off", {}, UI_set_pass_filter_amount, 1, cv(CV_auto),
       {"setPassFilterAmount 0"}, {}},
      {"pass filter toggle", {}, UI_toggle_pass_filter, 1, set(0), {"togglePassFilter"}, {}},
  });
  // clang-format on
}

TEST_F(DispatcherTest, HeadphoneLevelsNeverExceedFullScale) {
  // A mapping may set the headphone volume beyond its scale and the deck
  // keeps the crossfader's fade unclamped; neither may raise the level.
  deck(1)->fade = 1.7f;
  deck(1)->volume = 150.0f;
  act(UI_headphone_mix, 0, set(32766));
  act(UI_headphone_volume, 0, set(65532));
  EXPECT_DOUBLE_EQ(engine->parameter(BassControl::HeadphoneVolume).current, 2.0);
  EXPECT_FLOAT_EQ(deck(1)->headphoneLevel, 1.0f);
  EXPECT_FLOAT_EQ(deck(2)->headphoneLevel, 1.0f);
}

TEST_F(DispatcherTest, ConditionActionsToggleTheirFlag) {
  for (int k = 1; k <= midiConditionTable::kFlagCount; ++k) {
    const auto action = static_cast<UIActionEnum>(UI_condition_one + k - 1);
    act(action, 0, set(0));
    EXPECT_EQ(midiConditionTable::snapshot(), 1u << (k - 1)) << k;
    act(action, 1, released(set(0)));  // a release toggles too
    EXPECT_EQ(midiConditionTable::snapshot(), 0u) << k;
  }
}

// ---------------------------------------------------------------------------
// Close and refresh

TEST_F(DispatcherTest, CloseUnloadsBothDecksAndStoresTheEffectSetup) {
  deck(1)->orders = {QVector<int>{2, 0, 1, 3}, QVector<int>{0, 1, 2, 3}};
  engine->effectLimits().lower[0][1].current = 100;
  act(UI_close, 0, set(0));
  EXPECT_EQ(text(deck(1)->calls), text({"close"}));
  EXPECT_EQ(text(deck(2)->calls), text({"close"}));
  const QMap<QString, QString> bank1 =
      settings_manager::instance()->values(Settings_Audio, "FX-effect-1");
  EXPECT_EQ(bank1.value("effect0"), "2 0 32766");
  EXPECT_EQ(bank1.value("effect1"), "0 100 32766");
  EXPECT_EQ(bank1.value("effect3"), "3 0 32766");
  EXPECT_EQ(settings_manager::instance()->values(Settings_Audio, "FX-effect-2").value("effect2"),
            "2 0 32766");
}

TEST_F(DispatcherTest, RefreshResendsTheStateInOrder) {
  act(UI_select, 2, set(0));
  act(UI_pfl_select, 1, set(0));
  act(UI_headphone_mix, 0, set(16383));
  engine->effectLimits().upper[1][2].current = 30000;
  deck(1)->presetLoop = 2;
  deck(1)->side = 1;
  deck(2)->side = 2;
  deck(1)->path = "/music/a.mp3";
  for (FakeDeck* d : decks) d->announce = true;
  settings_manager::instance()->setValue(Settings_Audio, "pitch-range", "3");
  forget();
  act(UI_refresh_ui, 1, set(0));
  EXPECT_EQ(text(emitted()), text({
                                 "21@2 1",
                                 "15@0 prop 32766 1 1",
                                 "57@0 prop 16383 0.5 0.5",
                                 "58@0 false",
                                 "17@0 prop 16383 50 50",
                                 "55@0 prop 32766 1 1",
                                 "56@0 prop 16383 0.5 0",
                                 "18@0 prop 16383 50 50",
                                 "19@0 prop 16383 50 50",
                                 "20@0 prop 16383 50 50",
                                 "51@0 3",
                                 "69@1 true",
                                 "70@1 true",
                                 "69@2 false",
                                 "71@2 true",
                                 "76@0 false",
                                 "10@1 /music/a.mp3",
                                 "93@1 false",
                                 "10@2 ",
                                 "93@2 false",
                                 "45@1 1",
                                 "45@2 1",
                                 "4@1 0",
                                 "63@1 false",
                                 "4@2 0",
                                 "63@2 false",
                                 "103@0 prop 32766 1 1",
                                 "112@1 2",
                                 "112@2 4",
                                 "104@1 limit 0 lower 0 1",
                                 "104@1 limit 0 upper 32766 1",
                                 "104@1 limit 0 lower 0 2",
                                 "104@1 limit 0 upper 32766 2",
                                 "104@1 limit 0 lower 0 3",
                                 "104@1 limit 0 upper 32766 3",
                                 "104@2 limit 1 lower 0 1",
                                 "104@2 limit 1 upper 32766 1",
                                 "104@2 limit 1 lower 0 2",
                                 "104@2 limit 1 upper 32766 2",
                                 "104@2 limit 1 lower 0 3",
                                 "104@2 limit 1 upper 30000 3",
                                 "error 0@0 1 \"No sound output: no device could be opened. "
                                 "Choose one in Settings > audio.\" 10 0",
                             }));
}

}  // namespace
}  // namespace dj::audio

namespace dj::audio {
namespace {

TEST_F(DispatcherTest, PadPlayAndLibraryChangesReachThePads) {
  control_value database = set(0);
  database.text = "/music/a.wav";
  control_value noPath = set(0);
  run({
      {"a pad of deck 2", {}, UI_sample_play, 2003, set(0), {}, {"toggleSamplePlay 3"}},
      {"deck 2's selected pad", {}, UI_sample_play, 2000, set(0), {}, {"toggleSamplePlay 1"}},
      {"pad 5", {}, UI_sample_play, 1005, set(0), {}, {}},
      {"deck 3", {}, UI_sample_play, 3001, set(0), {}, {}},
      {"channel 999", {}, UI_sample_play, 999, set(0), {}, {}},
      {"a track's record changed", {}, UI_database, 0, database,
       {"padTrackChanged /music/a.wav"}, {"padTrackChanged /music/a.wav"}},
      {"no path", {}, UI_database, 0, noPath, {}, {}},
  });
}

TEST_F(DispatcherTest, RecordingRows) {
  // The recording volume reaches the recorder and is reflected on the channel.
  act(UI_set_recording_volume, 0, set(4096));
  ASSERT_EQ(of(0, AUDIO_RECORDING_VOLUME).size(), 1u);
  const double volume = of(0, AUDIO_RECORDING_VOLUME)[0].value.value<AudioProp>().value;
  EXPECT_GT(volume, 0.0);
  EXPECT_LT(volume, 1.0);
  EXPECT_FLOAT_EQ(engine->recorder()->recordingVolume(), float(volume));
  // Without an output "record" starts nothing, and says why.
  act(UI_record, 0, set(1));
  EXPECT_FALSE(engine->recorder()->isThreadRunning());
  ASSERT_EQ(of(3).size(), 1u);
  EXPECT_EQ(of(3)[0].id, DJERROR_RECORDING);
  EXPECT_EQ(of(3)[0].value.value<UIDJError>(),
            (UIDJError{7, "Cannot record: no sound output is open. Choose one in Settings > audio.",
                       10, 0}));

  // The tap's overflow report becomes the recording error on the next tick.
  ASSERT_TRUE(snd::bindLinkedModules());
  forget();
  inEngine([&] {
    const snd_report report{BassRecordStream::kOverflowReport, 0, 0, 0.0, engine->recorder()};
    ASSERT_TRUE(snd::core().reportPost(&report));
  });
  tick();
  ASSERT_EQ(of(3).size(), 1u);
  EXPECT_EQ(of(3)[0].id, DJERROR_RECORDING);
  EXPECT_EQ(of(3)[0].value.value<UIDJError>(),
            (UIDJError{7, "Recording Error: recording speed too high! Recording stopped!", 92, 0}));
  BassControl::deleteInstance();
  snd::unbindModules();
}

TEST_F(DispatcherTest, PadRowsNameTheirPadAndStartEachVolumeFromTheDefault) {
  const auto velocity = [](int has, int v) {
    return with(set(0), QVariant::fromValue(velocity_data{has, v}));
  };
  const auto playing2 = [this] { deck(2)->padPositions[1] = 0.3; };
  run({
      {"select pad 3 of deck 2", {}, UI_sample_select, 2003, set(0), {"sendSamplesList 1"},
       {"sendSamplesList 3"}},
      {"select pad 0", {}, UI_sample_select, 1000, set(0), {}, {}},
      {"select pad 5", {}, UI_sample_select, 1005, set(0), {}, {}},
      {"load a text", {}, UI_sample_load, 1002, with(set(0), "/s/a.wav"),
       {"loadSample 2 /s/a.wav"}, {}},
      {"load without a text", {}, UI_sample_load, 1002, set(0), {}, {}},
      {"save", {}, UI_sample_save, 2004, with(set(0), "b.wav"), {}, {"saveSample 4 b.wav"}},
      {"loop of the selected pad", {}, UI_sample_loop, 1000, set(0), {"toggleSampleLoop 1"}, {}},
      {"loop of pad 999", {}, UI_sample_loop, 1999, set(0), {}, {}},
      {"record into pad 3", {}, UI_sample_record, 1003, set(0), {"toggleSampleRecord 3"}, {}},
      {"record into the selected pad", {}, UI_sample_record, 1000, set(0),
       {"toggleSampleRecord 1"}, {}},
      {"volume set", {}, UI_sample_volume, 1001, set(kStepMax), {"setSampleVolume 1 1"}, {}},
      {"volume up from 0.5", {}, UI_sample_volume, 1001, inc(3277),
       {"setSampleVolume 1 " + numf(0.5 + 3277.0 / kStepMax)}, {}},
      {"a struck pad takes its velocity first", {}, UI_sample_play, 2002, velocity(1, 16383), {},
       {"setSampleVolume 2 " + numf(16383.0 / kStepMax), "toggleSamplePlay 2"}},
      {"no velocity", {}, UI_sample_play, 2002, velocity(0, 16383), {}, {"toggleSamplePlay 2"}},
      {"play now: a silent pad plays", {}, UI_sample_play_now, 2002, set(0), {},
       {"toggleSamplePlay 2"}},
      {"play now: a playing pad restarts", playing2, UI_sample_play_now, 2002, set(0), {},
       {"restartSample 2"}},
      {"deck 0", {}, UI_sample_loop, 999, set(0), {}, {}},
      {"deck 3", {}, UI_sample_volume, 3001, set(0), {}, {}},
  });
  // Two steps up from the default land where one step does: the engine's
  // parameter never takes the evaluated value.
  fresh();
  act(UI_sample_volume, 1001, inc(3277));
  act(UI_sample_volume, 1001, inc(3277));
  EXPECT_EQ(deck(1)->calls.last(), "setSampleVolume 1 " + numf(0.5 + 3277.0 / kStepMax));
}

TEST_F(DispatcherTest, LoopCapturesCheckTheLoopAndFillThePads) {
  const auto loop = [this](int n, double start, double end) {
    return [this, n, start, end] {
      deck(n)->loaded = true;
      deck(n)->path = QString("/m/%1.wav").arg(n);
      deck(n)->loopStart = start;
      deck(n)->loopEnd = end;
    };
  };
  const QString noLoop = "error 6@1 6 \"Create a loop first in order to generate a sample!\" 91 0";
  const QString tooLong = "error 5@1 5 \"Audio sample too long!\" 80 0";
  run({
      {"a 16 s loop in quarters", loop(1, 10, 26), UI_loop_extract, 1, set(0),
       {"captureLoopToSample 1 /m/1.wav 10 14", "captureLoopToSample 2 /m/1.wav 14 18",
        "captureLoopToSample 3 /m/1.wav 18 22", "captureLoopToSample 4 /m/1.wav 22 26"},
       {}},
      {"119 s", loop(1, 0, 119), UI_loop_extract, 1, set(0),
       {"captureLoopToSample 1 /m/1.wav 0 29.75", "captureLoopToSample 2 /m/1.wav 29.75 59.5",
        "captureLoopToSample 3 /m/1.wav 59.5 89.25", "captureLoopToSample 4 /m/1.wav 89.25 119"},
       {}},
      {"121 s", loop(1, 0, 121), UI_loop_extract, 1, set(0), {}, {}, {tooLong}},
      {"130 s", loop(1, 0, 130), UI_loop_extract, 1, set(0), {}, {}, {tooLong}},
      {"no loop", loop(1, -1, -1), UI_loop_extract, 1, set(0), {}, {}, {noLoop}},
      {"single: the whole loop", loop(1, 2, 6), UI_loop_extract_single, 1, set(3),
       {"captureLoopToSample 3 /m/1.wav 2 6"}, {}},
      // The whole loop is what the pad would hold: a 40 s loop is refused
      // here, before a file is written.
      {"single: 40 s", loop(1, 0, 40), UI_loop_extract_single, 1, set(1), {}, {}, {tooLong}},
      {"single: pad 5", loop(1, 2, 6), UI_loop_extract_single, 1, set(5), {}, {}},
      {"channel 0: the decks with loops", loop(2, 0, 8), UI_loop_extract_single, 0, set(1), {},
       {"captureLoopToSample 1 /m/2.wav 0 8"}},
      {"drag into pad 3 of deck 2", loop(1, 1, 3), UI_drag2sample, 1, set(2003), {},
       {"captureLoopToSample 3 /m/1.wav 1 3"}},
      {"drag to deck 3", loop(1, 1, 3), UI_drag2sample, 1, set(3003), {}, {}},
      {"drag 31 s", loop(1, 0, 31), UI_drag2sample, 1, set(1001), {}, {}, {tooLong}},
      {"drag from an empty deck", {}, UI_drag2sample, 1, set(1001), {}, {}},
  });
}

TEST_F(DispatcherTest, SequencerRowsAndTheStepCursor) {
  const auto running1 = [this] { deck(1)->sequencerRunning = true; };
  run({
      {"toggle step 5 of row 2", {}, UI_arranger_toggle_beat, 10002, set(5),
       {"toggleSequencerStep 1 4"}, {}},
      {"step 0", {}, UI_arranger_toggle_beat, 10002, set(0), {}, {}},
      {"step 17", {}, UI_arranger_toggle_beat, 10002, set(17), {}, {}},
      {"row 0", {}, UI_arranger_toggle_beat, 10000, set(1), {}, {}},
      {"row 5", {}, UI_arranger_toggle_beat, 20005, set(1), {}, {}},
      {"deck 3", {}, UI_arranger_toggle_beat, 30001, set(1), {}, {}},
      {"load row 4 of deck 2", {}, UI_arranger_sample_load, 20004, with(set(0), "/s/k.wav"), {},
       {"loadSequencerSample 3 /s/k.wav"}},
      {"load without a text", {}, UI_arranger_sample_load, 20004, set(0), {}, {}},
      {"start", {}, UI_arranger_start, 10000, set(0), {"startSequencer"}, {}},
      {"stop", {}, UI_arranger_stop, 20000, set(0), {}, {"stopSequencer"}},
      {"start/stop while running", running1, UI_arranger_start_stop, 10000, set(0),
       {"stopSequencer"}, {}},
      {"start/stop while stopped", {}, UI_arranger_start_stop, 10000, set(0),
       {"startSequencer"}, {}},
      {"volume", {}, UI_arranger_volume, 10000, dec(3277),
       {"setSequencerVolume " + numf(0.5 - 3277.0 / kStepMax)}, {}},
      {"current step, row 6 is row 2", {}, UI_toggle_crt_arranger_beat, 2, set(6), {},
       {"toggleSequencerStep 1 0"}},
      {"current step, negative row", {}, UI_toggle_crt_arranger_beat, 1, set(-2), {}, {}},
  });

  fresh();
  act(UI_arrow_pressed, 0, dec(1));
  EXPECT_TRUE(emitted().isEmpty()) << text(emitted());
  for (int i = 0; i < 17; ++i) act(UI_arrow_pressed, 0, inc(1));
  const QStringList moves = emitted();
  ASSERT_EQ(moves.size(), 15) << text(moves);
  act(UI_toggle_crt_arranger_beat, 1, set(3));
  EXPECT_EQ(deck(1)->calls.last(), "toggleSequencerStep 2 15");
  forget();
  act(UI_arrow_pressed, 0, dec(1));
  EXPECT_EQ(emitted().size(), 1);
  act(UI_toggle_crt_arranger_beat, 1, set(1));
  EXPECT_EQ(deck(1)->calls.last(), "toggleSequencerStep 0 14");
}

class FakeLink : public LibraryLink {
 public:
  AUDIOTrackInfo getAudioMediaInfo(const QString&, bool, int, int) override { return {}; }
  void addLoopCapture(const QString&, const QString&, double, double) override {}
};

// ---------------------------------------------------------------------------
// Effect banks: the channel names the bank, both decks follow.

TEST_F(DispatcherTest, EffectRows) {
  const control_value velocity =
      with(set(2), QVariant::fromValue(velocity_data{1, 16383}));
  const QString limited = numf(steps_to_value(20000, 0, 1000));  // velocity at slot 2's floor
  QStringList toggled1{"setEffectActive 2 1 1"};
  for (int k = 0; k < 6; ++k) toggled1 << QString("setEffectParam 2 %1 500 1").arg(k);
  toggled1 << "setEffectParam 2 0 " + limited + " 1";
  QStringList toggled2 = QStringList{"sendEffectList 1"} + toggled1 + QStringList{"sendEffectList 1"};
  const auto order1 = [this](QVector<int> o) {
    for (int n : {1, 2}) deck(n)->orders[1] = o;
  };
  run({
      {"toggle_effect_bank: the value names the bank", {}, UI_toggle_effect_bank, 1, set(2),
       {"toggleEffectBank 1"}, {}},
      {"toggle_effect_bank on deck 2", {}, UI_toggle_effect_bank, 2, set(1), {},
       {"toggleEffectBank 0"}},
      {"toggle_effect_bank beyond two banks", {}, UI_toggle_effect_bank, 1, set(3), {}, {}},
      {"bank_wetness sets both decks' level", {}, UI_bank_wetness, 1, set(16383), {}, {}, {},
       [this] {
         EXPECT_EQ(deck(1)->bankLevels[0], 0.5f);
         EXPECT_EQ(deck(2)->bankLevels[0], 0.5f);
       }},
      {"bank_wetness within the wetness limits",
       [this] { engine->effectLimits().wetnessUpper[1].current = 8191.5; }, UI_bank_wetness, 2,
       set(30000), {}, {}, {},
       [this] { EXPECT_EQ(deck(2)->bankLevels[1], 0.25f); }},
      {"bank rows need channel 1 or 2", {}, UI_enable_effect, -1, set(2), {}, {}},
      {"enable_effect on both decks", {}, UI_enable_effect, 1, set(2),
       {"setEffectActive 2 1 0", "sendEffectList 0"}, {"setEffectActive 2 1 0"}},
      {"disable_effect refused by both: no list",
       [this] { deck(1)->refuseEffects = deck(2)->refuseEffects = true; }, UI_disable_effect, 2,
       set(1), {"setEffectActive 1 0 1"}, {"setEffectActive 1 0 1"}},
      {"toggle_effect with a velocity limited to the slot",
       [&] {
         order1({3, 2, 1, 0});
         engine->effectLimits().lower[1][1].current = 20000;
         engine->effectLimits().upper[1][1].current = 30000;
       },
       UI_toggle_effect, 2, velocity, toggled1, toggled2, {},
       [this] {
         for (int n : {1, 2}) {
           EXPECT_EQ(deck(n)->selected, 2);
           EXPECT_EQ(deck(n)->slot, 1);
           EXPECT_TRUE(deck(n)->onEffects[1].contains(2));
         }
       }},
      {"toggle_effect switches an effect that is on off",
       [this] { deck(1)->onEffects[0] = {0}; }, UI_toggle_effect, 1, set(0),
       {"setEffectActive 0 0 0", "sendEffectList 0", "sendEffectList 0"},
       {"setEffectActive 0 1 0", "setEffectParam 0 0 500 0", "setEffectParam 0 1 500 0",
        "setEffectParam 0 2 500 0", "setEffectParam 0 3 500 0", "setEffectParam 0 4 500 0",
        "setEffectParam 0 5 500 0"},
       {}, {}},
  });
}

TEST_F(DispatcherTest, EffectSelectAndBrowse) {
  const QStringList reset2{"104@1 limit 0 lower 0 2", "104@1 limit 0 upper 32766 2"};
  run({
      {"effect_select puts the effect into the slot",
       [this] { deck(1)->onEffects[0] = {1}; }, UI_effect_select, 1, with(set(2), 3),
       {"setEffectActive 2 0 0", "sendEffectList 0"}, {}, reset2,
       [this] {
         for (int n : {1, 2}) {
           EXPECT_EQ(deck(n)->orders[0], (QVector<int>{0, 3, 2, 3}));
           EXPECT_EQ(deck(n)->selected, 3);
           EXPECT_EQ(deck(n)->slot, 1);
         }
         EXPECT_EQ(engine->effectLimits().lower[0][1].current, 0);
       }},
      {"effect_select of the slot's own effect does nothing",
       [this] { engine->effectLimits().lower[0][1].current = 100; }, UI_effect_select, 1,
       with(set(2), 1), {}, {}, {},
       [this] { EXPECT_EQ(engine->effectLimits().lower[0][1].current, 100); }},
      {"effect_select of no effect of the bank", {}, UI_effect_select, 1, with(set(2), 9), {},
       {}},
      {"effect_select with a payload of the wrong type", {}, UI_effect_select, 1,
       with(set(2), QVariant::fromValue(AudioProp{})), {}, {}},
      {"effect_select stepping up selects on both decks", {}, UI_effect_select, 1,
       with(inc(1), 1), {"sendEffectList 0"}, {},
       {"104@1 limit 0 lower 0 1", "104@1 limit 0 upper 32766 1"},
       [this] {
         for (int n : {1, 2}) {
           EXPECT_EQ(deck(n)->selected, 2);
           EXPECT_EQ(deck(n)->orders[0], (QVector<int>{0, 1, 2, 3}));
         }
       }},
      {"browse_effect switches the slot's effect off and moves it on",
       [this] { deck(1)->onEffects[0] = {0}; }, UI_browse_effect, 1, inc(1),
       {"setEffectActive 1 0 0", "sendEffectList 0"}, {}, {},
       [this] {
         for (int n : {1, 2}) EXPECT_EQ(deck(n)->orders[0], (QVector<int>{1, 1, 2, 3}));
       }},
      {"browse_effect stops at the first effect", {}, UI_browse_effect, 2, dec(1),
       {}, {"sendEffectList 1"}, {},
       [this] { EXPECT_EQ(deck(1)->orders[1], (QVector<int>{0, 1, 2, 3})); }},
  });
}

TEST_F(DispatcherTest, EffectLimitsAndParameters) {
  const QString third = numf(steps_to_value(10000, 0, 1000));
  run({
      {"a reset on the lower wetness limit raises it to the upper", {}, UI_set_wetness_lmits, 1,
       with(cv(CV_reset), -1), {"setEffectBankLevelLimits 0 1 1"},
       {"setEffectBankLevelLimits 0 1 1"}, {"105@1 limit 0 lower 32766 0"}},
      {"the upper wetness limit", {}, UI_set_wetness_lmits, 2, with(set(16383), 1),
       {"setEffectBankLevelLimits 1 0 0.5"}, {"setEffectBankLevelLimits 1 0 0.5"},
       {"105@2 limit 1 upper 16383 0"}},
      {"an unchanged wetness limit does nothing", {}, UI_set_wetness_lmits, 2,
       with(set(32766), 1), {}, {}},
      {"set_limits_param1 with a negative slot sets the lower limit", {}, UI_set_limits_param1,
       1, with(set(8000), -2), {"setEffectParamLimits 1 0 8000 32766 0", "sendEffectList 0"},
       {"setEffectParamLimits 1 0 8000 32766 0"}, {"104@1 limit 0 lower 8000 2"}},
      {"set_limits_param2 with a positive slot sets the upper limit", {},
       UI_set_limits_param2, 2, with(set(9000), 3), {"setEffectParamLimits 2 1 0 9000 1"},
       {"setEffectParamLimits 2 1 0 9000 1", "sendEffectList 1"},
       {"104@2 limit 1 upper 9000 3"}},
      {"an upper limit stays above the lower",
       [this] { engine->effectLimits().lower[0][0].current = 10000; }, UI_set_limits_param1, 1,
       with(set(5000), 1), {"setEffectParamLimits 0 0 10000 10000 0", "sendEffectList 0"},
       {"setEffectParamLimits 0 0 10000 10000 0"}, {"104@1 limit 0 upper 10000 1"}},
      {"set_limits_param1 beyond three slots", {}, UI_set_limits_param1, 1, with(set(1), 4), {},
       {}},
      {"set_effect_param1 on the selected effect within its slot's limits",
       [this] {
         for (int n : {1, 2}) deck(n)->selected = 2;
         engine->effectLimits().lower[0][2].current = 10000;
       },
       UI_set_effect_param1, 1, set(0), {"setEffectParam 2 0 " + third + " 0", "sendEffectList 0"},
       {"setEffectParam 2 0 " + third + " 0"}},
      {"set_effect_param3 at position 4 uses the whole range",
       [this] {
         for (int n : {1, 2}) {
           deck(n)->effects = {6, 6};
           deck(n)->orders[0] = {5, 4, 3, 2, 1, 0};
         }
         for (int s = 0; s < 3; ++s) engine->effectLimits().upper[0][s].current = 1;
       },
       UI_set_effect_param3, 1, with(set(32766), 5),
       {"setEffectParam 1 2 1000 0", "sendEffectList 0"}, {"setEffectParam 1 2 1000 0"}},
      {"set_effect_param5 after a reset", {}, UI_set_effect_param5, 2, with(cv(CV_reset), 1),
       {"setEffectParam 0 4 0 1"}, {"setEffectParam 0 4 0 1", "sendEffectList 1"}},
  });
}

TEST_F(DispatcherTest, MacroAmountAndPanel) {
  const QString mid = numf(steps_to_value(15000, 0, 1000));
  const QStringList params{"setEffectParam 0 0 500 0", "setEffectParam 1 0 " + mid + " 0",
                           "setEffectParam 2 0 500 0"};
  run({
      {"the macro amount without the panel does nothing", {}, UI_set_macro_fx_amount, 1,
       set(16383), {}, {}},
      {"the macro amount interpolates slot and wetness limits",
       [this] {
         act(UI_enable_macro_fx_panel, 1, set(1));
         engine->effectLimits().lower[0][1].current = 10000;
         engine->effectLimits().upper[0][1].current = 20000;
         engine->effectLimits().wetnessUpper[0].current = 16383;
       },
       UI_set_macro_fx_amount, 1, set(16383), params + QStringList{"sendEffectList 0"}, params,
       {"107@1 16383"},
       [this] {
         EXPECT_EQ(deck(1)->bankLevels[0], 0.25f);
         EXPECT_EQ(deck(2)->bankLevels[0], 0.25f);
       }},
      {"enable_macro_fx_panel switches the bank's slots on", {}, UI_enable_macro_fx_panel, 2,
       set(1), {"setEffectActive 1 1 1", "setEffectActive 2 1 1", "setEffectActive 3 1 1"},
       {"setEffectActive 1 1 1", "setEffectActive 2 1 1", "setEffectActive 3 1 1",
        "sendEffectList 1"},
       {"106@2 true", "97@2 "}},  // then the bank's panel request
      {"toggle_macro_fx_panel from on",
       [this] { act(UI_enable_macro_fx_panel, 1, set(1)); }, UI_toggle_macro_fx_panel, 1,
       set(1), {"setEffectActive 1 0 0", "setEffectActive 2 0 0", "setEffectActive 3 0 0",
                "sendEffectList 0"},
       {"setEffectActive 1 0 0", "setEffectActive 2 0 0", "setEffectActive 3 0 0"},
       {"106@1 false", "97@1 "}},
  });
}

TEST_F(DispatcherTest, TheDecksGetTheLibraryLinkAndNeverNull) {
  EXPECT_EQ(engine->libraryLink(), LibraryLink::none());
  EXPECT_EQ(deck(1)->library, LibraryLink::none());
  FakeLink link;
  engine->setLibraryLink(&link);
  inEngine([] {});
  EXPECT_EQ(deck(1)->library, &link);
  EXPECT_EQ(deck(2)->library, &link);
  engine->setLibraryLink(nullptr);
  inEngine([] {});
  EXPECT_EQ(engine->libraryLink(), LibraryLink::none());
  EXPECT_EQ(deck(2)->library, LibraryLink::none());
}

}  // namespace
}  // namespace dj::audio

namespace dj::audio {
namespace {

// The library as the engine asks it: every call logged, answers set by the
// test.
class RecordingLink : public LibraryLink {
 public:
  AUDIOTrackInfo getAudioMediaInfo(const QString& path, bool analyse, int deck,
                                   int kind) override {
    calls << QString("info %1 %2 %3 %4").arg(QFileInfo(path).fileName()).arg(analyse).arg(deck).arg(kind);
    AUDIOTrackInfo info = record;
    info.media.path = path;
    return info;
  }
  void addLoopCapture(const QString&, const QString&, double, double) override {}
  void cancelAnalysis(int deck, bool restart) override {
    calls << QString("cancel %1 %2").arg(deck).arg(restart);
  }
  void stopAnalysis() override { calls << "stop"; }
  QMap<int, AudioCue> getTrackCues(const QString& path) override {
    calls << "cues " + QFileInfo(path).fileName();
    return cues;
  }
  bool readTrackTags(const QString& path, AudioMediaInfo& info) override {
    calls << "tags " + QFileInfo(path).fileName();
    info.path = path;
    return true;
  }
  AUDIOTrackInfo record;
  QMap<int, AudioCue> cues;
  QStringList calls;
};

class LibraryRowsTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    track = dir.filePath("a.mp3");
    for (const QString& name : {track, dir.filePath("b.MOV")}) {
      QFile f(name);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("not empty");
    }
  }
  void TearDown() override {
    autoCue(false);
    DispatcherTest::TearDown();
  }
  static void autoCue(bool on) {
    app_settings::update([on](published_settings& p) { p.general_options.autoCueFirstBeat = on; });
  }
  // A fresh link on the fresh engine: the record a track analysed at 128
  // BPM (or never analysed) with one stored cue.
  void link(bool analysed, QVector<double> beats = {}, bool cueFirstBeat = false) {
    library = RecordingLink();
    library.record.analysed = analysed;
    library.record.bpmResults.bpm = 128.0;
    library.record.beatTimes = beats;
    library.cues.insert(3, AudioCue{track, 3, 12.5, 999, "Drop"});
    engine->setLibraryLink(&library);
    autoCue(cueFirstBeat);
  }
  void holds(int n) {
    deck(n)->loaded = true;
    deck(n)->path = track;
  }
  control_value named(const QString& path, QVariant payload = {}) {
    control_value v = set(0);
    v.text = path;
    v.payload = payload;
    return v;
  }
  static QVariant report(int status, const QString& path) {
    AudioAnalyzeData data;
    data.status = status;
    data.path = path;
    return QVariant::fromValue(data);
  }
  std::function<void()> asked(QStringList expected) {
    return [this, expected] { EXPECT_EQ(text(library.calls), text(expected)); };
  }

  QTemporaryDir dir;
  QString track;
  RecordingLink library;
};

TEST_F(LibraryRowsTest, LoadAsksTheLibraryOpensTheFileAndSetsItsCues) {
  const QStringList openAnalysed = {"info a.mp3 0 -1 0", "cancel 1 1", "cues a.mp3"};
  const QStringList cues = {"setCue 3 12.5", "setCueName 3 Drop"};
  run({
      {"never analysed: queued at the front for its deck",
       [&] { link(false); deck(1)->opens = true; }, UI_load, 1, named(track),
       QStringList{"OpenStream a.mp3 0"} + cues, {}, {},
       asked({"info a.mp3 0 -1 0", "cancel 1 1", "info a.mp3 1 1 3", "cues a.mp3"})},
      {"analysed into deck 2 while the active deck is empty: deck 2 becomes active",
       [&] { link(true); deck(2)->opens = true; }, UI_load, 2, named(track), {},
       QStringList{"OpenStream a.mp3 1"} + cues, {"21@2 2"},
       asked({"info a.mp3 0 -1 0", "cancel 2 1", "cues a.mp3"})},
      {"the active deck holds a track: it stays active",
       [&] { link(true); holds(1); deck(2)->opens = true; }, UI_load, 2, named(track), {},
       QStringList{"OpenStream a.mp3 1"} + cues, {}, {}},
      {"auto-cue puts cue 1 on the first beat and a stopped deck there",
       [&] { link(true, {0.25, 0.72}, true); deck(1)->opens = true; }, UI_load, 1, named(track),
       QStringList{"OpenStream a.mp3 1"} + cues + QStringList{"setCue 1 0.25", "goToCue 1"}, {},
       {}, asked(openAnalysed)},
      {"auto-cue without beats ends the load before the active deck changes",
       [&] { link(true, {}, true); deck(2)->opens = true; }, UI_load, 2, named(track), {},
       QStringList{"OpenStream a.mp3 1"} + cues, {}, {}},
      {"a file that does not open gets no cues",
       [&] { link(true); }, UI_load, 1, named(track), {"OpenStream a.mp3 1"}, {}, {},
       asked(openAnalysed)},
      {"a refused kind, whatever its case", [&] { link(true); }, UI_load, 1,
       named(dir.filePath("b.MOV")), {}, {},
       {"error 8@1 8 \"Unsupported file format.\" 95 1"}, asked({})},
      {"a missing file", [&] { link(true); }, UI_load, 1, named(dir.filePath("gone.mp3")), {}, {},
       {}, asked({})},
      {"a folder", [&] { link(true); }, UI_load, 1, named(dir.path()), {}, {}, {}, asked({})},
  });
}

TEST_F(LibraryRowsTest, LibraryReportsTagsAnalysisAndStops) {
  const QStringList pads = {"padTrackChanged " + track};
  const QString refreshed = "databaseTagChanged a.mp3 128";
  run({
      {"get_media_info reads the tags and answers 41 on channel 0", [&] { link(true); },
       UI_get_media_info, 0, named(track), {}, {}, {"41@0 "}, asked({"tags a.mp3"})},
      {"database with the integer 0 reaches only the pads", [&] { link(true); holds(1); },
       UI_database, 0, named(track, 0), pads, pads, {}, asked({})},
      {"a changed record goes to the decks holding the file",
       [&] { link(true); holds(2); }, UI_database, 0, named(track), pads,
       pads + QStringList{refreshed}, {}, asked({"info a.mp3 0 -1 0"})},
      {"progress is passed on and nothing more", [&] { link(true); holds(1); }, UI_database, 1,
       named(track, report(1, track)), pads, pads, {"68@1 "}, asked({})},
      {"a finished analysis of the deck's file: key, record and auto-cue",
       [&] { link(true, {0.25}, true); holds(1); }, UI_database, 1,
       named(track, report(2, track)), pads + QStringList{refreshed, "setCue 1 0.25", "goToCue 1"},
       pads, {"68@1 ", "25@1 "}, asked({"info a.mp3 0 -1 0"})},
      {"a finished analysis of a file no deck holds", [&] { link(true); }, UI_database, 1,
       named(track, report(2, track)), pads, pads, {"68@1 "}, asked({"info a.mp3 0 -1 0"})},
      {"resetBPM with a one-letter text analyses the deck's file again",
       [&] { link(true); holds(1); }, UI_resetBPM, 1, named("x"), {"clearGridOffset"}, {}, {},
       asked({"info a.mp3 1 1 0"})},
      {"resetBPM with a path", [&] { link(true); }, UI_resetBPM, 2, named(track), {},
       {"clearGridOffset"}, {}, asked({"info a.mp3 1 2 0"})},
      {"stop_analyze_file stops the library's analysis", [&] { link(true); },
       UI_stop_analyze_file, 0, set(0), {}, {}, {}, asked({"stop"})},
  });
}

}  // namespace
}  // namespace dj::audio
