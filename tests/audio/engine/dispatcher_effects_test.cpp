// Effect bank actions.
#include "dispatchertest.h"

namespace dj::audio::dispatch {
namespace {

// ---------------------------------------------------------------------------
// Effect banks: the channel names the bank, both decks follow.

TEST_F(DispatcherTest, EffectRows) {
  // The payload's position 16383 lies below the floor of 20000 that the velocity row sets, so that
  // row has to end on the floor and not on the position played.
  const control_value velocity =
      with(set(2), QVariant::fromValue(velocity_data{1, 16383}));
  const QString limited = numf(steps_to_value(20000, 0, 1000));  // velocity at slot 2's floor
  // Switching the effect on writes its parameters 0 to 5 at 500, and only then does the velocity
  // write parameter 0 again. The other way round, the 500 would wipe out the velocity.
  QStringList toggled1{"setEffectActive 2 1 1"};
  for (int k = 0; k < 6; ++k) toggled1 << QString("setEffectParam 2 %1 500 1").arg(k);
  toggled1 << "setEffectParam 2 0 " + limited + " 1";
  QStringList toggled2 = QStringList{"sendEffectList 1"} + toggled1 + QStringList{"sendEffectList 1"};
  const auto order1 = [this](QVector<int> o) {
    for (int n : {1, 2}) deck(n)->orders[1] = o;
  };
  // A row gives its name, a preparation, the action, channel and value, then the calls expected on
  // deck 1, those on deck 2, the lines the engine sends and a last check. toggle_effect_bank takes
  // the channel as the deck and the value as a bank counted from one, so 2 becomes index 1. A
  // toggle goes by each deck's own state: with effect 0 on in deck 1 alone, deck 1 switches it off
  // and deck 2 switches it on.
  run({
      {"toggle_effect_bank: the value names the bank", {}, UI_toggle_effect_bank, 1, set(2),
       {"toggleEffectBank 1"}, {}},
      {"toggle_effect_bank on deck 2", {}, UI_toggle_effect_bank, 2, set(1), {},
       {"toggleEffectBank 0"}},
      {"toggle_effect_bank beyond two banks", {}, UI_toggle_effect_bank, 1, set(3), {}, {}},
      {"bank_wetness sets both decks' level", {}, UI_bank_wetness, 1, set(16383), {}, {}, {},
       [this] {
         // Full scale is 32766, so 16383 gives 0.5. The next row caps the position at 8191.5, a
         // quarter of the scale, so 30000 gives 0.25.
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
         // Effect 2 now sits at index 1 of bank 1, so the limits at [1][1] apply to it and not
         // those at its own number.
         order1({3, 2, 1, 0});
         engine->effectLimits().lower[1][1].current = 20000;
         engine->effectLimits().upper[1][1].current = 30000;
       },
       UI_toggle_effect, 2, velocity, toggled1, toggled2, {},
       [this] {
         for (int n : {1, 2}) {
           // The action came in on channel 2, yet deck 1 must follow as well. The slot is 1
           // because the order {3, 2, 1, 0} holds effect 2 there.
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
           // Value 2 is the slot counted from one and payload 3 the effect, so index 1 takes
           // effect 3. Nothing is swapped: the last slot keeps its 3, which then stands twice in
           // the order.
           EXPECT_EQ(deck(n)->orders[0], (QVector<int>{0, 3, 2, 3}));
           EXPECT_EQ(deck(n)->selected, 3);
           EXPECT_EQ(deck(n)->slot, 1);
         }
         // The limit goes back to 0 because the slot got a different effect. The next row asks for
         // the effect the slot already has, and there a limit of 100 must survive.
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
         // Only the first slot steps, from effect 0 to 1, although the second slot already holds
         // 1. In the next row a step back from effect 0 stays at 0 and does not wrap round.
         for (int n : {1, 2}) EXPECT_EQ(deck(n)->orders[0], (QVector<int>{1, 1, 2, 3}));
       }},
      {"browse_effect stops at the first effect", {}, UI_browse_effect, 2, dec(1),
       {}, {"sendEffectList 1"}, {},
       [this] { EXPECT_EQ(deck(1)->orders[1], (QVector<int>{0, 1, 2, 3})); }},
  });
}

TEST_F(DispatcherTest, EffectLimitsAndParameters) {
  const QString third = numf(steps_to_value(10000, 0, 1000));
  // The payload's sign picks the limit, negative for lower and positive for upper, and its size is
  // the slot counted from one: -2 with 8000 puts the lower limit of index 1 at 8000. An upper
  // limit asked below the lower one is lifted to it, so 5000 against a lower limit of 10000
  // becomes 10000 and the range closes to a point.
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
         // Position 0 is under this floor, so the parameter gets the value that belongs to 10000.
         engine->effectLimits().lower[0][2].current = 10000;
       },
       UI_set_effect_param1, 1, set(0), {"setEffectParam 2 0 " + third + " 0", "sendEffectList 0"},
       {"setEffectParam 2 0 " + third + " 0"}},
      {"set_effect_param3 at position 4 uses the whole range",
       [this] {
         for (int n : {1, 2}) {
           deck(n)->effects = {6, 6};
           // Payload 5 means index 4, and the reversed order holds effect 1 there, so the expected
           // call names effect 1.
           deck(n)->orders[0] = {5, 4, 3, 2, 1, 0};
         }
         // Squeezing the limits of the first three slots to 1 shows that index 4 takes none of
         // them: 32766 still reaches 1000.
         for (int s = 0; s < 3; ++s) engine->effectLimits().upper[0][s].current = 1;
       },
       UI_set_effect_param3, 1, with(set(32766), 5),
       {"setEffectParam 1 2 1000 0", "sendEffectList 0"}, {"setEffectParam 1 2 1000 0"}},
      {"set_effect_param5 after a reset", {}, UI_set_effect_param5, 2, with(cv(CV_reset), 1),
       {"setEffectParam 0 4 0 1"}, {"setEffectParam 0 4 0 1", "sendEffectList 1"}},
  });
}

TEST_F(DispatcherTest, MacroAmountAndPanel) {
  // 15000 is halfway between the limits 10000 and 20000 that the second row gives slot index 1.
  // The untouched slots go halfway through the whole range, to 500.
  const QString mid = numf(steps_to_value(15000, 0, 1000));
  const QStringList params{"setEffectParam 0 0 500 0", "setEffectParam 1 0 " + mid + " 0",
                           "setEffectParam 2 0 500 0"};
  run({
      {"the macro amount without the panel does nothing", {}, UI_set_macro_fx_amount, 1,
       set(16383), {}, {}},
      {"the macro amount interpolates slot and wetness limits",
       [this] {
         // The panel has to be on before an amount counts, as the first row shows. What this
         // preparation calls and sends is not part of the row's expected lists.
         act(UI_enable_macro_fx_panel, 1, set(1));
         engine->effectLimits().lower[0][1].current = 10000;
         engine->effectLimits().upper[0][1].current = 20000;
         engine->effectLimits().wetnessUpper[0].current = 16383;
       },
       UI_set_macro_fx_amount, 1, set(16383), params + QStringList{"sendEffectList 0"}, params,
       {"107@1 16383"},
       [this] {
         // Half of an upper wetness limit of 16383 is 8191.5, a quarter of the full scale, hence
         // 0.25.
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

}  // namespace
}  // namespace dj::audio::dispatch
