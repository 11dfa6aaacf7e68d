// The engine's action entry: every action from the skin, the controllers and
// the library arrives at received_ui_action, which finds the target from the
// channel and runs the action's row of the table below. Skins and mapping
// files depend on each rule of the handlers, so they are kept exactly as the
// program has always had them. The handlers live by subject in
// basscontrol_transport.cpp, _loops, _tempo, _mixer, _effects, _pads and
// _loading; basscontrol.h lists them under the same headings.
#include <array>
#include <cmath>
#include <cstddef>

#include "app/conditionflags.h"
#include "app/settingsmanager.h"
#include "audio/engine/basscontrol.h"
#include "audio/engine/basscontrol_actionvalues.h"
#include "audio/engine/bassmicstream.h"
#include "audio/records/basserror.h"
#include "audio/records/deck.h"

namespace dj::audio {

using namespace action_values;

namespace {

// The index below has one slot for each value from here to kLastAction, at action - kFirstAction,
// so UI_close has slot 0. Both ends must stay the lowest and highest enumerators that have a row:
// an action beyond them is dropped by received_ui_action, and a row beyond them fails the build,
// because the constant evaluation would write outside the array.
constexpr int kFirstAction = UI_close;
constexpr int kLastAction = UI_BPM_tap;
// Channels from here up name no deck by themselves. They leave the target null, and the handler
// decodes the number: 1003 is pad 3 of deck 1.
constexpr int kFirstNumberedChannel = 100;  // pads, sequencer rows, panels

// The rows by action; a second row for one action fails the build.
template <typename Row, std::size_t N>
constexpr auto indexActionRows(const Row (&rows)[N]) {
  // Built during compilation and handed back by value. It holds pointers into the caller's table,
  // so that table must have static storage.
  struct Index {
    // The braces set every slot to null, which serves both as "not seen yet" while filling and as
    // "no row" when actionRow reads it.
    std::array<const Row*, kLastAction - kFirstAction + 1> rows{};
    // A duplicate is recorded here instead of stopping the fill, so that the static_assert in
    // actionRow can report it with a readable message.
    bool distinct = true;
  } index;
  for (const Row& row : rows) {
    // A reference, so that the test and the assignment below work on the array's own slot and not
    // on a copy of the pointer.
    const Row*& slot = index.rows[row.action - kFirstAction];
    if (slot) index.distinct = false;
    slot = &row;
  }
  return index;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry and target

void BassControl::received_ui_action(UIActionEnum action, int channel, control_value value) {
  // While the automix question is open every action is lost.
  if (m_questionPending) return;
  // Asked ahead of the value, channel and range checks, so startHolds is handed actions that have
  // passed none of them. When it returns true the action goes no further here.
  if (startHolds(action, channel, value)) return;
  // A number that is not finite, or a kind outside the table, says nothing
  // about any parameter (a mapping file may well hold "nan").
  if (!std::isfinite(value.value) || value.kind < CV_reset || value.kind > CV_range) return;

  // Stays null for channels of 100 and up, and can be null for the others when the deck slot is
  // empty. dispatchAction decides whether that matters for the action.
  Deck* deck = nullptr;
  if (channel == kChannelActive) {
    deck = m_decks[m_activeDeckIndex];
  } else if (channel == kChannelDefault) {
    // The choice is made anew for this action and has to come before m_defaultDeck is read; read
    // first, it would be the deck chosen for an earlier action. The flag tells the selection
    // whether a track is about to be loaded.
    selectDefaultDeck(action == UI_load);
    deck = m_defaultDeck;
  } else if (channel == 1 || channel == 2) {
    // Channels count decks from 1 and m_decks from 0, so channel 2 reads m_decks[1].
    deck = m_decks[channel - 1];
  } else if (channel < kFirstNumberedChannel) {
    // Below -1, and 3 to 99: nothing answers to these channels.
    return;
  }
  // Without this test a number outside the range would find no row in dispatchAction and be passed
  // on to relayViewAction like a view's own action.
  if (action < kFirstAction || action > kLastAction) return;
  dispatchAction(action, channel, value, deck);
}

// Carries out an action whose target is already resolved; deck may be null. The order of the tests
// matters: first the row, then whether it can do without a deck, then whether the deck is still
// opening a track. A row that needs a deck is therefore neither held nor run with a null one.
void BassControl::dispatchAction(UIActionEnum action, int channel, const control_value& value,
                                 Deck* deck) {
  const ActionRow* row = actionRow(action);
  if (!row) {
    // The views' own actions pass through; window, browser and library
    // actions the engine has no part in end here.
    relayViewAction(action, channel, value);
    return;
  }
  // UI_play on channel 1003 ends here, since that channel gives no deck. UI_sample_play on 1003
  // goes on with a null deck, as its row is kAny and padAction works from the channel.
  if (row->needsDeck && !deck) {
    // A track sent to the default deck while both decks play goes nowhere:
    // the DJ is told why.
    if (action == UI_load && channel == kChannelDefault) refuseLoadWithoutDeck(channel, value);
    // Apart from the refused load above, an action without its deck is dropped with no message.
    return;
  }
  // An action that needs no deck and names none (the crossfader, the
  // master level) never waits for the default deck's load.
  const bool forDeck = row->needsDeck || channel != kChannelDefault;
  // UI_crossfader on the default channel has forDeck false and runs at once; UI_gain on channel 1
  // has it true and may wait. A true result means the action has been kept until the deck's load
  // is settled, so running the row now as well would carry it out twice.
  if (forDeck && holdForLoad(action, channel, value, deck)) return;
  // The channel is passed as it arrived, not as the deck's number: an action sent to the default
  // deck still carries kChannelDefault, and handlers that need the deck's number must ask the
  // deck.
  row->run(*this, ActionCall{action, channel, value, deck});
}

// ---------------------------------------------------------------------------
// The action table

const BassControl::ActionRow* BassControl::actionRow(UIActionEnum action) {
  using E = BassControl;
  using A = const ActionCall&;
  constexpr bool kDeck = true;  // the row does nothing without a target deck
  // The handler may be given a null deck, so it has to test the deck or work from the channel. A
  // lambda that uses a.deck directly belongs in a kDeck row.
  constexpr bool kAny = false;

  // Handlers that several actions share.
  constexpr auto playStop = [](E& e, A a) { e.playStopAction(a.action, a.deck); };
  constexpr auto scratch = [](E& e, A a) { e.scratchAction(a.action, a.deck, a.value); };
  // The action goes along because one method serves several rows; cueAction tells UI_cue_stop from
  // UI_cue_play by it. The other shared handlers work the same way.
  constexpr auto cue = [](E& e, A a) { e.cueAction(a.action, a.deck, a.value); };
  constexpr auto loopResize = [](E& e, A a) { e.loopResizeAction(a.action, a.deck, a.value); };
  constexpr auto bpm = [](E& e, A a) { e.bpmAction(a.action, a.deck, a.value); };
  // These rows are kAny because the group mixes controls of the whole mixer, such as
  // UI_master_volume, with those of one channel, such as UI_gain. mixerAction therefore gets both
  // the channel and a deck that may be null.
  constexpr auto mixer = [](E& e, A a) { e.mixerAction(a.action, a.channel, a.value, a.deck); };
  constexpr auto crossfaderSource = [](E& e, A a) {
    e.crossfaderSourceAction(a.action, a.channel);
  };
  // Controller conditions: every one toggles, press or release.
  constexpr auto condition = [](E&, A a) {
    // Conditions are numbered from 1: UI_condition_one gives 0 + 1 = 1. The sum holds for the rest
    // as long as the eight enumerators stay consecutive and in order, so nothing may be inserted
    // between them.
    midiConditionTable::toggle(a.action - UI_condition_one + 1);
  };
  // Sampler pads: channel deck x 1000 + pad, pad 0 the deck's selected one.
  constexpr auto pad = [](E& e, A a) { e.padAction(a.action, a.channel, a.value); };
  // Unlike the pad handler this one also passes the deck, which can be null because the rows are
  // kAny.
  constexpr auto loopCapture = [](E& e, A a) {
    e.loopCaptureAction(a.action, a.channel, a.value, a.deck);
  };
  // Step sequencer: channel deck x 10000 + row.
  constexpr auto sequencer = [](E& e, A a) { e.sequencerAction(a.action, a.channel, a.value); };
  constexpr auto effect = [](E& e, A a) { e.effectAction(a.action, a.channel, a.value, a.deck); };

  // Static, so that the pointers kept in kIndex are constants and outlive the call. The order of
  // the rows has no effect, since the lookup goes by action. An action left out is no error:
  // dispatchAction hands it to relayViewAction.
  static constexpr ActionRow kRows[] = {
      // Transport and position.
      {UI_play, kDeck, playStop},
      {UI_pause, kDeck, playStop},
      {UI_stop, kDeck, playStop},
      {UI_play_pause, kDeck, [](E& e, A a) { e.playPauseAction(a.deck); }},
      {UI_unload_deck, kDeck, [](E& e, A a) { e.unloadAction(a.deck); }},
      {UI_song_pos, kDeck, [](E& e, A a) { e.songPosAction(a.deck, a.value); }},
      {UI_seek, kDeck, [](E& e, A a) { e.seekAction(a.deck, a.value); }},
      {UI_skip_beat, kDeck, [](E& e, A a) { e.skipBeatAction(a.deck, a.value); }},
      {UI_pitch_bend, kDeck, [](E& e, A a) { e.pitchBendAction(a.deck, a.value); }},
      {UI_scratch, kDeck, scratch},
      {UI_scratch_touchwheel, kDeck, scratch},
      {UI_scratch_mode, kAny, [](E& e, A a) { e.scratchModeAction(a.channel); }},
      {UI_reverse, kDeck, [](E&, A a) { a.deck->setReverse(!a.deck->isReverse()); }},
      {UI_sync, kDeck, [](E& e, A a) { e.syncAction(a.deck, a.value); }},

      // Cues.
      {UI_set_cue, kDeck, [](E&, A a) { a.deck->setCue(wholeValue(a.value.value)); }},
      {UI_goto_cue, kDeck, [](E&, A a) { a.deck->goToCue(wholeValue(a.value.value)); }},
      {UI_delete_cue, kDeck, [](E&, A a) { a.deck->removeCue(wholeValue(a.value.value)); }},
      {UI_set_cue_name, kDeck,
       [](E&, A a) { a.deck->setCueName(wholeValue(a.value.value), a.value.text); }},
      {UI_hot_cue, kDeck, [](E& e, A a) { e.hotCueAction(a.deck, a.value); }},
      {UI_cue_stop, kDeck, cue},
      {UI_cue_play, kDeck, cue},
      {UI_smart_cue, kDeck, [](E& e, A a) { e.smartCueAction(a.deck, a.value); }},

      // Loops.
      {UI_loop, kDeck, [](E& e, A a) { e.loopAction(a.channel, a.deck, a.value); }},
      {UI_loop_in, kDeck, [](E& e, A a) { e.loopInAction(a.deck); }},
      {UI_loop_out, kDeck, [](E& e, A a) { e.loopOutAction(a.channel, a.deck); }},
      {UI_loop_select, kDeck, [](E& e, A a) { e.loopSelectAction(a.deck, a.value); }},
      {UI_loop_half, kDeck, loopResize},
      {UI_loop_double, kDeck, loopResize},
      {UI_loop_half_double, kDeck, loopResize},
      {UI_loop_toggle, kDeck, [](E& e, A a) { e.loopToggleAction(a.channel, a.deck, a.value); }},
      {UI_loop_move_selection, kDeck, [](E&, A a) { a.deck->stepLoopSelection(a.value.kind); }},
      {UI_toggle_easy_loop_mode, kDeck,
       [](E&, A a) { a.deck->setEasyLoopMode(!a.deck->easyLoopMode()); }},
      {UI_loop_shift, kDeck, [](E& e, A a) { e.loopShiftAction(a.channel, a.deck, a.value); }},
      {UI_loop_length, kDeck, [](E& e, A a) { e.loopLengthAction(a.channel, a.deck, a.value); }},

      // Pitch, tempo, key and beat grid.
      {UI_pitch, kDeck, [](E& e, A a) { e.pitchAction(a.deck, a.value); }},
      {UI_pitch_reset, kDeck, [](E& e, A a) { e.pitchResetAction(a.deck); }},
      {UI_pitch_range, kAny, [](E& e, A a) { e.pitchRangeAction(a.value); }},
      {UI_key, kDeck, [](E& e, A a) { e.keyAction(a.deck, a.value); }},
      {UI_toggle_key, kDeck, [](E&, A a) { a.deck->toggleKeyShift(); }},
      {UI_toggle_keylock, kDeck, [](E&, A a) { a.deck->toggleKeyLock(); }},
      {UI_edit_bpm, kDeck, bpm},
      {UI_double_bpm, kDeck, bpm},
      {UI_divide_bpm, kDeck, bpm},
      {UI_modify_bpm, kDeck, bpm},
      {UI_resetBPM, kDeck, bpm},
      {UI_moveGrid, kDeck, bpm},
      {UI_reset_first_beat_notPlaying, kDeck, bpm},
      {UI_BPM_tap_listen_toggle, kDeck, [](E&, A a) { a.deck->toggleTapListening(); }},
      {UI_BPM_tap, kAny,
       [](E& e, A) {
         // The tap goes to every deck present, whatever channel it came on, which is why the row
         // is kAny and the lambda ignores its call. Listening for taps is switched deck by deck
         // through UI_BPM_tap_listen_toggle.
         for (Deck* d : e.m_decks) {
           if (d) d->tapTempo();
         }
       }},
      {UI_stop_analyze_file, kAny, [](E& e, A) { e.libraryLink()->stopAnalysis(); }},

      // Mixer.
      {UI_master_volume, kAny, mixer},
      {UI_headphone_volume, kAny, mixer},
      {UI_headphone_mix, kAny, mixer},
      {UI_mic_volume, kAny, mixer},
      {UI_crossfader, kAny, mixer},
      {UI_bassfader, kAny, mixer},
      {UI_mediumfader, kAny, mixer},
      {UI_highfader, kAny, mixer},
      {UI_select, kAny, mixer},
      {UI_pfl_select, kAny, mixer},
      {UI_level, kAny, mixer},
      {UI_gain, kAny, mixer},
      {UI_bass, kAny, mixer},
      {UI_medium, kAny, mixer},
      {UI_high, kAny, mixer},
      {UI_kill_bass, kAny, mixer},
      {UI_kill_medium, kAny, mixer},
      {UI_kill_high, kAny, mixer},
      {UI_eq_reset, kAny, mixer},
      {UI_set_pass_filter_amount, kAny, mixer},
      {UI_toggle_pass_filter, kAny, mixer},
      {UI_crossfader_toggle_source_left, kAny, crossfaderSource},
      {UI_crossfader_toggle_source_right, kAny, crossfaderSource},

      // Controller conditions.
      {UI_condition_one, kAny, condition},
      {UI_condition_two, kAny, condition},
      {UI_condition_three, kAny, condition},
      {UI_condition_four, kAny, condition},
      {UI_condition_five, kAny, condition},
      {UI_condition_six, kAny, condition},
      {UI_condition_seven, kAny, condition},
      {UI_condition_eight, kAny, condition},

      // Sampler pads and loop captures.
      {UI_sample_select, kAny, pad},
      {UI_sample_load, kAny, pad},
      {UI_sample_play, kAny, pad},
      {UI_sample_play_now, kAny, pad},
      {UI_sample_loop, kAny, pad},
      {UI_sample_save, kAny, pad},
      {UI_sample_record, kAny, pad},
      {UI_sample_volume, kAny, pad},
      {UI_drag2sample, kAny, loopCapture},
      {UI_loop_extract, kAny, loopCapture},
      {UI_loop_extract_single, kAny, loopCapture},

      // Step sequencer.
      {UI_arranger_volume, kAny, sequencer},
      {UI_arranger_start, kAny, sequencer},
      {UI_arranger_stop, kAny, sequencer},
      {UI_arranger_start_stop, kAny, sequencer},
      {UI_arranger_sample_load, kAny, sequencer},
      {UI_arranger_toggle_beat, kAny, sequencer},
      {UI_arrow_pressed, kAny, [](E& e, A a) { e.moveStepCursor(a.value); }},
      {UI_toggle_crt_arranger_beat, kAny,
       [](E& e, A a) { e.sequencerStepAction(a.channel, a.deck, a.value); }},

      // Effect banks.
      {UI_toggle_effect_bank, kAny, effect},
      {UI_bank_wetness, kAny, effect},
      {UI_enable_effect, kAny, effect},
      {UI_disable_effect, kAny, effect},
      {UI_toggle_effect, kAny, effect},
      {UI_effect_select, kAny, effect},
      {UI_browse_effect, kAny, effect},
      {UI_set_wetness_lmits, kAny, effect},
      {UI_set_limits_param1, kAny, effect},
      {UI_set_limits_param2, kAny, effect},
      {UI_set_effect_param1, kAny, effect},
      {UI_set_effect_param2, kAny, effect},
      {UI_set_effect_param3, kAny, effect},
      {UI_set_effect_param4, kAny, effect},
      {UI_set_effect_param5, kAny, effect},
      {UI_set_macro_fx_amount, kAny, effect},
      {UI_enable_macro_fx_panel, kAny, effect},
      {UI_disable_macro_fx_panel, kAny, effect},
      {UI_toggle_macro_fx_panel, kAny, effect},

      // The master recorder.
      {UI_record, kAny, [](E& e, A) { e.recordAction(); }},
      {UI_set_recording_volume, kAny,
       [](E& e, A a) { e.recordingVolumeAction(a.channel, a.value); }},

      // Loading and the library's reports.
      {UI_load, kDeck, [](E& e, A a) { e.loadAction(a.channel, a.deck, a.value); }},
      {UI_get_media_info, kAny, [](E& e, A a) { e.mediaInfoAction(a.value); }},
      {UI_database, kAny, [](E& e, A a) { e.databaseAction(a.channel, a.deck, a.value); }},

      // Automix and mixing in.
      {UI_mix, kAny, [](E& e, A a) { e.mixAction(a.channel, a.deck, a.value); }},
      {UI_automix, kAny, [](E& e, A a) { e.automixAction(a.channel); }},
      {UI_automix_prepare_next, kAny, [](E& e, A a) { e.prepareNextAction(a.value); }},
      {UI_automix_config, kAny, [](E& e, A a) { e.automixConfigAction(a.value); }},

      // Panels.
      {UI_show_panel, kAny,
       [](E& e, A a) { e.requestPanel(a.channel, a.value.text, a.value.payload); }},
      {UI_panel_select_menu, kAny,
       [](E& e, A a) { e.panelSelectAction(a.channel, a.deck, a.value); }},

      {UI_close, kAny, [](E& e, A) { e.closeAction(); }},
      {UI_refresh_ui, kAny, [](E& e, A) { e.refreshUi(); }},
  };
  // Worked out once by the compiler, so a lookup at run time is a range test and one array read.
  static constexpr auto kIndex = indexActionRows(kRows);
  static_assert(kIndex.distinct, "an action has two rows");
  // Has to precede the subtraction below: an action under kFirstAction would give a negative
  // index. A null result here and an empty slot look the same to the caller.
  if (action < kFirstAction || action > kLastAction) return nullptr;
  return kIndex.rows[action - kFirstAction];
}

// ---------------------------------------------------------------------------
// Close and refresh

void BassControl::closeAction() {
  // Comes before the decks close, because an open still under way would otherwise load its track
  // into a deck that has just been closed.
  dropPendingLoads();
  for (Deck* deck : m_decks) {
    if (deck) deck->close();
  }
  saveEffectBankSettings();
}

// Announces the mixer's present values to the views. Values of the whole mixer go out on channel
// 0, those of a deck on its number counted from 1.
void BassControl::sendMixerValues() {
  const auto send = [this](AUDIOEnum id, int channel, const QVariant& value) {
    emit send_audio_property_changed(id, channel, value);
  };
  // With the index at 0 this sends channel 1 with the value 1. If the active slot holds no deck,
  // no active deck is announced.
  if (m_decks[m_activeDeckIndex]) send(AUDIO_ACTIVE_DECK, m_activeDeckIndex + 1, 1);
  send(AUDIO_MASTER_VOLUME, 0, audioProp(m_params[MasterVolume]));
  send(AUDIO_MIC_VOLUME, 0, audioProp(m_params[MicrophoneVolume]));
  // The tests run from left to right: an empty input list or a null first input gives false before
  // isMicOn is reached, and the microphone is shown as off.
  send(AUDIO_MIC_ON, 0, !m_inputs.empty() && m_inputs.front() && m_inputs.front()->isMicOn());
  send(AUDIO_CROSSFADER, 0, audioProp(m_params[Crossfader]));
  send(AUDIO_HEADPHONE_VOLUME, 0, audioProp(m_params[HeadphoneVolume]));
  send(AUDIO_HEADPHONE_MIX, 0, audioProp(m_params[HeadphoneMix]));
  send(AUDIO_BASS_FADER, 0, audioProp(m_params[BassFader]));
  send(AUDIO_MEDIUM_FADER, 0, audioProp(m_params[MediumFader]));
  send(AUDIO_HIGH_FADER, 0, audioProp(m_params[HighFader]));
}

// Sends the engine's state to the views again, from the mixer down to the effect limits, for a
// view that has to be redrawn from nothing. Empty deck slots are skipped throughout.
void BassControl::refreshUi() {
  const auto send = [this](AUDIOEnum id, int channel, const QVariant& value) {
    emit send_audio_property_changed(id, channel, value);
  };
  sendMixerValues();

  // Taken from the settings and not from a member of the engine. A value that cannot be read as a
  // number goes out as 0.
  send(AUDIO_PITCH_RANGE, 0,
       settings_manager::instance()->value(Settings_Audio, QStringLiteral("pitch-range")).toInt());

  for (Deck* deck : m_decks) {
    if (!deck) continue;
    const int ch = deck->deckNumber();
    send(AUDIO_PFL_SELECT, ch, deck->isHeadphoneCue());
    // Side 1 is left and side 2 is right. A deck on neither side sends nothing here, so this
    // refresh does not tell the views that a side is off.
    if (deck->crossfaderSide() == 1) send(AUDIO_CROSSFADER_SOURCE_LEFT, ch, true);
    if (deck->crossfaderSide() == 2) send(AUDIO_CROSSFADER_SOURCE_RIGHT, ch, true);
  }

  send(AUDIO_SCRATCH_MODE, 0, m_scratchMode);

  // Counts by index because m_deckSynced runs parallel to m_decks; the message itself carries the
  // deck's own number.
  for (int i = 0; i < kDeckCount; ++i) {
    if (!m_decks[i]) continue;
    m_decks[i]->sendAllProperties();
    send(AUDIO_DECK_SYNCED, m_decks[i]->deckNumber(), m_deckSynced[i]);
  }

  sendAllSamplesLists();
  for (Deck* deck : m_decks) {
    if (!deck) continue;
    deck->sendSamplerLengths();
    deck->sendSequencerState();
  }

  send(AUDIO_RECORDING_VOLUME, 0, audioProp(m_params[RecordingVolume]));
  for (Deck* deck : m_decks) {
    if (deck) send(AUDIO_PRESET_LOOP_LENGTH, deck->deckNumber(), deck->presetLoopLength());
  }

  for (int b = 0; b < kEffectBanks; ++b) {
    // Two messages go out for each slot, the lower limit marked true and the upper one false. The
    // bank is counted from 1 as the channel but from 0 inside the record, and the slot from 1: for
    // b = 0 and s = 2 the channel is 1 and the record holds bank 0, slot 3. The cast drops any
    // fraction, so 12.7 is sent as 12.
    for (int s = 0; s < kEffectSlots; ++s) {
      send(AUDIO_EFFECT_LIMITS, b + 1,
           QVariant::fromValue(AUDIOEffectLimitInfo{
               b, true, static_cast<int>(m_effectLimits.lower[b][s].current), s + 1}));
      send(AUDIO_EFFECT_LIMITS, b + 1,
           QVariant::fromValue(AUDIOEffectLimitInfo{
               b, false, static_cast<int>(m_effectLimits.upper[b][s].current), s + 1}));
    }
  }

  // Repeated at each refresh for as long as the engine has no output, so a view that missed the
  // first report still learns of it.
  if (m_outputs.empty()) sendNoOutputError(1);
}

// Packs the code, message, priority and deck into one UIDJError for the error signal. The channel
// travels beside the record and need not equal the deck in it. sendAutomixError passes its channel
// for both, with code 10 and priority 90.
void BassControl::sendUserError(DJErrorEnum error, int channel, int code, const QString& message,
                                int priority, int deck) {
  emit send_error(error, channel, QVariant::fromValue(UIDJError{code, message, priority, deck}));
}

}  // namespace dj::audio
