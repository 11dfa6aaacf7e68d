// Sampler pad, loop capture and step sequencer actions.
#include "dispatchertest.h"

namespace dj::audio::dispatch {
namespace {

// The channel packs deck and pad as deck * 1000 + pad, so 2003 is pad 3 of deck 2, and pad 0
// stands for the selected pad. Pad 5, deck 3 and deck 0 (channel 999) are ignored. A changed track
// record goes to both decks instead, as pads of either may hold that file.
TEST_F(DispatcherTest, PadPlayAndLibraryChangesReachThePads) {
  control_value database = set(0);
  // The path travels in the text beside the numeric value, and this is the text both decks must
  // receive.
  database.text = "/music/a.wav";
  // A change that names no file has no pad to match, so it must reach neither deck.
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

// Selecting a pad sends the list to both decks, each with its own selected pad. Pad 0 cannot
// itself be selected, although loop and record accept it as the selected pad.
TEST_F(DispatcherTest, PadRowsNameTheirPadAndStartEachVolumeFromTheDefault) {
  // The velocity rides along with an ordinary value. The first argument says whether there is one:
  // with 0 the second is ignored and the pad keeps its volume, with 1 the value 16383 sets it to
  // 0.5 before the pad starts.
  const auto velocity = [](int has, int v) {
    return with(set(0), QVariant::fromValue(velocity_data{has, v}));
  };
  // The positions count from 0, so index 1 is pad 2. A position here marks the pad as playing,
  // which makes "play now" restart it; a silent pad gets the toggle.
  const auto playing2 = [this] { deck(2)->padPositions[1] = 0.3; };
  // A relative volume starts from the default of 0.5, so 3277 steps up give about 0.6. Channels
  // 1999 and 999 look alike but differ: the first is pad 999 of deck 1, the second has no deck.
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
  // Lands at about 0.6, one step above the default.
  act(UI_sample_volume, 1001, inc(3277));
  act(UI_sample_volume, 1001, inc(3277));
  // If the first step had been kept, the second would give about 0.7. Starting from the default
  // again, it repeats 0.6.
  EXPECT_EQ(deck(1)->calls.last(), "setSampleVolume 1 " + numf(0.5 + 3277.0 / kStepMax));
}

// The length that counts is what one pad would hold. Split into quarters, 119 s gives 29.75 s a
// pad and is accepted, while 121 s gives 30.25 s and is refused before the first capture. A single
// capture or a drag puts the whole loop into one pad, so 31 s is already too long.
TEST_F(DispatcherTest, LoopCapturesCheckTheLoopAndFillThePads) {
  const auto loop = [this](int n, double start, double end) {
    return [this, n, start, end] {
      // A drag from a deck that is not loaded is dropped without an error, so each loop set up
      // here needs a loaded deck.
      deck(n)->loaded = true;
      // The deck number in the path shows which deck was the source, even when the pad that takes
      // the loop belongs to the other deck.
      deck(n)->path = QString("/m/%1.wav").arg(n);
      deck(n)->loopStart = start;
      // The bounds alone make the loop: it need not be running to be captured. The row without a
      // loop uses -1 for both.
      deck(n)->loopEnd = end;
    };
  };
  // A missing loop and one that is too long are reported to the user, whereas a wrong pad or deck
  // number is dropped in silence.
  const QString noLoop = "error 6@1 6 \"Create a loop first in order to generate a sample!\" 91 0";
  const QString tooLong = "error 5@1 5 \"Audio sample too long!\" 80 0";
  // The numbers mean different things in each action. For a drag the channel is the source deck
  // and the value names the target as deck * 1000 + pad, so 2003 fills pad 3 of deck 2. For a
  // single capture the value is just the pad.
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

// The sequencer packs its channel as deck * 10000 + row. Rows 1 to 4 and steps 1 to 16 count from
// 1 in the action and from 0 in the call, so step 5 of row 2 becomes "1 4".
TEST_F(DispatcherTest, SequencerRowsAndTheStepCursor) {
  // Start/stop looks at this flag to choose between stopSequencer and startSequencer.
  const auto running1 = [this] { deck(1)->sequencerRunning = true; };
  // The current-step action has the plain deck as its channel and the row as its value. Rows wrap
  // round in fours, so row 6 is row 2, index 1, but a negative row is ignored.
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

  // The cursor test needs a cursor at the first step, whatever the rows before it did.
  fresh();
  act(UI_arrow_pressed, 0, dec(1));
  // At the first step there is nothing to the left. The cursor does not wrap round to the end, and
  // no event may claim a move.
  EXPECT_TRUE(emitted().isEmpty()) << text(emitted());
  // Two presses more than the 15 moves that lead from step 0 to step 15.
  for (int i = 0; i < 17; ++i) act(UI_arrow_pressed, 0, inc(1));
  const QStringList moves = emitted();
  // The surplus presses are silent, as an event is sent when the cursor really moves.
  ASSERT_EQ(moves.size(), 15) << text(moves);
  act(UI_toggle_crt_arranger_beat, 1, set(3));
  // Row 3 is index 2, and the cursor rests on 15, the last step. Had the surplus presses been
  // counted, the step would be 17.
  EXPECT_EQ(deck(1)->calls.last(), "toggleSequencerStep 2 15");
  forget();
  act(UI_arrow_pressed, 0, dec(1));
  // One press back is enough to move, so the presses beyond the end were not stored up.
  EXPECT_EQ(emitted().size(), 1);
  act(UI_toggle_crt_arranger_beat, 1, set(1));
  // The same cursor serves each row: row 1 is now toggled at step 14, one left of the last.
  EXPECT_EQ(deck(1)->calls.last(), "toggleSequencerStep 0 14");
}


}  // namespace
}  // namespace dj::audio::dispatch
