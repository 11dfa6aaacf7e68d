// Transport, seek, pitch bend, scratch, sync and cue actions.
#include "dispatchertest.h"

namespace dj::audio::dispatch {
namespace {

// ---------------------------------------------------------------------------
// Transport, seek, pitch bend and scratch

TEST_F(DispatcherTest, Transport) {
  // The flag is set directly and not through play(), so the setup logs no call.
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
         // The deck is heard only because a cue is held. Play_pause must then keep it running, and
         // the fake's play() clears the cueing flag, so the later release has no preview left to
         // end.
         playing();
         deck(1)->cueing = true;
       }, UI_play_pause, 1, set(0), {"play"}, {}, {silent}},
      {"play_pause ends a hot-cue preview only", [&] {
         // Here the button ends the preview state and nothing else: neither play nor pause may be
         // called, and the track runs on.
         playing();
         deck(1)->hotCueing = true;
       }, UI_play_pause, 1, set(0), {"setHotCueing 0"}, {}},
      {"play_pause plays a stopped deck whatever its preview flag", [this] {
         // The preview flag counts only while the deck plays. On a stopped deck the button is a
         // plain play.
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
         // The loop has to go before the seek, so removeLoop and the new loop state are expected
         // ahead of the position. The value 32766 is full scale and lands on the end, 200 s.
         loaded1();
         deck(1)->looping = true;
       }, UI_song_pos, 1, set(32766), {"removeLoop", "sendLoopInfo", "setPositionSeconds 200"}, {}},
      {"reverse on", [this] { loaded1(); }, UI_reverse, 1, set(0), {"setReverse 1"}, {}},
      {"reverse off", [this] {
         // The button toggles what the deck reports, so the fake must already be in reverse for
         // the expected value to be 0.
         loaded1();
         deck(1)->reverse = true;
       }, UI_reverse, 1, set(0), {"setReverse 0"}, {}},
      {"scratch mode on", {}, UI_scratch_mode, 0, set(0), {}, {}, {"76@0 true"}},
      {"scratch mode off stops touched decks", [this] {
         // The first toggle switches the mode on; what it sends is forgotten before the row's own
         // action, which switches it off. Only deck 2 is marked as touched, so deck 1 must get no
         // scratchStop.
         act(UI_scratch_mode, 0, set(0));
         deck(2)->scratching = true;
       }, UI_scratch_mode, -1, set(0), {}, {"scratchStop"}, {"76@-1 false"}},
  });
  // clang-format on
}

TEST_F(DispatcherTest, SeekAndSkipBeat) {
  // The fake's beat interval is 0.5 s, so four steps come to 4 * 0.5 * 0.25 / 33, about 0.01515 s,
  // and a seek from 10 s lands near 10.01515.
  const double step4 = 4 * 0.5 * 0.25 / 33;  // 4 steps at 120 BPM
  // A playing deck ignores the seek unless the payload is true, so the pair of rows that use this
  // differ in the payload alone.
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
         // 400 steps come to about 1.515 s, far more than the 0.001 s left before the start, so
         // the result must be held at 0.
         loaded1();
         deck(1)->position = 0.001;
       }, UI_seek, 1, dec(400), {"setPositionSeconds 0"}, {}},
      {"seek stops at the end", [this] {
         // The same 1.515 s from 199.99 would pass the end, and the seek must be held at the
         // length, 200. The fake does not clamp, so the logged value is what the engine worked
         // out.
         loaded1();
         deck(1)->position = 199.99;
       }, UI_seek, 1, inc(400), {"setPositionSeconds 200"}, {}},
      {"seek ignores a playing deck", playing, UI_seek, 1, inc(4), {}, {}},
      {"seek with a true payload moves a playing deck", playing, UI_seek, 1, with(inc(4), true),
       {"setPositionSeconds " + num(10 + step4)}, {}},
      {"seek ignores a touched deck", [this] {
         // While a hand is on the deck the scratch owns the position, and a seek must not move it.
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
         // One beat is 0.5 s, so 0.2 - 0.5 would be -0.3. A skip back is held at 0.
         loaded1();
         deck(1)->position = 0.2;
       }, UI_skip_beat, 1, dec(1), {"setPositionSeconds 0"}, {}},
      {"skip past the end stops", [this] {
         // 199.8 + 0.5 is 200.3, past the end. Unlike a seek, a skip is not held at the end here
         // but stops the deck.
         loaded1();
         deck(1)->position = 199.8;
       }, UI_skip_beat, 1, inc(1), {"stop"}, {}},
      {"skip onto the end is a seek", [this] {
         // 199.5 + 0.5 is exactly 200, which still counts as inside the track. This row and the
         // one before it fix the comparison: stop only when the target is greater than the length.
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
  // The 50 is the jog sensitivity the fixture sets, as a percentage. The product is 0.5 * 4 / 512
  // = 0.00390625, and the rows expect the same amount for a wheel step of 300 as for a step of 1.
  const double jog = 50 / 100.0 * (1.0 / 512) * 4.0;
  // The same jog acts in two ways: it bends the pitch of a playing deck and nudges the position of
  // a stopped one by 0.005 s.
  const auto playing = [this] {
    loaded1();
    deck(1)->playing = true;
  };
  // The action toggles, and every row starts with a new engine whose mode is off, so one call is
  // enough to switch it on.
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
         // 0.001 - 0.005 would lie before the start, so the nudge is held at 0.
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
         // Outside scratch mode the wheel does nothing on a stopped deck, as an earlier row shows.
         // With the mode on it must scratch whether the deck plays or not.
         loaded1();
         act(UI_scratch_mode, 0, set(0));
       }, UI_scratch, 1, inc(5), {"scratchTo 5 0"}, {}},
      {"scratch mode: release", scratchMode, UI_scratch, 1, released(inc(0)), {"scratchStop"}, {}},
  });
  // clang-format on
}

// The other deck's tempo is taken times a power of two so that it comes near the deck's own. With
// 128 on the other deck, a 70 BPM track is matched to 64, and a 250 BPM track to 256. A successful
// sync also clears the synced flag of the other deck, which now leads. If the match is refused or
// the phase cannot be reached, neither flag changes.
TEST_F(DispatcherTest, SyncSnapsToAPowerOfTwoAndAlignsThePhase) {
  // Deck 2 syncs to the active deck 1; deck 2's beats lie 20 ms after deck 1's.
  const auto both = [this](double ownBpm, double otherBpm) {
    // Both decks start at the same time on grids that differ by 0.02 s, so the expected seek comes
    // from the grids alone.
    for (int n : {1, 2}) {
      deck(n)->loaded = deck(n)->playing = true;
      deck(n)->length = 200;
      // Deck 1's last beat is at 10.0, so it is 0.1 s into the beat. Deck 2's last beat is at
      // 10.02, and the same 0.1 s gives the expected 10.12.
      deck(n)->position = 10.1;
      deck(n)->beatLength = 0.5;
    }
    deck(2)->firstBeat = 0.02;
    // The syncing deck is judged by the tempo of its track and the other by the tempo as heard, so
    // each value goes into a different field.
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
         // The fake logs the attempt and answers false. Nothing may follow it: no seek and no
         // synced flag on either deck.
         both(125, 128);
         deck(2)->matchAccepted = false;
       }, UI_sync, 2, set(0), {}, {"matchBpm 128"}},
      {"phase past the end keeps the position", [&] {
         // Deck 2's next beat after 199.99 is at 200.02. Keeping deck 1's 0.1 s into the beat
         // would mean 200.12, which is past the 200 s end, so no seek is made and the synced flags
         // stay as they are.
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
  // One deck state is tried with all three cue buttons, so that their differences stand side by
  // side: on a press while playing only cue_stop pauses, and a release on a running deck that is
  // not cueing starts play for cue_play alone.
  struct Case {
    const char* name;
    bool playing, pressed, atCue, cueing;
    // An active cue of -1 means none has been set, and the buttons then set cue 1. Otherwise they
    // work on the active one, 2 in these rows.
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
    // The structured pair joins a button to its expected calls from the same row.
    for (auto [action, expected] :
         {std::pair{UI_cue_stop, c.cueStop}, std::pair{UI_cue_play, c.cuePlay},
          std::pair{UI_smart_cue, c.smartCue}}) {
      SCOPED_TRACE(std::string(c.name) + " / " + action_name(action).toStdString());
      // The engine and decks are new for each button too, since the fake's cue and play calls
      // change the state the next button would read.
      fresh();
      loaded1();
      deck(1)->playing = c.playing;
      deck(1)->atCue = c.atCue;
      deck(1)->cueing = c.cueing;
      // Set directly, so the deck can have an active cue while its list of set cues is empty.
      deck(1)->activeCue = c.active;
      // A release is the same action with the pressed flag cleared, so one row covers one edge of
      // the button.
      act(action, 1, c.pressed ? set(0) : released(set(0)));
      EXPECT_EQ(text(deck(1)->calls), text(expected));
    }
  }
}

// The two edges are played in a row on one deck, with no forget between them. The press finds a
// stopped deck away from its cue and only moves the cue; the release finds it still stopped and
// not cueing, and plays.
TEST_F(DispatcherTest, CuePlayPressedAwayFromTheCueMovesItAndTheReleasePlays) {
  loaded1();
  deck(1)->activeCue = 1;
  act(UI_cue_play, 1, set(0));
  act(UI_cue_play, 1, released(set(0)));
  EXPECT_EQ(text(deck(1)->calls), text({"setCue 1", "play"}));
}

TEST_F(DispatcherTest, HotCuesAndNumberedCues) {
  // Cue 3 must be in the set, because a hot cue that is not set yet stores the position instead of
  // jumping.
  const auto cue3 = [this](bool playing) {
    loaded1();
    deck(1)->cues = {3};
    deck(1)->playing = playing;
  };
  // The second number is the velocity. Above 0 it turns the press into a preview that lasts until
  // the release; at 0 the press behaves like a button without velocity, which the two rows
  // compare.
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
         // Only a release with the preview flag set goes back and pauses. The next row has the
         // same deck without the flag, and there a release does nothing.
         cue3(true);
         deck(1)->hotCueing = true;
       }, UI_hot_cue, 1, released(set(3)), {"setHotCueing 0", "goToCue 3", "pause"}, {}},
      {"release without a preview", [&] { cue3(true); }, UI_hot_cue, 1, released(set(3)), {}, {}},
      {"set_cue", [this] { loaded1(); }, UI_set_cue, 1, set(5.9), {"setCue 5"}, {}},
      {"goto_cue", [this] { loaded1(); }, UI_goto_cue, 1, set(4), {"goToCue 4"}, {}},
      {"delete_cue", [this] { loaded1(); }, UI_delete_cue, 1, set(0), {"removeCue 0"}, {}},
      {"set_cue_name", [this] { loaded1(); }, UI_set_cue_name, 1, [] {
         // The value carries the cue number and the text field carries the name, so a single
         // control value holds both.
         control_value v = set(2);
         v.text = "Drop";
         return v;
       }(), {"setCueName 2 Drop"}, {}},
  });
  // clang-format on
}

}  // namespace
}  // namespace dj::audio::dispatch
