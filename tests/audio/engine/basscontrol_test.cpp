// The engine hub with fake decks: its thread, teardown, the relay, the
// monitor tick driven by hand, and the engine's deck operations.
#include "audio/engine/basscontrol.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QScopeGuard>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "app/appsettings.h"
#include "app/settingsmanager.h"
#include "audio/engine/audiorouting.h"
#include "audio/records/deckrecords.h"
#include "enginetest.h"
#include "fakedeck.h"
#include "platform/sound/soundlinked.h"
#include "platform/system/threadscheduling.h"
#include "tests/support/freshprocess.h"
#include "tests/support/privileges.h"

namespace dj::audio {
namespace {

// Runs a real engine thread against recording decks and checks what comes out of it: calls noted
// on the decks, signals collected by group through of(), and values written to the settings. A
// test puts stored settings in place first, because the start reads them, then calls start() and
// hands work to the engine's thread through inEngine() or tick(). Both are waited for, so results
// can be read straight after. Tests that start the engine repeatedly delete the instance and clear
// the deck list between rounds. The last two tests build the engine without the fixture and set
// its monitor sources themselves.
settings_manager* settings() { return settings_manager::instance(); }

TEST_F(EngineTest, ConstructingAndDeletingTwiceIsClean) {
  for (int round = 0; round < 2; ++round) {
    // Emptied so that the count of two below is of this round's decks and not of both rounds
    // together.
    decks.clear();
    BassControl* e = start();
    EXPECT_EQ(e->objectName(), "Main audio controller");
    EXPECT_TRUE(e->isRunning());
    ASSERT_EQ(decks.size(), 2u);
    // The engine's index starts at 0 and the test's deck numbers at 1, so index 0 is deck 1.
    EXPECT_EQ(e->deckAt(0), deck(1));
    tick();
    BassControl::deleteInstance();
    BassControl::deleteInstance();  // the second call does nothing
  }
}

TEST_F(EngineTest, ConstructionWiresTheDecks) {
  start();
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(deck(n)->bankLevels, (std::array<float, 2>{1.0f, 1.0f}));
    EXPECT_EQ(deck(n)->side, n);
    EXPECT_EQ(deck(n)->presetLoop, 4.0);
    EXPECT_TRUE(deck(n)->calls.contains("setOutputs"));
    EXPECT_TRUE(deck(n)->calls.contains("connectEffectList"));
    EXPECT_EQ(deck(n)->catchState.gesture, 0);
    EXPECT_EQ(deck(n)->catchState.heldPercent, 0.0);
    EXPECT_EQ(deck(n)->catchState.catchSeconds, 0.0);
    EXPECT_TRUE(deck(n)->catchState.armed);
    EXPECT_EQ(deck(n)->thread(), engine) << "decks live in the engine thread";
  }
  EXPECT_EQ(engine->defaultDeck(), deck(1));
  // A QThread object belongs by default to the thread that created it. Living in itself, the
  // engine gets its queued calls in its own event loop, and the invokeMethod calls in these tests
  // depend on that.
  EXPECT_EQ(engine->thread(), engine);
}

// Waits for the stepped start to end.
bool startDone(BassControl* engine) {
  // The wait is bounded at 30 s, so a start that hangs makes the caller's assertion fail and does
  // not block the test run.
  const QDeadlineTimer patience(30000);
  while (!engine->initialised() && !patience.hasExpired()) QThread::yieldCurrentThread();
  // Asked once more after the loop, so a start that ended just as the time ran out still counts as
  // done.
  return engine->initialised();
}

TEST_F(EngineTest, RealInitialisationCreatesSamplersAndSendsTheirLists) {
  start();
  emit engine->sendPerformRealInit();
  ASSERT_TRUE(startDone(engine));
  // An empty call serves as a barrier: once it returns, the engine has got through the work queued
  // ahead of it, and the decks' call lists can be read from this thread.
  inEngine([] {});
  for (int n : {1, 2}) {
    const QStringList& calls = deck(n)->calls;
    const int created = calls.indexOf("createSamplers");
    // A call that is missing gives -1. The test has to stop here, since any index found later
    // would be greater than -1 and the order checks would pass without meaning.
    ASSERT_GE(created, 0);
    EXPECT_GT(calls.lastIndexOf("sendSamplesList 1"), created);
    // The first lengths report is compared with the last list, so a single report sent before the
    // lists were out would fail.
    EXPECT_GT(calls.indexOf("sendSamplerLengths"), calls.lastIndexOf("sendSamplesList 1"));
  }
}

// The program's start runs in steps: a crossfader move sent while it is
// under way is answered at once, while a deck's play waits for the start's
// end and then plays, after the pads were made.
TEST_F(EngineTest, TheStartInStepsAnswersTheCrossfaderAndHoldsDeckActionsTillItsEnd) {
  start();
  // The gate has to be shut before the start is asked for, or the preparation could be over before
  // the two actions are sent.
  deck(1)->shutGate();  // the start's preparation waits on the loader
  emit engine->sendPerformRealInit();
  const QDeadlineTimer patience(30000);
  // The counter leaving zero shows that the preparation has been entered and now stands at the
  // gate. Actions sent earlier might be handled before the start was under way.
  while (deck(1)->preparingStart.load() == 0 && !patience.hasExpired())
    QThread::yieldCurrentThread();
  ASSERT_GT(deck(1)->preparingStart.load(), 0);

  control_value fader;
  fader.kind = CV_set;
  fader.valid = true;
  fader.value = 32766;
  control_value press;
  press.valid = true;
  // The engine lives in another thread, so both actions are posted to its event loop and not run
  // here. The values are captured by copy because the calls run later.
  QMetaObject::invokeMethod(engine,
                            [this, fader] { engine->received_ui_action(UI_crossfader, 0, fader); });
  QMetaObject::invokeMethod(engine,
                            [this, press] { engine->received_ui_action(UI_play, 1, press); });
  QStringList calls;
  // The list is copied inside the engine's thread, as the decks may be adding to it there. The
  // round trip also lets the two posted actions be handled first.
  inEngine([&] { calls = deck(1)->calls; });
  // Checked before the gate opens: it proves that the crossfader's answer came during the start
  // and not after it.
  EXPECT_FALSE(engine->initialised());
  EXPECT_FALSE(of(0, AUDIO_CROSSFADER).empty()) << "the crossfader is answered during the start";
  EXPECT_FALSE(calls.contains("play")) << "the play waits for the start";

  deck(1)->openGate();
  ASSERT_TRUE(startDone(engine));
  inEngine([&] { calls = deck(1)->calls; });
  const qsizetype pads = calls.indexOf("createSamplers");
  ASSERT_GE(pads, 0);
  // The play must be held, not dropped: a missing play gives -1, which fails against a pads index
  // of at least 0.
  EXPECT_GT(calls.indexOf("play"), pads) << calls.join(", ").toStdString();
}

TEST_F(EngineTest, PitchRangeIndexIsClampedToTheTable) {
  // Index 0 stands for a range of 6, index 3 for 12 and index 9, the top of the table, for 100. A
  // stored 12 comes down to 9, -4 goes up to 0, and a missing value or text that is no number
  // counts as 0.
  struct Case {
    const char* stored;
    int index;
    double range;
  } cases[] = {{nullptr, 0, 6}, {"3", 3, 12}, {"9", 9, 100},
               {"12", 9, 100},  {"-4", 0, 6}, {"x", 0, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "missing");
    if (c.stored) {
      settings()->setValue(Settings_Audio, "pitch-range", c.stored);
    } else {
      settings()->removeValue(Settings_Audio, "pitch-range");
    }
    decks.clear();
    start();
    EXPECT_EQ(deck(1)->pitchRange, c.range);
    EXPECT_EQ(deck(2)->pitchRange, c.range);
    // The corrected index is already stored while the engine runs: after a start with "12" the
    // setting reads "9".
    EXPECT_EQ(settings()->value(Settings_Audio, "pitch-range"), QString::number(c.index));
    BassControl::deleteInstance();
  }
}

TEST_F(EngineTest, SetPitchRangeReportsTheIndexAndReappliesThePitch) {
  start();
  inEngine([this] { engine->setPitchRange(4); });
  const auto range = of(0, AUDIO_PITCH_RANGE);
  ASSERT_EQ(range.size(), 1u);
  // Channel 0 marks a report that belongs to neither deck: the range is shared, and one report
  // covers both.
  EXPECT_EQ(range[0].channel, 0);
  EXPECT_EQ(range[0].value.toInt(), 4);
  EXPECT_EQ(deck(1)->pitchRange, 16);
  // The same pitch gives another speed under another range, so it is set again. Being the last
  // call shows that it came after the new range was in place.
  EXPECT_EQ(deck(2)->calls.last(), "setPitch 0");
}

TEST_F(EngineTest, StoredVolumesAreReadAndWrittenBack) {
  settings()->setValue(Settings_Audio, "headphone-volume", "loud");
  settings()->setValue(Settings_Audio, "master-volume", "0.5");
  start();
  EXPECT_EQ(engine->parameter(BassControl::HeadphoneVolume).current, 1.0) << "not a number";
  EXPECT_EQ(engine->parameter(BassControl::MasterVolume).current, 0.5);
  EXPECT_EQ(engine->masterVolumeGain().load(), 0.5f);
  // Written back with six significant digits, so 0.123456789 is stored as 0.123457.
  engine->parameter(BassControl::MasterVolume).current = 0.123456789;
  BassControl::deleteInstance();
  EXPECT_EQ(settings()->value(Settings_Audio, "master-volume"), "0.123457");
  // The value used in place of the unreadable "loud" is stored at teardown, so the next start
  // finds a number.
  EXPECT_EQ(settings()->value(Settings_Audio, "headphone-volume"), "1");
}

// ---------------------------------------------------------------------------
// Effect banks

TEST_F(EngineTest, EffectOrdersAndLimitsAreRestored) {
  // A stored entry is the effect's number, then optionally its lower and upper limit. "2 100
  // 30000" under effect0 puts effect 2 in the first place with limits 100 and 30000. A repeated,
  // negative or missing entry gives up the whole stored order for 0, 1, 2, 3, while numbers beyond
  // the bank are replaced one by one. Limits of -5 and 99999 come out as 0 and 32766.
  struct Case {
    const char* name;
    QMap<QString, QString> stored;
    QVector<int> order;
    double lower0, upper0;
  } cases[] = {
      {"kept",
       {{"effect0", "2 100 30000"}, {"effect1", "0 5 6"}, {"effect2", "1"}, {"effect3", "3"}},
       {2, 0, 1, 3},
       100,
       30000},
      // Out of range twice on a bank of four: the first becomes 3, the second 2.
      {"clashes",
       {{"effect0", "0"}, {"effect1", "1"}, {"effect2", "7"}, {"effect3", "9"}},
       {0, 1, 3, 2},
       0,
       32766},
      {"repeated",
       {{"effect0", "1"}, {"effect1", "1"}, {"effect2", "2"}, {"effect3", "3"}},
       {0, 1, 2, 3},
       0,
       32766},
      {"negative",
       {{"effect0", "-1"}, {"effect1", "1"}, {"effect2", "2"}, {"effect3", "0"}},
       {0, 1, 2, 3},
       0,
       32766},
      {"missing entry",
       {{"effect0", "3"}, {"effect1", "1"}, {"effect3", "0"}},
       {0, 1, 2, 3},
       0,
       32766},
      {"limits out of scale",
       {{"effect0", "0 -5 99999"}, {"effect1", "1"}, {"effect2", "2"}, {"effect3", "3"}},
       {0, 1, 2, 3},
       0,
       32766},
      {"nothing stored", {}, {0, 1, 2, 3}, 0, 32766},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings()->setValues(Settings_Audio, "FX-effect-1", c.stored);
    settings()->setValues(Settings_Audio, "FX-effect-2", c.stored);
    decks.clear();
    start();
    for (int n : {1, 2}) {
      EXPECT_EQ(deck(n)->orders[0], c.order);
      EXPECT_EQ(deck(n)->orders[1], c.order);
    }
    // Limits are indexed by bank and then by place, not by effect number: in the first case entry
    // 0 holds the limits of effect 2. The lower limit is taken from one bank and the upper from
    // the other, so both banks' reading is covered.
    EXPECT_EQ(engine->effectLimits().lower[0][0].current, c.lower0);
    EXPECT_EQ(engine->effectLimits().upper[1][0].current, c.upper0);
    BassControl::deleteInstance();
  }
}

TEST_F(EngineTest, EffectResetGivesPlainOrdersAndDefaultLimits) {
  settings()->setValue(Settings_General, "FX-reset", "1");
  // The stored order is the plain one reversed and its limits are not the defaults, so the values
  // expected below cannot have come from it.
  settings()->setValues(
      Settings_Audio, "FX-effect-1",
      {{"effect0", "3 10 20"}, {"effect1", "2"}, {"effect2", "1"}, {"effect3", "0"}});
  start();
  EXPECT_EQ(deck(1)->orders[0], (QVector<int>{0, 1, 2, 3}));
  EXPECT_EQ(engine->effectLimits().lower[0][0].current, 0);
  EXPECT_EQ(engine->effectLimits().upper[0][0].current, 32766);
}

TEST_F(EngineTest, TeardownWritesTheEffectSetupBack) {
  start();
  // The order is changed on the deck and the limits on the engine. Teardown has to join the two:
  // the second place becomes "1 1234.5 20000", and the last one, holding effect 2, "2 0 32766".
  deck(1)->orders[0] = {3, 1, 0, 2};
  engine->effectLimits().lower[0][1].current = 1234.5;
  engine->effectLimits().upper[0][1].current = 20000;
  BassControl::deleteInstance();
  const auto bank1 = settings()->values(Settings_Audio, "FX-effect-1");
  EXPECT_EQ(bank1.value("effect0"), "3 0 32766");
  EXPECT_EQ(bank1.value("effect1"), "1 1234.5 20000");
  EXPECT_EQ(bank1.value("effect3"), "2 0 32766");
  EXPECT_EQ(settings()->values(Settings_Audio, "FX-effect-2").value("effect2"), "2 0 32766");
}

// ---------------------------------------------------------------------------
// Relay

TEST_F(EngineTest, StateValuesAreRelayedExceptTheConsumedOnes) {
  start();
  deck(2)->path = "/music/b.mp3";
  inEngine([this] {
    deck(1)->emitProperty(AUDIO_PLAYING, 1, 0);
    deck(1)->emitProperty(AUDIO_SAMPLER_STOPPED, 1, 0);
    // The channel carries deck and pad in one number: 2003 is deck 2, pad 3. The deck is taken
    // from that number and not from the sender, so 1000, sent by deck 2, stops the recording on
    // deck 1.
    deck(2)->emitProperty(AUDIO_SAMPLER_RECORD_TIMEOUT, 2003, 3);
    deck(2)->emitProperty(AUDIO_SAMPLER_RECORD_TIMEOUT, 1000, 0);
    deck(2)->emitProperty(AUDIO_SAMPLER_RECORD_TIMEOUT, 3001, 1);
    deck(1)->emitProperty(AUDIO_END_WARNING, 0, 0);
    deck(2)->emitProperty(AUDIO_END_OF_TRACK, 0, 2);
    deck(1)->emitError(DJERROR_FILE, 1, QVariant::fromValue(UIDJError{8, "bad", 95, 1}));
  });
  const auto state = of(0);
  // Of the seven state values sent, just two come out. The end of a track leaves under another id
  // with the path of deck 2's track, and the others are used up inside the engine.
  ASSERT_EQ(state.size(), 2u);
  EXPECT_EQ(state[0].id, AUDIO_PLAYING);
  EXPECT_EQ(state[0].channel, 1);
  EXPECT_EQ(state[1].id, AUDIO_TRACK_ENDED);
  EXPECT_EQ(state[1].channel, 0);
  EXPECT_EQ(state[1].value.toString(), "/music/b.mp3");

  EXPECT_TRUE(deck(1)->calls.contains("sendSamplesList 1"));
  EXPECT_TRUE(deck(2)->calls.contains("sendSamplesList 1"));
  EXPECT_TRUE(deck(2)->calls.contains("stopSampleRecord 3"));
  EXPECT_TRUE(deck(1)->calls.contains("stopSampleRecord 1")) << "pad 0 is the sampler page";
  EXPECT_EQ(deck(1)->calls.filter("stopSampleRecord").size(), 1) << "deck 3 is dropped";

  // Errors leave by a signal of their own, group 3, and so were not among the state values counted
  // above.
  const auto errors = of(3);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].id, DJERROR_FILE);
  EXPECT_EQ(errors[0].value.value<UIDJError>(), (UIDJError{8, "bad", 95, 1}));
}

TEST_F(EngineTest, DeckSignalsFromAnotherThreadArriveQueued) {
  start();
  deck(1)->emitProperty(AUDIO_PLAYED_30S, 1, QString("/music/a.mp3"));  // from this thread
  // The signal was emitted outside the deck's and the engine's thread, so its delivery is an event
  // waiting in the engine's loop. Without this round trip the result could be read too early.
  inEngine([] {});
  const auto state = of(0, AUDIO_PLAYED_30S);
  ASSERT_EQ(state.size(), 1u);
  EXPECT_EQ(state[0].value.toString(), "/music/a.mp3");
}

// ---------------------------------------------------------------------------
// Monitor tick

TEST_F(EngineTest, TheTickHandsSoundReportsToTheDeckTheyName) {
  // The modules are bound before the engine starts, and the test uses the same report queue as the
  // engine to post to it.
  ASSERT_TRUE(dj::snd::bindLinkedModules());
  start();
  const dj::snd::Api& api = dj::snd::api();
  // The report holds an untyped pointer. The cast makes it the address of the Deck part, which can
  // differ from that of the fake deck's whole object.
  snd_report toDeck2{7, 3, 44100, 1.5, static_cast<Deck*>(deck(2))};
  int stranger = 0;
  snd_report toNobody{7, 3, 1, 0.0, &stranger};
  // Posted first on purpose: a report that names no deck must be passed over without holding up
  // the one behind it.
  ASSERT_TRUE(api.core->reportPost(&toNobody));
  ASSERT_TRUE(api.core->reportPost(&toDeck2));
  tick();
  EXPECT_TRUE(deck(2)->calls.contains("soundReport 7 3 44100 1.5"));
  EXPECT_FALSE(deck(1)->calls.join(';').contains("soundReport"));
  snd_report left{};
  EXPECT_FALSE(api.core->reportTake(&left)) << "the tick empties the queue";
  // The engine ends before the modules are unbound, because its tick takes reports through them.
  BassControl::deleteInstance();
  dj::snd::unbindModules();
}

TEST_F(EngineTest, PositionsGoOutEveryTickOrEveryFourthWithSmoothAnimation) {
  for (bool smoothOn : {false, true}) {
    SCOPED_TRACE(smoothOn);
    // Published before the engine is started, so the first tick already runs under the chosen
    // rate.
    app_settings::update([&](published_settings& p) { p.smooth_animation = smoothOn; });
    decks.clear();
    sent.clear();
    start();
    deck(1)->loaded = true;
    deck(1)->position = 12.5;
    deck(2)->padPositions = {-1, 0.5, -1, -1};
    deck(2)->sequencer = 0.25;
    std::vector<int> ticksWithPositions;
    for (int i = 0; i < 10; ++i) {
      // Comparing the count before and after a tick tells which ticks sent positions, and so
      // catches a wrong rhythm that a total would hide. With smooth animation the first tick
      // sends, then ticks 4 and 8.
      const std::size_t before = of(1, AUDIO_SONG_POSITIONS).size();
      tick();
      if (of(1, AUDIO_SONG_POSITIONS).size() > before) ticksWithPositions.push_back(i);
    }
    // The meters keep going out on each of the ten ticks, whichever rate the positions have.
    EXPECT_EQ(of(2, AUDIO_VISUALS).size(), 10u);
    const std::vector<int> expected =
        smoothOn ? std::vector<int>{0, 4, 8} : std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(ticksWithPositions, expected);
    const auto positions = of(1, AUDIO_SONG_POSITIONS);
    ASSERT_FALSE(positions.empty());
    const auto pos = positions.back().value.value<AudioSongPos>();
    EXPECT_EQ(positions.back().channel, 1);
    // Arrays in the message start at 0, so entry 0 is deck 1. The value -1 stands for nothing to
    // show, as with deck 2, which has no track, and deck 1's sequencer.
    EXPECT_EQ(pos.deck[0], 12.5);
    EXPECT_EQ(pos.deck[1], -1.0) << "an empty deck shows nothing";
    EXPECT_EQ(pos.sampler[1][1], 0.5);
    EXPECT_EQ(pos.sequencer[1], 0.25);
    EXPECT_EQ(pos.sequencer[0], -1.0);
    EXPECT_EQ(deck(1)->calls.count("reportBeat"), 10);
    BassControl::deleteInstance();
  }
}

TEST_F(EngineTest, MetersCarryCpuBatteryAndLevels) {
  battery = 40.0f;
  start();
  deck(1)->levels = {0.5f, 0.25f};
  deck(2)->levels = {0.125f, 1.0f};
  // The first window runs from zero: the average since boot.
  cpu = {60'000'000, 80'000'000, 20'000'000};
  tick();
  // Under two seconds of processor time: the previous load stays.
  cpu = {61'000'000, 81'000'000, 20'500'000};
  tick();
  // A full window at 75 % load.
  cpu = {66'000'000, 92'000'000, 32'000'000};
  tick();
  const auto meters = of(2, AUDIO_VISUALS);
  ASSERT_EQ(meters.size(), 3u);
  const auto first = meters[0].value.value<VisualsSource>();
  // The second and third counters add up to the whole time and the first is the idle part of it:
  // 80 + 20 = 100 s with 60 s idle gives a load of 0.4.
  EXPECT_FLOAT_EQ(first.cpuLoad, 0.4f);
  // The second tick added 1 + 0.5 = 1.5 s, less than a window needs, so the load of 0.4 is sent
  // again.
  EXPECT_FLOAT_EQ(meters[1].value.value<VisualsSource>().cpuLoad, 0.4f);
  const auto third = meters[2].value.value<VisualsSource>();
  // The short tick did not move the window's start. From the first reading, 12 + 12 = 24 s passed
  // with 6 s idle, and 18 / 24 = 0.75. Counted from the second reading it would be about 0.78.
  EXPECT_FLOAT_EQ(third.cpuLoad, 0.75f);
  EXPECT_FLOAT_EQ(third.battery, 0.4f);
  // The decks give left and right as a pair, while the message groups by side: both left levels
  // together, then both right levels.
  EXPECT_EQ(third.levelLeft, (std::array<float, 2>{0.5f, 0.125f}));
  EXPECT_EQ(third.levelRight, (std::array<float, 2>{0.25f, 1.0f}));
  EXPECT_EQ(third.reserved, 0.0f);
  EXPECT_EQ(third.spare, (std::array<float, 2>{0.0f, 0.0f}));
}

TEST_F(EngineTest, TheBatteryIsReadEveryFewSecondsNotEveryTick) {
  battery = 80.0f;
  start();
  for (int i = 0; i < 100; ++i) {
    tick();
    // The clock is moved by hand at the tick's pace, so seconds pass without the test sleeping.
    now += 0.016;
  }
  EXPECT_EQ(batteryReads, 1) << "1.6 s of ticks";
  battery = 30.0f;
  now += 5.0;
  tick();
  EXPECT_EQ(batteryReads, 2);
  const auto meters = of(2, AUDIO_VISUALS);
  ASSERT_EQ(meters.size(), 101u);
  // The hundredth message still carries the first reading. The charge of 30 appears with the tick
  // that comes after the clock has moved on by 5 s.
  EXPECT_FLOAT_EQ(meters[99].value.value<VisualsSource>().battery, 0.8f);
  EXPECT_FLOAT_EQ(meters[100].value.value<VisualsSource>().battery, 0.3f);
}

TEST_F(EngineTest, CountersGoingBackwardsNeverGiveALoadOutsideZeroToOne) {
  start();
  cpu = {10'000'000, 90'000'000, 20'000'000};
  tick();
  // All counters fall back to zero, so plain differences from the last reading would be negative,
  // and a load worked out from them could leave the range.
  cpu = {};  // an unreadable /proc/stat
  tick();
  cpu = {100'000'000, 100'000'000, 100'000'000};
  tick();
  for (const Sent& s : of(2, AUDIO_VISUALS)) {
    const float load = s.value.value<VisualsSource>().cpuLoad;
    EXPECT_GE(load, 0.0f);
    EXPECT_LE(load, 1.0f);
  }
}

// Deck 1 plays in each row with its first beat at 0, so a row needs to describe just the tempi and
// what deck 2 does differently. The expected flag holds for both decks.
struct SyncCase {
  const char* name;
  double bpm1, bpm2;  // as heard
  double offset2;     // deck 2's beats later than deck 1's, seconds
  bool playing2;
  bool synced;
};

TEST_F(EngineTest, BeatSyncTable) {
  // The accepted distance lies between 20 and 60 ms, and a tempo of twice the other counts as
  // matching.
  const SyncCase cases[] = {
      {"same tempo, 20 ms apart", 128, 128, 0.020, true, true},
      {"double tempo, 20 ms apart", 128, 64, 0.020, true, true},
      {"60 ms apart", 128, 128, 0.060, true, false},
      {"unrelated tempi", 128, 100, 0.0, true, false},
      {"no BPM", 0, 128, 0.0, true, false},
      {"not playing", 128, 128, 0.0, false, false},
  };
  for (const SyncCase& c : cases) {
    SCOPED_TRACE(c.name);
    decks.clear();
    sent.clear();
    start();
    for (int n : {1, 2}) {
      deck(n)->loaded = true;
      deck(n)->playing = true;
      deck(n)->position = 10.0;
    }
    deck(2)->playing = c.playing2;
    deck(1)->bpm = c.bpm1;
    deck(2)->bpm = c.bpm2;
    // A beat lasts 60 / BPM seconds, 0.46875 s at 128. A tempo of 0 means unknown and gives length
    // 0, which avoids the division by zero.
    deck(1)->beatLength = c.bpm1 > 0 ? 60.0 / c.bpm1 : 0.0;
    deck(2)->beatLength = c.bpm2 > 0 ? 60.0 / c.bpm2 : 0.0;
    deck(1)->firstBeat = 0.0;
    deck(2)->firstBeat = c.offset2;
    tick();
    const auto synced = of(0, AUDIO_DECK_SYNCED);
    if (c.synced) {
      ASSERT_EQ(synced.size(), 2u);
      EXPECT_EQ(synced[0].channel, 2);
      EXPECT_TRUE(synced[0].value.toBool());
      EXPECT_EQ(synced[1].channel, 1) << "then the active deck";
      EXPECT_TRUE(synced[1].value.toBool());
    } else {
      EXPECT_TRUE(synced.empty());
    }
    EXPECT_EQ(engine->deckSynced(1), c.synced);
    BassControl::deleteInstance();
  }
}

TEST_F(EngineTest, ADeckLeavingSyncClearsBothFlags) {
  start();
  for (int n : {1, 2}) {
    deck(n)->loaded = deck(n)->playing = true;
    deck(n)->position = 10.0;
    deck(n)->bpm = 120;
    deck(n)->beatLength = 0.5;
  }
  tick();
  sent.clear();
  tick();
  EXPECT_TRUE(of(0, AUDIO_DECK_SYNCED).empty()) << "only changes are sent";
  // With beats 0.5 s long, a shift of 0.2 s puts the nearest beats 0.2 s apart, well beyond the 60
  // ms that already fail in the table above. Deck 1 did not change, but its flag has to fall with
  // deck 2's.
  deck(2)->firstBeat = 0.2;
  tick();
  const auto synced = of(0, AUDIO_DECK_SYNCED);
  ASSERT_EQ(synced.size(), 2u);
  EXPECT_EQ(synced[0].channel, 2);
  EXPECT_FALSE(synced[0].value.toBool());
  EXPECT_EQ(synced[1].channel, 1);
  EXPECT_FALSE(synced[1].value.toBool());
}

TEST_F(EngineTest, BeatDistanceTable) {
  start();
  // The distance is positive when b's beat comes later, and the nearest pair counts: with a 0.05 s
  // before a beat and b 0.05 s after one, it is -0.1. It is measured in a's track time. With a at
  // speed 2, its next beat is heard in 0.4 / 2 = 0.2 s and b's in 0.3 s. These 0.1 s are 0.2 s of
  // a's track.
  struct Case {
    const char* name;
    double first1, len1, speed1, pos1;
    double first2, len2, speed2, pos2;
    double distance;
  } cases[] = {
      {"b's beat 20 ms later", 0.0, 0.5, 1.0, 10.1, 0.02, 0.5, 1.0, 10.1, 0.02},
      {"b's beat 20 ms earlier", 0.02, 0.5, 1.0, 10.1, 0.0, 0.5, 1.0, 10.1, -0.02},
      {"nearest across the beat", 0.0, 0.5, 1.0, 10.45, 0.0, 0.5, 1.0, 10.05, -0.1},
      {"a plays faster", 0.0, 0.5, 2.0, 10.1, 0.0, 0.5, 1.0, 10.2, 0.2},
      {"double tempo", 0.0, 0.25, 1.0, 10.1, 0.01, 0.5, 1.0, 10.1, 0.01},
      {"no usable speed counts as 1", 0.0, 0.5, 0.0, 10.1, 0.02, 0.5, 1.0, 10.1, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    deck(1)->firstBeat = c.first1;
    deck(1)->beatLength = c.len1;
    deck(1)->speed = c.speed1;
    deck(2)->firstBeat = c.first2;
    deck(2)->beatLength = c.len2;
    deck(2)->speed = c.speed2;
    double d = 0;
    inEngine([&] { d = engine->getDistanceBetweenBeats(deck(1), deck(2), c.pos1, c.pos2); });
    EXPECT_NEAR(d, c.distance, 1e-9);
  }
}

// ---------------------------------------------------------------------------
// Engine deck operations

TEST_F(EngineTest, DefaultAndReferenceDecks) {
  start();
  // The default is a deck free to take a track: an empty one goes before a loaded one that stands
  // still, deck 1 wins a tie, and with both playing there is none. The active deck refers to the
  // other when that has a track loaded, playing or not, and otherwise to itself.
  struct Case {
    bool loaded1, playing1, loaded2, playing2;
    int defaultDeck;   // 0: none
    int referenceOf1;  // deck 1 is active
  } cases[] = {
      {false, false, false, false, 1, 1}, {true, false, false, false, 2, 1},
      {true, true, true, false, 2, 2},    {true, true, true, true, 0, 2},
      {true, false, true, false, 1, 2},   {false, false, true, true, 1, 2},
  };
  for (const Case& c : cases) {
    deck(1)->loaded = c.loaded1;
    deck(1)->playing = c.playing1;
    deck(2)->loaded = c.loaded2;
    deck(2)->playing = c.playing2;
    Deck* reference = nullptr;
    inEngine([&] {
      engine->selectDefaultDeck();
      reference = engine->getReferenceDeck(deck(1));
    });
    EXPECT_EQ(engine->defaultDeck(), c.defaultDeck ? deck(c.defaultDeck) : nullptr);
    EXPECT_EQ(reference, deck(c.referenceOf1));
  }
  EXPECT_EQ(engine->getReferenceDeck(deck(2)), deck(1)) << "another deck refers to the active one";
  EXPECT_EQ(engine->getOtherDeck(deck(1)), deck(2));
  EXPECT_EQ(engine->getOtherDeck(deck(2)), deck(1));
  EXPECT_EQ(engine->getDeck(2), deck(2));
  // Deck numbers outside 1 and 2 are answered with null here, and with position 0 below.
  EXPECT_EQ(engine->getDeck(3), nullptr);
  deck(2)->position = 42.0;
  EXPECT_EQ(engine->getDeckPosition(2), 42.0);
  EXPECT_EQ(engine->getDeckPosition(0), 0.0);
}

TEST_F(EngineTest, HeadphoneLevels) {
  start();
  // At mix 0 the cued deck is heard in full whatever its fade, here 0.3, and the uncued one is
  // silent. At mix 1 the cue no longer matters and the level is fade times volume: 0.5 * 0.5 =
  // 0.25 for deck 1 and 1 * 0.5 = 0.5 for deck 2.
  struct Case {
    double mix, volume;
    bool cued1;
    float fade1, fade2;
    float level1, level2;
  } cases[] = {
      {0.5, 1.0, true, 1.0f, 0.0f, 1.0f, 0.0f},
      {0.0, 1.0, true, 0.3f, 1.0f, 1.0f, 0.0f},
      {1.0, 0.5, true, 0.5f, 1.0f, 0.25f, 0.5f},
  };
  for (const Case& c : cases) {
    engine->parameter(BassControl::HeadphoneMix).current = c.mix;
    engine->parameter(BassControl::HeadphoneVolume).current = c.volume;
    deck(1)->cued = c.cued1;
    deck(1)->fade = c.fade1;
    deck(2)->fade = c.fade2;
    inEngine([&] { engine->updateHeadphoneLevels(); });
    EXPECT_FLOAT_EQ(deck(1)->headphoneLevel, c.level1);
    EXPECT_FLOAT_EQ(deck(2)->headphoneLevel, c.level2);
  }
}

TEST_F(EngineTest, LoopLengthEvaluation) {
  start();
  // The arguments are the minimum, the maximum and the default, which the cut, boost and reset
  // rows below return in turn.
  control_param loop(0.03125, 32, 4);
  struct Case {
    int kind;
    double value, current, autoValue;
    double result;
  } cases[] = {
      {CV_increment, 1, 32, -1, 32}, {CV_decrement, 1, 0.03125, -1, 0.03125},
      {CV_increment, 1, 4, -1, 8},   {CV_decrement, 1, 4, -1, 2},
      {CV_reset, 0, 8, -1, 4},       {CV_cut, 0, 8, -1, 0.03125},
      {CV_boost, 0, 8, -1, 32},      {CV_auto, 0, 8, -1, 8},
      {CV_auto, 0, 8, 16, 16},       {CV_set, 0.1, 8, -1, static_cast<float>(0.1)},
      {CV_string, 5, 8, -1, 0},
  };
  for (const Case& c : cases) {
    control_value v;
    v.kind = c.kind;
    v.value = c.value;
    loop.current = c.current;
    EXPECT_EQ(engine->evaluateLoopLength(v, &loop, c.autoValue), c.result)
        << c.kind << " " << c.current;
  }
  // Temporary: the press saves the value, the release gives it back.
  control_value press;
  press.kind = CV_increment;
  press.temporary = true;
  press.pressed = true;
  loop.current = 2;
  EXPECT_EQ(engine->evaluateLoopLength(press, &loop, -1), 4);
  EXPECT_EQ(loop.saved, 2);
  // The function returns the new length without the test relying on it being stored, so the 4 is
  // put in place here as the state at the moment of release.
  loop.current = 4;
  control_value release = press;
  release.pressed = false;
  EXPECT_EQ(engine->evaluateLoopLength(release, &loop, -1), 2);
  // The value -1 marks that nothing is saved, so a later press can save afresh.
  EXPECT_EQ(loop.saved, -1);
}

TEST_F(EngineTest, EffectSlotsOnAllDecksAndSamplerLists) {
  start();
  inEngine([this] {
    engine->setEffectSlotOnAllDecks(true, 1);
    engine->sendAllSamplesLists();
  });
  for (int n : {1, 2}) {
    for (int slot : {1, 2, 3}) {
      EXPECT_TRUE(deck(n)->calls.contains(QString("setEffectActive %1 1 1").arg(slot)));
    }
    EXPECT_TRUE(deck(n)->calls.contains("sendSamplesList 1"));
  }
  // The fake reports a change for slot 2: the deck whose index is the bank
  // sends that bank's list.
  EXPECT_TRUE(deck(2)->calls.contains("sendEffectList 1"));
  EXPECT_FALSE(deck(1)->calls.contains("sendEffectList 1"));
}

TEST_F(EngineTest, WaveformColourChangesReachTheDecksOnly) {
  start();
  // The mixer's change is sent first as a counterexample: a count of one below means it caused no
  // refresh.
  emit app_settings::instance().settings_changed(Settings_Mixer);
  emit app_settings::instance().settings_changed(Settings_WaveformColors);
  inEngine([] {});
  EXPECT_EQ(deck(1)->calls.count("refreshWaveformColors"), 1);
  EXPECT_EQ(deck(2)->calls.count("refreshWaveformColors"), 1);
}

// A JACK server coming into use while threads already run at the audio's
// rank: the engine's next tick moves them beside the server's clients, and
// back when it goes.
TEST_F(EngineTest, TheTickRanksRunningThreadsBesideAJackServer) {
  platform::ThreadScheduler& scheduler = platform::ThreadScheduler::shared();
  start();
  std::atomic<bool> stop{false};
  std::atomic<pid_t> tid{0};
  std::atomic<bool> granted{false};
  std::thread callback([&] {
    granted = scheduler.applyToCurrentThread(platform::ThreadRole::Audio).granted;
    // Written after the result of the request. The test waits for a nonzero id, and by then the
    // other flag is final as well.
    tid = ::gettid();
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (tid.load() == 0) std::this_thread::yield();
  const auto priority = [&] {
    sched_param param{};
    sched_getparam(tid.load(), &param);
    return param.sched_priority;
  };
  // Waits, with a bound, for the engine's promoter to move the thread.
  const auto ticksTo = [&](int wanted) {
    // The tick just sets the change going and another thread carries it out, so the new priority
    // is polled for and not expected at once.
    tick();
    const QDeadlineTimer patience(10000);
    while (priority() != wanted && !patience.hasExpired()) std::this_thread::yield();
    return priority();
  };
  if (granted.load()) {
    const int alone = priority();
    scheduler.setJackClientPriority(alone - 3);
    EXPECT_EQ(ticksTo(alone - 3), alone - 3);
    // Priority 0 says that no server is in use, which must bring back the rank the thread had
    // alone.
    scheduler.setJackClientPriority(0);
    EXPECT_EQ(ticksTo(alone), alone);
  }
  // The thread is ended before the skip, which leaves the function: destroying a std::thread that
  // was not joined ends the whole program.
  stop = true;
  callback.join();
  if (!granted.load()) GTEST_SKIP() << "this user may not raise real-time priority";
}

// A real-time thread dropped to normal scheduling for running too long
// without a pause (the kernel's signal, sent here by hand) is told on the
// status line and in the log, by the tick, once for the outputs open: a
// second drop is said again only once the outputs were opened again (the
// audio page's Ok, which gives the sound its threads anew). In a process of
// its own: the count of drops is the process's.
TEST_F(EngineTest, ARealtimeThreadDroppedForRunningAwayIsSaidOnceForTheOutputsOpen) {
  DJ_SKIP_WITHOUT(test::missingSchedulingPrivilege(8));
  const struct {
    bool reopenBetween;
    std::size_t notices;
  } cases[] = {{false, 1}, {true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reopenBetween ? "outputs reopened between the drops" : "no reopen");
    test::inFreshProcess([this, c] {
      // Static because Qt takes a plain function pointer as handler: the lambda can capture
      // nothing and still reaches this counter.
      static std::atomic<int> logged{0};
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg && text.startsWith("Audio lost real-time priority")) ++logged;
      });
      start();
      platform::ThreadScheduler scheduler(platform::ThreadScheduler::Options{{}, false});
      std::atomic<bool> stop{false};
      std::atomic<pid_t> tid{0};
      std::thread callback([&] {
        tid = ::gettid();
        while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
      // A failing assertion leaves the function early, and the thread must still be joined then.
      // Declared after the thread and its flags, the guard runs before they are destroyed.
      const auto ended = qScopeGuard([&] {
        stop = true;
        callback.join();
      });
      while (tid.load() == 0) std::this_thread::yield();
      // Linux may return the reset-on-fork flag together with the policy, so it is masked out
      // before comparing.
      const auto policy = [&] { return sched_getscheduler(tid.load()) & ~SCHED_RESET_ON_FORK; };
      // True only if the thread really was real-time and then lost it, so a case cannot pass
      // because no drop took place.
      const auto placedAndDropped = [&] {
        if (!scheduler.apply(tid.load(), platform::ThreadRole::Audio).granted) return false;
        // The signal goes to this one thread and not to the process, since it is this thread's
        // scheduling that has to change.
        if (policy() != SCHED_FIFO || ::tgkill(::getpid(), tid.load(), SIGXCPU) != 0) return false;
        const QDeadlineTimer patience(10000);
        while (policy() != SCHED_OTHER && !patience.hasExpired()) std::this_thread::yield();
        return policy() == SCHED_OTHER;
      };
      const auto notices = [&] {
        std::vector<UIDJError> out;
        for (const Sent& s : of(3, DJERROR_NOTICE)) out.push_back(s.value.value<UIDJError>());
        return out;
      };
      tick();
      EXPECT_TRUE(notices().empty());
      ASSERT_TRUE(placedAndDropped());
      tick();
      // A second tick without a new drop shows that the notice is not repeated on each tick.
      tick();
      ASSERT_EQ(notices().size(), 1u);
      const UIDJError notice = notices().front();
      EXPECT_EQ(notice.priority, 90);
      EXPECT_TRUE(notice.message.startsWith("Audio lost real-time priority"))
          << notice.message.toStdString();
      EXPECT_TRUE(notice.message.endsWith(
          "press Ok in Settings > audio to give the sound its priority back."))
          << notice.message.toStdString();
      // The page's Ok reopens the outputs while the mark stands.
      EXPECT_TRUE(AudioRouting::realtimeDropSaid());
      if (c.reopenBetween) {
        // Run in the engine's thread like its other work. It clears the mark, so a later drop
        // counts as news.
        inEngine([this] { engine->applyOutputsSettings(); });
        EXPECT_FALSE(AudioRouting::realtimeDropSaid()) << "the mark outlived the reopen";
        tick();
        EXPECT_EQ(notices().size(), 1u) << "a drop before the reopen was said again";
      }
      // The same thread is raised and dropped again. Without a reopen the notice of the first drop
      // still stands for it and the count stays at 1, otherwise it becomes 2.
      ASSERT_TRUE(placedAndDropped());
      tick();
      tick();
      EXPECT_EQ(notices().size(), c.notices);
      // The log and the status line go together: one warning for each notice.
      EXPECT_EQ(logged.load(), int(c.notices));
    });
  }
}

TEST(EngineWithoutDecks, RunsAndTicks) {
  BassControl::MonitorSources sources;
  // With the timer off, the tick called by hand below is the one that runs, so the outcome does
  // not depend on timing.
  sources.timerTicks = false;
  BassControl::setMonitorSources(sources);
  BassControl* engine = BassControl::instance();
  EXPECT_EQ(engine->deckAt(0), nullptr);
  // The three calls reach for decks that do not exist and must cope with null. The blocking call
  // returns after they have run, so the engine is not deleted under them.
  QMetaObject::invokeMethod(
      engine,
      [engine] {
        engine->onMonitorTimer();
        engine->selectDefaultDeck();
        engine->updateHeadphoneLevels();
      },
      Qt::BlockingQueuedConnection);
  BassControl::deleteInstance();
  // The sources are set on the class and outlive the instance, so they are put back for the tests
  // that follow.
  BassControl::setMonitorSources({});
}

TEST(EngineTimer, TicksOnItsOwnEverySixteenMilliseconds) {
  BassControl::MonitorSources sources;
  sources.cpuTimes = [] { return platform::CpuTimes{}; };
  // Set before the instance is created, as the engine's timer may tick soon after. Here the timer
  // is left on.
  BassControl::setMonitorSources(sources);
  BassControl* engine = BassControl::instance();
  int meters = 0;
  QObject receiver;
  // The receiver lives in the test's thread, so signals from the engine are queued to it and the
  // plain counter is changed in one thread only.
  QObject::connect(engine, &BassControl::send_audio_visuals_changed, &receiver,
                   [&](AUDIOEnum id, int, QVariant) { meters += id == AUDIO_VISUALS; });
  QElapsedTimer clock;
  clock.start();
  // The queued signals are delivered just while events are processed here. Three ticks need about
  // 48 ms, and the bound of 2 s leaves room for a busy machine.
  while (meters < 3 && clock.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_GE(meters, 3);
  BassControl::deleteInstance();
  BassControl::setMonitorSources({});
}

}  // namespace
}  // namespace dj::audio
