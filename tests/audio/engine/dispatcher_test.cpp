// The action entry: which deck a channel names, what is dropped, and the
// close and refresh rows.
#include "dispatchertest.h"

namespace dj::audio::dispatch {
namespace {

// ---------------------------------------------------------------------------
// Entry and target

TEST_F(DispatcherTest, TheChannelPicksTheDeck) {
  // Each row sets both decks' state and the active index, then names the one deck that must get
  // the play. Channel -1 follows the active index whatever the decks are doing, 0 searches for an
  // empty deck and then for a stopped one, and 1 and 2 are taken literally even when another deck
  // is active.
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
    // New decks for each row, because the play of the row before would still be in the call list
    // and in the playing flag.
    fresh();
    deck(1)->loaded = c.loaded1;
    deck(1)->playing = c.playing1;
    deck(2)->loaded = c.loaded2;
    deck(2)->playing = c.playing2;
    inEngine([&] { engine->setActiveDeckIndex(c.active); });
    // The fake logs play even with nothing loaded, so an empty deck can serve as the target too.
    act(UI_play, c.channel, set(0));
    // Both decks are checked, so a play that reached the wrong deck or both decks fails as well.
    // With target 0 neither comparison is true and no play may appear.
    for (int n : {1, 2}) EXPECT_EQ(deck(n)->calls.contains("play"), n == c.target) << n;
    if (c.channel == 0) {
      // By now the play has run and changed the fake's state. In the "first stopped deck" row deck
      // 1 was playing and deck 2 has just been started, so a new search would find none, as the
      // "both playing" row shows. The test still expects deck 2, so the engine must report the
      // deck it picked for the action.
      EXPECT_EQ(engine->defaultDeck(), c.target ? deck(c.target) : nullptr);
    }
  }
}

TEST_F(DispatcherTest, EngineRowsRunOnEveryChannelThatIsNotDropped) {
  // Channels 100, 1001 and 20003 name no deck, yet an action that belongs to the engine itself
  // must still run on them. Channel 3 is left out because it is dropped even for such actions,
  // which the next test covers.
  for (int channel : {-1, 0, 1, 2, 100, 1001, 20003}) {
    fresh();
    act(UI_scratch_mode, channel, set(0));
    // A new engine has scratch mode off, so one toggle reports true, and the value goes out on the
    // channel the action came in on.
    EXPECT_EQ(text(emitted()), text({QString("76@%1 true").arg(channel)})) << channel;
  }
}

TEST_F(DispatcherTest, UnknownActionsBadChannelsAndGarbageValuesChangeNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The action is a plain int so that rows can hold numbers such as 0, 192 and -7 beside the named
  // actions.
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
    // The loop from 10 to 12 s gives the loop rows something to act on. Without it a loop action
    // that got through might do nothing and the row would pass for the wrong reason.
    deck(1)->looping = true;
    deck(1)->loopStart = 10;
    deck(1)->loopEnd = 12;
    // Read before the action, since a change of the headphone volume shows in the engine's
    // parameter and not in any deck call.
    const double headphones = engine->parameter(BassControl::HeadphoneVolume).current;
    act(static_cast<UIActionEnum>(c.action), c.channel, c.value);
    EXPECT_TRUE(deck(1)->calls.isEmpty()) << text(deck(1)->calls);
    EXPECT_TRUE(deck(2)->calls.isEmpty()) << text(deck(2)->calls);
    // The raw list is tested, so position and meter signals count here too, although emitted()
    // leaves them out.
    EXPECT_TRUE(sent.empty()) << text(emitted());
    EXPECT_EQ(engine->parameter(BassControl::HeadphoneVolume).current, headphones);
    // The fake does not log a change of crossfader side, so the field is read directly. A new fake
    // starts at side 0; the 1 comes from the engine's start.
    EXPECT_EQ(deck(1)->side, 1);
    EXPECT_FALSE(engine->scratchMode());
  }
}

// ---------------------------------------------------------------------------
// Close and refresh

TEST_F(DispatcherTest, CloseUnloadsBothDecksAndStoresTheEffectSetup) {
  // The lists give the entry at each position: in the first bank entry 2 comes first, then 0, 1
  // and 3.
  deck(1)->orders = {QVector<int>{2, 0, 1, 3}, QVector<int>{0, 1, 2, 3}};
  // The limit belongs to position 1 of the first bank, not to entry 1. With this order position 1
  // holds entry 0, so the 100 must be stored beside entry 0.
  engine->effectLimits().lower[0][1].current = 100;
  act(UI_close, 0, set(0));
  EXPECT_EQ(text(deck(1)->calls), text({"close"}));
  EXPECT_EQ(text(deck(2)->calls), text({"close"}));
  // The stored groups count banks from 1, so bank index 0 is found under FX-effect-1.
  const QMap<QString, QString> bank1 =
      settings_manager::instance()->values(Settings_Audio, "FX-effect-1");
  // Each value is the entry at that position, then its lower and upper limit. Position 0 holds
  // entry 2 with the full range.
  EXPECT_EQ(bank1.value("effect0"), "2 0 32766");
  EXPECT_EQ(bank1.value("effect1"), "0 100 32766");
  EXPECT_EQ(bank1.value("effect3"), "3 0 32766");
  EXPECT_EQ(settings_manager::instance()->values(Settings_Audio, "FX-effect-2").value("effect2"),
            "2 0 32766");
}

TEST_F(DispatcherTest, RefreshResendsTheStateInOrder) {
  // Selecting deck 2 and cueing deck 1 keeps the two choices apart, so a refresh that mixed up the
  // decks would show.
  act(UI_select, 2, set(0));
  act(UI_pfl_select, 1, set(0));
  // 16383 is half of the 32766 steps, so the mix stands at 0.5 while its default is 0.
  act(UI_headphone_mix, 0, set(16383));
  // Bank index 1 and slot index 2 come out as channel 2 and slot 3 in the expected list, since
  // both are sent counted from 1.
  engine->effectLimits().upper[1][2].current = 30000;
  // Deck 2 is left at 0, for which the refresh is expected to report 4 beats.
  deck(1)->presetLoop = 2;
  deck(1)->side = 1;
  deck(2)->side = 2;
  deck(1)->path = "/music/a.mp3";
  for (FakeDeck* d : decks) d->announce = true;
  settings_manager::instance()->setValue(Settings_Audio, "pitch-range", "3");
  // The setup actions send values of their own. They are dropped here so that the comparison sees
  // the refresh alone, which means setup steps must stay above this line.
  forget();
  act(UI_refresh_ui, 1, set(0));
  // The lists are joined into one string, so a missing, extra or moved value fails the test. The
  // values 10, 45, 4 and 63 come from the fake decks and mark where the engine asks a deck to
  // resend its state.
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
}  // namespace dj::audio::dispatch
