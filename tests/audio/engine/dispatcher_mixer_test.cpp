// Mixer, controller condition and recording actions.
#include "dispatchertest.h"

namespace dj::audio::dispatch {
namespace {

// ---------------------------------------------------------------------------
// Mixer

TEST_F(DispatcherTest, MixerRows) {
  // Both decks are checked because the headphone mix decides who is heard. At mix 0 a cued deck is
  // heard and an uncued one is silent; at full mix both are heard, cued or not. Halfway, two
  // uncued decks each reach 0.5.
  const auto headphonesIs = [this](float level1, float level2) {
    return [this, level1, level2] {
      EXPECT_FLOAT_EQ(deck(1)->headphoneLevel, level1);
      EXPECT_FLOAT_EQ(deck(2)->headphoneLevel, level2);
    };
  };
  // Each side fades out over the far half of the fader.
  const auto mixCurves = [this] {
    // The curves are set explicitly so that the expected fades can be worked out by hand and do
    // not depend on the default mixer settings.
    cfg_mixer m;
    // Each point pairs a fader position with the amount taken away, both in percent. Deck 1
    // follows this curve: at position 75 it loses 50, which leaves a fade of 0.5, and at 100 it is
    // silent.
    m.curveA = {{0, 0}, {50, 0}, {100, 100}};
    // The mirror image, followed by deck 2: silent at position 0 and at full level from the middle
    // onwards. At 50 both decks are therefore at full level.
    m.curveB = {{0, 100}, {50, 0}, {100, 0}};
    // The settings are handed over inside inEngine, and m is captured by copy so that the closure
    // does not refer to this function's local.
    inEngine([this, m] { engine->receivedMixerValuesChanged(m); });
  };
  // clang-format off
  run({
      {"master volume", {}, UI_master_volume, 0, set(16383), {}, {}, {"15@0 prop 16383 0.5 1"},
       [this] {
         // 16383 is half of the 32766 steps. The master volume lives in one gain of the engine,
         // and the deck factors below must stay at 1, or the volume would be applied twice.
         EXPECT_FLOAT_EQ(engine->masterVolumeGain().load(), 0.5f);
         EXPECT_FLOAT_EQ(deck(1)->volumeFactor, 1.0f);
         EXPECT_FLOAT_EQ(deck(2)->volumeFactor, 1.0f);
         // Neither cued nor mixed in, the deck must stay silent in the headphones whatever the
         // master volume is.
         EXPECT_FLOAT_EQ(deck(1)->headphoneLevel, 0.0f);
       }},
      {"mic volume", {}, UI_mic_volume, 0, set(32766), {}, {}, {"57@0 prop 32766 1 0.5"}},
      {"crossfader", mixCurves, UI_crossfader, 0, set(32766), {}, {}, {"17@0 prop 32766 100 50"},
       [this] {
         // At position 100 curve A takes away 100 percent and curve B nothing, so the decks end at
         // 0 and 1.
         EXPECT_FLOAT_EQ(deck(1)->fade, 0.0f);
         EXPECT_FLOAT_EQ(deck(2)->fade, 1.0f);
       }},
      {"bass fader", mixCurves, UI_bassfader, 0, set(0), {}, {}, {"18@0 prop 0 0 50"},
       [this] {
         // The index names the band that a fader drives: 0 for bass, 1 for medium and 2 for high.
         // At position 0 deck 1 keeps its bass in full and deck 2 loses it.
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
         // Channels count decks from 1 and this index counts from 0, so channel 2 gives index 1 in
         // the row above. Channel 0 names no deck and must not turn into an index of -1.
         EXPECT_EQ(engine->activeDeckIndex(), 0);
         EXPECT_FLOAT_EQ(deck(1)->headphoneLevel, 0.0f);
       }},
      {"pfl_select", {}, UI_pfl_select, 2, set(0), {}, {}, {"69@2 true"}, [this] {
         // The action toggles the cue flag, and the headphone level has to be worked out again at
         // once: a deck that was silent goes to 1 without a volume or mix action.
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
  // The deck's volume runs from 0 to 100, as half the scale sends setVolume 50, so 150 is one and
  // a half times full level.
  deck(1)->volume = 150.0f;
  // With the mix fully over, both decks are heard without being cued, so the limit is tested on
  // each of them.
  act(UI_headphone_mix, 0, set(32766));
  act(UI_headphone_volume, 0, set(65532));
  // 65532 is twice the 32766 steps, and the parameter really keeps 2.0. The limit is thus applied
  // where the level is worked out, not where the value is stored.
  EXPECT_DOUBLE_EQ(engine->parameter(BassControl::HeadphoneVolume).current, 2.0);
  EXPECT_FLOAT_EQ(deck(1)->headphoneLevel, 1.0f);
  // Deck 2 has an ordinary fade and volume here, so the doubled headphone volume is what its level
  // has to be protected from.
  EXPECT_FLOAT_EQ(deck(2)->headphoneLevel, 1.0f);
}

TEST_F(DispatcherTest, ConditionActionsToggleTheirFlag) {
  // k counts from 1 while the bits count from 0, hence the k - 1 for both the action and the mask.
  for (int k = 1; k <= midiConditionTable::kFlagCount; ++k) {
    // This relies on the condition actions having consecutive enum values from UI_condition_one
    // on. An action inserted between them would break the match with the bits.
    const auto action = static_cast<UIActionEnum>(UI_condition_one + k - 1);
    act(action, 0, set(0));
    // The whole mask is compared, so a change to another flag fails as well. For k = 3 the mask
    // must be 1 << 2, which is 4.
    EXPECT_EQ(midiConditionTable::snapshot(), 1u << (k - 1)) << k;
    // The second call uses another channel, which must make no difference to the flag that is
    // toggled.
    act(action, 1, released(set(0)));  // a release toggles too
    // Back at zero, the next round starts from an empty mask. A flag left set would also spoil the
    // comparisons of later rounds.
    EXPECT_EQ(midiConditionTable::snapshot(), 0u) << k;
  }
}

TEST_F(DispatcherTest, RecordingRows) {
  // The recording volume reaches the recorder and is reflected on the channel.
  act(UI_set_recording_volume, 0, set(4096));
  // Asserted rather than expected, because the next line reads element 0.
  ASSERT_EQ(of(0, AUDIO_RECORDING_VOLUME).size(), 1u);
  const double volume = of(0, AUDIO_RECORDING_VOLUME)[0].value.value<AudioProp>().value;
  // Just the open range is checked, so the test does not fix the curve that turns 4096 steps into
  // a volume. An unset or full volume would still fail.
  EXPECT_GT(volume, 0.0);
  EXPECT_LT(volume, 1.0);
  // The recorder must hold the same number that was reported to the channel, narrowed to float.
  EXPECT_FLOAT_EQ(engine->recorder()->recordingVolume(), float(volume));
  // Without an output "record" starts nothing, and says why.
  act(UI_record, 0, set(1));
  // No recorder thread may be left running after the refusal, since there is no output for it to
  // record from.
  EXPECT_FALSE(engine->recorder()->isThreadRunning());
  ASSERT_EQ(of(3).size(), 1u);
  EXPECT_EQ(of(3)[0].id, DJERROR_RECORDING);
  // The whole error is compared, text included, because the message has to tell the user what to
  // do next.
  EXPECT_EQ(of(3)[0].value.value<UIDJError>(),
            (UIDJError{7, "Cannot record: no sound output is open. Choose one in Settings > audio.",
                       10, 0}));

  // The tap's overflow report becomes the notice that the recording stopped
  // on the next tick, and ends the recorder's run.
  ASSERT_TRUE(snd::bindLinkedModules());
  // Drops the error counted above, so that the count of one further down can come just from the
  // overflow report.
  forget();
  inEngine([&] {
    // The report carries the recorder's address, which ties the overflow to this recorder's run.
    const snd_report report{BassRecordStream::kOverflowReport, 0, 0, 0.0, engine->recorder()};
    ASSERT_TRUE(snd::core().reportPost(&report));
  });
  // Posting the report shows nothing to the user yet; the tick is what picks it up and turns it
  // into the notice.
  tick();
  ASSERT_EQ(of(3).size(), 1u);
  EXPECT_EQ(of(3)[0].id, DJERROR_NOTICE);
  EXPECT_EQ(of(3)[0].value.value<UIDJError>(),
            (UIDJError{7, "Recording Error: recording speed too high! Recording stopped!", 90, 0}));
  // The engine goes before the modules are unbound, so that its teardown still finds them bound.
  // Swapping these two lines would take the library away from under it.
  BassControl::deleteInstance();
  snd::unbindModules();
}

}  // namespace
}  // namespace dj::audio::dispatch
