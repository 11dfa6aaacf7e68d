// Loop actions.
#include "dispatchertest.h"

namespace dj::audio::dispatch {
namespace {

// ---------------------------------------------------------------------------
// Loops

TEST_F(DispatcherTest, LoopRows) {
  // Deck 1 at 10 s of 200 s, 0.5 s a beat, loop length 4 beats.
  const auto looping = [this](double start, double end) {
    // The fields are written directly, so the running loop is set up without SetLoopStart or
    // SetLoopEnd, the very calls the rows list.
    loaded1();
    // This flag picks the branch: UI_loop with 0 removes the loop when it is set, and sets a start
    // and an end when it is not.
    deck(1)->looping = true;
    deck(1)->loopStart = start;
    // Together with the start this should agree with the length parameter: (12 - 10) / 0.5 = 4
    // beats. looping() leaves that parameter alone, so a row with another span has to set it too.
    deck(1)->loopEnd = end;
  };
  // Builds the check that a row runs after its action. It reads the length parameter itself, which
  // a recorded SetLoopLength call alone would not prove.
  const auto lengthIs = [this](double beats) {
    // The inner lambda runs after lengthIs has returned, so it must hold beats by value. Exact
    // comparison works because the lengths used are exact in binary.
    return [this, beats] { EXPECT_EQ(deck(1)->p(Deck::Param::LoopLength).current, beats); };
  };
  // The preset is a separate field from the length parameter and appears in no recorded call, so
  // the rows that expect it to follow the length check it here. For example, doubling 4 beats must
  // leave 8 in both.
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
         // A start at 9 s, away from the playhead at 10 s, shows where the end is counted from: 9
         // + 2 * 0.5 = 10. Counting from the playhead would give 11. The start is already set, so
         // no SetLoopStart is expected.
         deck(1)->loopStart = 9;
       }, UI_loop, 1, set(2), {"SetLoopLength 2", "SetLoopEnd 10 0 1", "sendLoopInfo"}, {}},
      {"refused end sends nothing", [this] {
         loaded1();
         // The deck records the SetLoopEnd call but turns it down. The start has been set by then,
         // and the missing sendLoopInfo shows that the dispatcher waits for an accepted end before
         // it reports the loop.
         deck(1)->loopEndAccepted = false;
       }, UI_loop, 1, set(0), {"SetLoopStart 1", "SetLoopEnd 12 0 1"}, {}},
      {"loop + doubles a running loop", [&] { looping(10, 12); }, UI_loop, 1, inc(1),
       {"SetLoopLength 8", "SetLoopEnd 14 0 1", "sendLoopInfo"}, {}, {}, presetIs(8)},
      {"loop - halves the length", [this] { loaded1(); }, UI_loop, 1, dec(1),
       {"SetLoopLength 2", "sendLoopInfo"}, {}, {}, presetIs(2)},
      {"loop + at 32 does nothing", [this] {
         loaded1();
         // 32 beats is the longest length that doubling may reach. A step up from here must not
         // even call SetLoopLength, so the old length stays in force.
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
         // 1.5 s at 0.5 s a beat is 3 beats. Unlike the row above with its 4 beats, this one lists
         // no 112 event: leaving a loop of 3 beats still removes it and sends the loop info, but
         // announces no length.
         deck(1)->p(Deck::Param::LoopLength).current = 3;
       }, UI_loop_out, 1, set(0), {"removeLoop", "sendLoopInfo"}, {}},
      {"loop_out closes a started loop", [this] {
         loaded1();
         // With a start but no running loop, loop_out puts the end at the playhead and works the
         // length out afterwards: (10 - 9) / 0.5 = 2 beats. That is why SetLoopLength follows
         // SetLoopEnd here, the reverse of the UI_loop rows.
         deck(1)->loopStart = 9;
       }, UI_loop_out, 1, set(0), {"SetLoopEnd 1", "SetLoopLength 2", "sendLoopInfo"}, {}, {},
       presetIs(2)},
      {"loop_out without a start", [this] { loaded1(); }, UI_loop_out, 1, set(0), {}, {}},
      {"loop_out refused", [this] {
         loaded1();
         deck(1)->loopStart = 9;
         // When the end is refused there is no span to measure, so neither the length nor the loop
         // info may follow the SetLoopEnd call.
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
         // The preset must be non-zero for the toggle to act, but the given value wins over it: 8
         // beats from 10 s end at 14 s, and the preset becomes 8.
         deck(1)->presetLoop = 4;
       }, UI_loop_toggle, 1, set(8),
       {"SetLoopLength 8", "SetLoopStart 1", "SetLoopEnd 14 0 1", "sendLoopInfo"}, {}, {},
       presetIs(8)},
      {"loop_toggle ends a loop", [&] {
         looping(10, 12);
         // The new length is stored before the loop is removed, so the 112 event carries the given
         // 2 beats and not the 4 that the loop ran with.
         deck(1)->presetLoop = 4;
       }, UI_loop_toggle, 1, set(2), {"SetLoopLength 2", "removeLoop", "sendLoopInfo"}, {},
       {"112@1 2"}},
      {"loop_toggle without a preset", [this] {
         loaded1();
         // A preset of 0 blocks the toggle altogether: the 8 beats given with the action are not
         // stored either.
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

// Both actions rebuild the loop in a fixed order: remove, start, end, then the loop info. The
// limits are checked before the removal, so a move outside the track makes no call and leaves the
// old loop running. The events carry the step with its sign turned, as inc(16383) gives -16383.
TEST_F(DispatcherTest, LoopShiftAndLoopLength) {
  // A 2 s loop from 10 s, 0.5 s a beat; half the scale is half a beat.
  const auto looping = [this](bool easy, double start = 10, double end = 12, double length = 200) {
    loaded1();
    // The mode changes what a step means. In easy mode one step shifts by the whole loop, 10 to 12
    // s, or lengthens it by one beat, 12 to 12.5 s. Otherwise the size of the value counts, and
    // 16383 moves by 0.25 s.
    deck(1)->easyLoop = easy;
    deck(1)->looping = true;
    deck(1)->loopStart = start;
    // Shortening by 32766 takes one beat off, so 12 becomes 11.5 and 3 beats remain. A far larger
    // step stops at an eighth of a beat, 10 + 0.125 * 0.5 = 10.0625, whereas easy mode refuses to
    // shorten a one-beat loop to nothing.
    deck(1)->loopEnd = end;
    // The track length is the upper limit for the new end. With 12.1 s a shift to 12.25 is
    // refused, and in easy mode 13.9 s is too short for an end at 14.
    deck(1)->length = length;
  };
  // Used where the length is held at its minimum: the preset must take the 0.125 beats that were
  // applied, not the amount asked for.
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
         // A refusal by the deck comes later than the limit checks: the old loop is already
         // removed and the new start set. The loop info is then not sent.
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

}  // namespace
}  // namespace dj::audio::dispatch
