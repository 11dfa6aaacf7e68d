// Pitch, key, pitch range, pitch catch and beat grid actions.
#include "dispatchertest.h"

namespace dj::audio::dispatch {
namespace {

// ---------------------------------------------------------------------------
// Pitch, key and beat grid

TEST_F(DispatcherTest, PitchKeyAndTempoRows) {
  // The expected text comes from the same conversion as the pitch, so rounding cannot make them
  // differ. For example, 24575 of 32766 steps on a scale from -6 to 6 is just over 3 percent.
  const auto at = [](int steps) { return numf(steps_to_value(steps, -6, 6)); };
  // clang-format off
  run({
      {"pitch without another deck", [this] { loaded1(); }, UI_pitch, 1, set(24575),
       {"setPitch " + at(24575)}, {}},
      {"pitch on the deck", [this] { loaded1(); }, UI_pitch, -1, set(24575),
       {"setPitch " + at(24575)}, {}},
      {"pitch stops the reset glide", [this] {
         loaded1();
         // A running glide would go on moving the pitch after the user has set it, so it has to be
         // stopped before setPitch. The middle of the scale, 16383, is a pitch of 0.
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
         // 120 BPM makes a beat 60 / 120 = 0.5 s, the spacing of the grid in the expected event.
         deck(1)->trackBpm = 120;
         // The grid starts at the playhead, so the first beat is at 1 s and not at the start of
         // the track.
         deck(1)->position = 1.0;
         // Beats are placed at 1, 1.5, 2 and 2.5 s. The one that would fall on 3 s, the very end
         // of the track, is left out.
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
  // A beat lasts 6e-299 s here. Added to 10 s this is lost in rounding, so a loop that waits for
  // the time to reach the track's end would not finish.
  deck(1)->trackBpm = 1e300;
  act(UI_reset_first_beat_notPlaying, 1, set(0));
  const auto results = of(0, AUDIO_BPM_RESULTS);
  // Exactly one result is expected, which also makes it possible to read element 0 below.
  ASSERT_EQ(results.size(), 1u);
  const auto beats = results[0].value.value<AUDIOBPMResults>().beats;
  EXPECT_FALSE(beats.isEmpty());
  // The size limit of 262144 beats is what ends the loop. An exact count is not asked for.
  EXPECT_LE(beats.size(), 1 << 18);
  // The grid still has to begin at the playhead, which loaded1() puts at 10 s.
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
  // The steps build on one another: inc(1) gives 0 because the step before it left the index at 9.
  // Reordering them changes the expected results.
  for (const Step& s : steps) {
    // Clears the event of the previous step, as the comparison below takes in all that was sent.
    sent.clear();
    act(UI_pitch_range, 1, s.value);
    EXPECT_EQ(text(emitted()), text({QString("51@0 %1").arg(s.index)}));
    // The event carries the index, but the deck must get the range found under it, such as 12 for
    // index 3.
    EXPECT_EQ(deck(1)->pitchRange, s.range);
  }
}

TEST_F(DispatcherTest, PitchRangeStepsFromAStoredIndexOutsideTheTable) {
  // A stored index is first brought into the table and then stepped. The largest int counts as 9
  // and steps on to 0, without an overflow from adding 1 to it; -40 counts as 0 and steps back to
  // 9.
  for (auto [stored, value, index] : {std::tuple{"2147483647", inc(1), 0},
                                      std::tuple{"-40", dec(1), 9}, std::tuple{"12", inc(1), 0}}) {
    SCOPED_TRACE(stored);
    // Writing the setting directly gets round the limits that the action puts on a set value, as
    // an edited settings file would.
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
  // The tempo to match is 128, and 125 * 1.024 = 128 gives the held pitch of 2.4 percent.
  deck(1)->trackBpm = 128;
  deck(2)->trackBpm = 125;
  // The inverse of the step conversion: 2.35 percent becomes (2.35 + 6) / 12 * 32766, rounded to
  // step 22800.
  const auto pitchAt = [](double percent) {
    return static_cast<int>(std::lround((percent + 6) / 12 * kStepMax));
  };
  // Goes to steps and back, so that the expected pitch has the same rounding as the one the action
  // applies.
  const auto raw = [&](double percent) { return numf(steps_to_value(pitchAt(percent), -6, 6)); };
  // Each row gives the clock and the fader, then the pitch applied and the catch state after it.
  // The rows form one sequence, and each relies on the state left by the row before.
  struct Step {
    const char* name;
    double now;
    double percent;
    QString applied;
    // Deck 2 stays armed while it is held and is disarmed when the hold ends. Deck 1 is disarmed
    // by the catch itself, and both are armed again once the fader has moved away.
    bool armed2, armed1;
    // Moving away clears the catch time to 0 but leaves the held pitch, from which the distance is
    // measured: 3.0 is 0.6 from 2.4 and beyond the margin, while 2.45 is 0.05 away and is not.
    double held, caught;
  } steps[] = {
      {"inside the window: snaps", 100.0, 2.35, "2.4", true, false, 2.4, 100.0},
      {"still held", 100.2, 2.45, "2.4", true, false, 2.4, 100.0},
      {"held time over", 100.5, 2.45, raw(2.45), false, false, 2.4, 100.0},
      {"free while disarmed", 100.6, 2.35, raw(2.35), false, false, 2.4, 100.0},
      {"moved away: re-armed", 100.7, 3.0, raw(3.0), true, true, 2.4, 0.0},
      {"caught again", 100.8, 2.35, "2.4", true, false, 2.4, 100.8},
  };
  // At 2.35 percent deck 2 plays 127.94 BPM, inside the window, and snaps. The hold still applies
  // after 0.2 s and is over after 0.5 s. The fader then moves freely even inside the window, until
  // it has been far enough away.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    deck(2)->calls.clear();
    // The clock has to be set before the action, which reads it to stamp a catch and to tell
    // whether the hold is over.
    now = s.now;
    act(UI_pitch, 2, set(pitchAt(s.percent)));
    EXPECT_EQ(text(deck(2)->calls), text({"setPitch " + s.applied}));
    EXPECT_EQ(deck(2)->catchState.armed, s.armed2);
    EXPECT_EQ(deck(1)->catchState.armed, s.armed1);
    EXPECT_NEAR(deck(2)->catchState.heldPercent, s.held, 1e-9);
    // Exact, because the catch time is the clock value itself and not the result of a calculation.
    EXPECT_EQ(deck(2)->catchState.catchSeconds, s.caught);
  }
}

TEST_F(DispatcherTest, PitchCatchNeedsATempoOnBothDecks) {
  // Two decks without a BPM would "match" at any pitch and divide by zero.
  for (double own : {0.0, 125.0}) {
    // Both cases need fresh decks, so that an armed state or a catch time from the first cannot
    // decide the second.
    fresh();
    // Exactly one deck lacks a tempo in each case: deck 2 in the first, deck 1 in the second.
    deck(1)->trackBpm = own == 0.0 ? 128 : 0;
    deck(2)->trackBpm = own;
    // Step 22799 is about 2.35 percent, which would snap to 2.4 if the decks had 128 and 125 BPM.
    // The unchanged pitch below therefore shows that the missing tempo prevented the catch.
    act(UI_pitch, 2, set(22799));
    EXPECT_EQ(text(deck(2)->calls), text({"setPitch " + numf(steps_to_value(22799, -6, 6))}));
    EXPECT_EQ(deck(2)->catchState.catchSeconds, 0.0);
    // A catch would have disarmed deck 1, so this confirms that none took place.
    EXPECT_TRUE(deck(1)->catchState.armed);
  }
}

}  // namespace
}  // namespace dj::audio::dispatch
