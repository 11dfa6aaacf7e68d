// The engine's action entry: every action from the skin, the controllers and
// the library arrives at received_ui_action, which finds the target from the
// channel and runs the action's row. Skins and mapping files depend on each
// rule here, so they are kept exactly as the program has always had them.
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/appsettings.h"
#include "app/conditionflags.h"
#include "app/settingsmanager.h"
#include "audio/engine/basscontrol.h"
#include "audio/engine/basserror.h"
#include "audio/engine/bassmicstream.h"
#include "audio/engine/deck.h"

namespace dj::audio {

namespace {

constexpr int kFirstAction = UI_close;
constexpr int kLastAction = UI_BPM_tap;
constexpr int kFirstNumberedChannel = 100;  // pads, sequencer rows, panels
constexpr int kPitchRangeCount = 10;

// The pitch catch holds a caught pitch this long.
constexpr double kCatchHoldSeconds = 0.4;

// A grid rebuilt from the play position stops at this many beats (far more
// than any track holds at any tempo the program sets).
constexpr int kMaxRebuiltBeats = 1 << 18;

// value truncated toward zero; numbers beyond int saturate.
int wholeValue(double value) {
  constexpr double kLimit = std::numeric_limits<int>::max();
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

double clampSeconds(double t, double length) { return std::max(0.0, std::min(t, length)); }

bool isDecrement(const control_value& v) { return v.kind == CV_decrement; }

QVariant audioProp(const control_param& p) { return makeAudioPropVariant(p, false); }

int storedPitchRange() {
  const int stored =
      settings_manager::instance()->value(Settings_Audio, QStringLiteral("pitch-range")).toInt();
  return std::clamp(stored, 0, kPitchRangeCount - 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry and target

void BassControl::received_ui_action(UIActionEnum action, int channel, control_value value) {
  // While the automix question is open every action is lost.
  if (m_questionPending) return;
  // A number that is not finite, or a kind outside the table, says nothing
  // about any parameter (a mapping file may well hold "nan").
  if (!std::isfinite(value.value) || value.kind < CV_reset || value.kind > CV_range) return;

  Deck* deck = nullptr;
  if (channel == kChannelActive) {
    deck = m_decks[m_activeDeckIndex];
  } else if (channel == kChannelDefault) {
    selectDefaultDeck();
    deck = m_defaultDeck;
  } else if (channel == 1 || channel == 2) {
    deck = m_decks[channel - 1];
  } else if (channel < kFirstNumberedChannel) {
    // Below -1, and 3 to 99: nothing answers to these channels.
    return;
  }
  if (action < kFirstAction || action > kLastAction) return;
  dispatchAction(action, channel, value, deck);
}

void BassControl::dispatchAction(UIActionEnum action, int channel, const control_value& value,
                                 Deck* deck) {
  const int n = wholeValue(value.value);
  switch (action) {
    // Transport and position.
    case UI_play:
    case UI_pause:
    case UI_stop:
      if (!deck) return;
      if (m_automixState != 0) setAutomixState(0);
      if (action == UI_play) {
        reportSilentPlay();
        deck->play();
      } else if (action == UI_pause) {
        deck->pause();
      } else {
        deck->stop();
      }
      return;
    case UI_play_pause:
      if (!deck) return;
      if (m_automixState != 0) setAutomixState(0);
      if (deck->isPlaying() && deck->isHotCueing()) {
        // A hot-cue preview becomes ordinary playing.
        deck->setHotCueing(false);
        return;
      }
      if (!deck->isPlaying() || deck->isCueing()) {
        reportSilentPlay();
        deck->play();
      } else {
        deck->pause();
      }
      return;
    case UI_unload_deck:
      if (!deck) return;
      deck->close();
      deck->sendAllProperties();
      setAutomixState(0);
      return;
    case UI_song_pos:
      if (!deck) return;
      if (deck->isLooping()) {
        deck->removeLoop();
        deck->sendLoopInfo();
      }
      deck->setPositionSeconds(steps_to_value(n, 0.0, deck->getLengthSeconds()));
      return;
    case UI_seek:
      if (deck) seekAction(deck, value);
      return;
    case UI_skip_beat:
      if (deck) skipBeatAction(deck, value);
      return;
    case UI_pitch_bend:
      if (deck) pitchBendAction(deck, value);
      return;
    case UI_scratch:
    case UI_scratch_touchwheel:
      if (deck) scratchAction(action, deck, value);
      return;
    case UI_scratch_mode:
      m_scratchMode = !m_scratchMode;
      if (!m_scratchMode) {
        for (Deck* d : m_decks) {
          if (d && d->isScratching()) d->scratchStop();
        }
      }
      emit send_audio_property_changed(AUDIO_SCRATCH_MODE, channel, m_scratchMode);
      return;
    case UI_reverse:
      if (deck) deck->setReverse(!deck->isReverse());
      return;
    case UI_sync:
      if (deck) syncAction(deck, value);
      return;

    // Cues.
    case UI_set_cue:
      if (deck) deck->setCue(n);
      return;
    case UI_goto_cue:
      if (deck) deck->goToCue(n);
      return;
    case UI_delete_cue:
      if (deck) deck->removeCue(n);
      return;
    case UI_set_cue_name:
      if (deck) deck->setCueName(n, value.text);
      return;
    case UI_hot_cue:
      if (deck) hotCueAction(deck, value);
      return;
    case UI_cue_stop:
    case UI_cue_play:
      if (deck) cueAction(action, deck, value);
      return;
    case UI_smart_cue:
      if (deck) smartCueAction(deck, value);
      return;

    // Loops.
    case UI_loop:
      if (deck) loopAction(channel, deck, value);
      return;
    case UI_loop_in:
      if (!deck) return;
      if (deck->isLooping()) {
        deck->setPositionSeconds(deck->GetLoopStart());
      } else {
        deck->SetLoopStart(true);
        deck->sendLoopInfo();
      }
      return;
    case UI_loop_out:
      if (deck) loopOutAction(channel, deck);
      return;
    case UI_loop_select: {
      if (!deck) return;
      const double beats = static_cast<float>(value.value) * 0.125;
      deck->SetLoopLength(beats);
      if (deck->isLooping() &&
          !deck->SetLoopEnd(deck->GetLoopStart() + beats * deck->GetBeatInterval(), false, false))
        return;
      deck->sendLoopInfo();
      return;
    }
    case UI_loop_half:
    case UI_loop_double:
    case UI_loop_half_double:
      if (deck) loopResizeAction(action, deck, value);
      return;
    case UI_loop_toggle:
      if (deck) loopToggleAction(channel, deck, value);
      return;
    case UI_loop_move_selection:
      if (deck) deck->stepLoopSelection(value.kind);
      return;
    case UI_toggle_easy_loop_mode:
      if (deck) deck->setEasyLoopMode(!deck->easyLoopMode());
      return;
    case UI_loop_shift:
      if (deck) loopShiftAction(channel, deck, value);
      return;
    case UI_loop_length:
      if (deck) loopLengthAction(channel, deck, value);
      return;

    // Pitch, tempo, key and beat grid.
    case UI_pitch:
      if (deck) pitchAction(deck, value);
      return;
    case UI_pitch_reset:
      if (!deck) return;
      if (deck->isPitchResetting()) {
        deck->stopPitchReset();
      } else {
        deck->startPitchReset();
      }
      return;
    case UI_pitch_range:
      pitchRangeAction(value);
      return;
    case UI_key: {
      if (!deck) return;
      Deck* reference = getReferenceDeck(deck);
      const int target = reference ? reference->getKeyShift() : 0;
      double semitones = evaluate_control_value(value, deck->param(Deck::Param::Key),
                                                reference ? target : -1, false);
      // The evaluation reads an auto target of -1 as "none"; a reference one
      // semitone down is a real target.
      if (reference && target == -1 && value.kind == CV_auto &&
          !(value.temporary && !value.pressed))
        semitones = -1;
      deck->setKey(static_cast<float>(semitones));
      return;
    }
    case UI_toggle_key:
      if (deck) deck->toggleKeyShift();
      return;
    case UI_toggle_keylock:
      if (deck) deck->toggleKeyLock();
      return;
    case UI_edit_bpm:
    case UI_double_bpm:
    case UI_divide_bpm:
    case UI_modify_bpm:
    case UI_resetBPM:
    case UI_moveGrid:
    case UI_reset_first_beat_notPlaying:
      if (deck) bpmAction(action, deck, value);
      return;
    case UI_BPM_tap_listen_toggle:
      if (deck) deck->toggleTapListening();
      return;
    case UI_BPM_tap:
      for (Deck* d : m_decks) {
        if (d) d->tapTempo();
      }
      return;
    case UI_stop_analyze_file:
      libraryLink()->stopAnalysis();
      return;

    // Mixer.
    case UI_master_volume:
    case UI_headphone_volume:
    case UI_headphone_mix:
    case UI_mic_volume:
    case UI_crossfader:
    case UI_bassfader:
    case UI_mediumfader:
    case UI_highfader:
    case UI_select:
    case UI_pfl_select:
    case UI_level:
    case UI_gain:
    case UI_bass:
    case UI_medium:
    case UI_high:
    case UI_kill_bass:
    case UI_kill_medium:
    case UI_kill_high:
    case UI_eq_reset:
    case UI_set_pass_filter_amount:
    case UI_toggle_pass_filter:
      mixerAction(action, channel, value, deck);
      return;
    case UI_crossfader_toggle_source_left:
    case UI_crossfader_toggle_source_right:
      crossfaderSourceAction(action, channel);
      return;

    // Controller conditions: every one toggles, press or release.
    case UI_condition_one:
    case UI_condition_two:
    case UI_condition_three:
    case UI_condition_four:
    case UI_condition_five:
    case UI_condition_six:
    case UI_condition_seven:
    case UI_condition_eight:
      midiConditionTable::toggle(action - UI_condition_one + 1);
      return;

    // Sampler pads: channel deck x 1000 + pad, pad 0 the deck's selected one.
    case UI_sample_select:
    case UI_sample_load:
    case UI_sample_play:
    case UI_sample_play_now:
    case UI_sample_loop:
    case UI_sample_save:
    case UI_sample_record:
    case UI_sample_volume:
      padAction(action, channel, value);
      return;
    case UI_drag2sample:
    case UI_loop_extract:
    case UI_loop_extract_single:
      loopCaptureAction(action, channel, value, deck);
      return;

    // Step sequencer: channel deck x 10000 + row.
    case UI_arranger_volume:
    case UI_arranger_start:
    case UI_arranger_stop:
    case UI_arranger_start_stop:
    case UI_arranger_sample_load:
    case UI_arranger_toggle_beat:
      sequencerAction(action, channel, value);
      return;
    case UI_arrow_pressed:
      moveStepCursor(value);
      return;
    case UI_toggle_crt_arranger_beat: {
      if (channel != 1 && channel != 2) return;
      // The row is taken modulo 4 with the dividend's sign; below 0 is none.
      const int row = wholeValue(value.value - 1.0) % 4;
      if (row < 0 || !deck) return;
      deck->toggleSequencerStep(row, m_arrowCounter);
      return;
    }

    // The master recorder.
    case UI_toggle_effect_bank:
    case UI_bank_wetness:
    case UI_enable_effect:
    case UI_disable_effect:
    case UI_toggle_effect:
    case UI_effect_select:
    case UI_browse_effect:
    case UI_set_wetness_lmits:
    case UI_set_limits_param1:
    case UI_set_limits_param2:
    case UI_set_effect_param1:
    case UI_set_effect_param2:
    case UI_set_effect_param3:
    case UI_set_effect_param4:
    case UI_set_effect_param5:
    case UI_set_macro_fx_amount:
    case UI_enable_macro_fx_panel:
    case UI_disable_macro_fx_panel:
    case UI_toggle_macro_fx_panel:
      effectAction(action, channel, value, deck);
      return;
    case UI_record:
      if (m_recorder.isThreadRunning()) {
        m_recorder.stopMixRecording();
      } else if (!m_recorder.hasSource()) {
        // Nothing to record from: say why instead of doing nothing.
        if (m_outputs.empty())
          sendUserError(DJERROR_RECORDING, 0, 7,
                        tr("Cannot record: no sound output is open. Choose one in Settings > "
                           "audio."),
                        10, 0);
        else
          sendUserError(DJERROR_RECORDING, 0, 7,
                        tr("Cannot record: no output is routed to the master. Set one in "
                           "Settings > audio."),
                        92, 0);
      } else {
        m_recorder.startMixRecording();
      }
      return;
    case UI_set_recording_volume: {
      control_param& p = m_params[RecordingVolume];
      p.current = evaluate_control_value(value, &p, -1, false);
      m_recorder.setRecordingVolume(static_cast<float>(p.current));
      emit send_audio_property_changed(AUDIO_RECORDING_VOLUME, channel, audioProp(p));
      return;
    }

    // Loading and the library's reports.
    case UI_load:
      if (deck) loadAction(channel, deck, value);
      return;
    case UI_get_media_info: {
      AudioMediaInfo info;
      libraryLink()->readTrackTags(value.text, info);
      emit send_audio_property_changed(AUDIO_MEDIA_INFO_REPLY, 0, QVariant::fromValue(info));
      return;
    }
    case UI_database:
      // A pad holding the file asks the library again; the text is the
      // track's path.
      if (!value.text.isEmpty()) {
        for (Deck* d : m_decks) {
          if (d) d->padTrackChanged(value.text);
        }
      }
      databaseAction(channel, deck, value);
      return;


    // Automix and mixing in.
    case UI_mix:
      mixAction(channel, deck, value);
      return;
    case UI_automix:
      automixAction(channel);
      return;
    case UI_automix_prepare_next:
      prepareNextAction(value);
      return;
    case UI_automix_config:
      automixConfigAction(value);
      return;

    // Panels.
    case UI_show_panel:
      requestPanel(channel, value.text, value.payload);
      return;
    case UI_panel_select_menu:
      panelSelectAction(channel, deck, value);
      return;

    case UI_close:
      closeAction();
      return;
    case UI_refresh_ui:
      refreshUi();
      return;

    default:
      // The views' own actions pass through; window, browser and library
      // actions the engine has no part in end here.
      relayViewAction(action, channel, value);
      return;
  }
}

// ---------------------------------------------------------------------------
// Sampler pads, loop captures, step sequencer

void BassControl::padAction(UIActionEnum action, int channel, const control_value& value) {
  int pad = 0;
  Deck* deck = padTarget(channel, &pad);
  if (!deck) return;
  // The sampler volume parameter is only read: every evaluation starts from
  // its default, never from the last pad's volume.
  const auto padVolume = [this](const control_value& v) {
    control_param param = m_params[SamplerVolume];
    return static_cast<float>(evaluate_control_value(v, &param, -1, false));
  };
  switch (action) {
    case UI_sample_select:
      if (channel % 1000 == 0) return;
      m_samplerPage[channel / 1000 - 1] = pad;
      sendAllSamplesLists();
      return;
    case UI_sample_load:
      if (value.payload.canConvert<QString>())
        deck->loadSample(pad, value.payload.toString());
      return;
    case UI_sample_save:
      if (value.payload.canConvert<QString>())
        deck->saveSample(pad, value.payload.toString());
      return;
    case UI_sample_loop:
      deck->toggleSampleLoop(pad);
      return;
    case UI_sample_record:
      deck->toggleSampleRecord(pad);
      return;
    case UI_sample_volume:
      deck->setSampleVolume(pad, padVolume(value));
      return;
    case UI_sample_play:
    case UI_sample_play_now:
      if (value.payload.userType() == qMetaTypeId<velocity_data>()) {
        const velocity_data velocity = value.payload.value<velocity_data>();
        if (velocity.hasVelocity != 0) {
          control_value struck = value;
          struck.value = velocity.velocity;
          deck->setSampleVolume(pad, padVolume(struck));
        }
      }
      if (action == UI_sample_play_now && deck->isSamplePlaying(pad))
        deck->restartSample(pad);
      else
        deck->toggleSamplePlay(pad);
      return;
    default:
      return;
  }
}

void BassControl::loopCaptureAction(UIActionEnum action, int channel, const control_value& value,
                                    Deck* deck) {
  const auto hasLoop = [](Deck* d) { return d && d->isLoaded() && d->GetLoopLengthSeconds() > 0.0; };
  if (action != UI_drag2sample && channel == kChannelDefault) {
    bool handled = false;
    for (int n = 1; n <= kDeckCount; ++n) {
      if (!hasLoop(m_decks[n - 1])) continue;
      dispatchAction(action, n, value, m_decks[n - 1]);
      handled = true;
    }
    if (handled) return;
  }
  if (!deck) return;
  if (action == UI_drag2sample && !deck->isLoaded()) return;
  if (!hasLoop(deck)) {
    sendUserError(DJERROR_NO_LOOP, channel, DJERROR_NO_LOOP,
                  tr("Create a loop first in order to generate a sample!"), 91, 0);
    return;
  }
  const double start = deck->GetLoopStart();
  const double end = deck->GetLoopEnd();
  const double length = deck->GetLoopLengthSeconds();
  // A pad holds at most this much; a longer capture would be written and
  // then refused by the pad. Four-way extraction checks each quarter.
  constexpr double kMaxCaptureSeconds = 30.0;
  const double checked = action == UI_loop_extract ? length * 0.25 : length;
  if (checked > kMaxCaptureSeconds) {
    sendUserError(DJERROR_SAMPLE_TOO_LONG, channel, DJERROR_SAMPLE_TOO_LONG,
                  tr("Audio sample too long!"), 80, 0);
    return;
  }
  const QString source = deck->trackPath();
  const int n = wholeValue(value.value);
  switch (action) {
    case UI_drag2sample: {
      const int target = wholeValue(value.value / 1000.0);
      if (target < 1 || target > kDeckCount || !m_decks[target - 1]) return;
      m_decks[target - 1]->captureLoopToSample(n % 1000, source, start, end);
      return;
    }
    case UI_loop_extract_single:
      if (channel != 1 && channel != 2) return;
      if (n < 1 || n > 4) return;
      deck->captureLoopToSample(n, source, start, end);
      return;
    case UI_loop_extract: {
      if (channel != 1 && channel != 2) return;
      const double q = length * 0.25;
      for (int pad = 1; pad <= 4; ++pad) {
        const double from = start + (pad - 1) * q;
        deck->captureLoopToSample(pad, source, from, pad == 4 ? end : from + q);
      }
      return;
    }
    default:
      return;
  }
}

void BassControl::sequencerAction(UIActionEnum action, int channel, const control_value& value) {
  const int n = channel / 10000;
  const int row = channel % 10000;
  if (channel < 10000 || n < 1 || n > kDeckCount || !m_decks[n - 1]) return;
  Deck* deck = m_decks[n - 1];
  switch (action) {
    case UI_arranger_volume: {
      // Read only, as the sampler volume: each evaluation starts from 0.5.
      control_param param = m_params[SequencerVolume];
      deck->setSequencerVolume(static_cast<float>(evaluate_control_value(value, &param, -1, false)));
      return;
    }
    case UI_arranger_start:
      deck->startSequencer();
      return;
    case UI_arranger_stop:
      deck->stopSequencer();
      return;
    case UI_arranger_start_stop:
      if (deck->isSequencerRunning())
        deck->stopSequencer();
      else
        deck->startSequencer();
      return;
    case UI_arranger_sample_load:
      if (row < 1 || row > 4 || !value.payload.canConvert<QString>()) return;
      deck->loadSequencerSample(row - 1, value.payload.toString());
      return;
    case UI_arranger_toggle_beat: {
      const int step = wholeValue(value.value - 1.0);
      if (row < 1 || row > 4 || step < 0 || step > 15) return;
      deck->toggleSequencerStep(row - 1, step);
      return;
    }
    default:
      return;
  }
}

void BassControl::moveStepCursor(const control_value& value) {
  constexpr int kLastStep = 15;
  int position = m_arrowCounter;
  if (value.kind == CV_increment && position < kLastStep) ++position;
  else if (value.kind == CV_decrement && position > 0) --position;
  if (position == m_arrowCounter) return;
  m_arrowCounter = position;
  control_value moved;
  moved.kind = value.kind;
  moved.value = position;
  emit send_audio_property_changed(AUDIO_ARROW_COUNTER, 0, QVariant::fromValue(moved));
}

Deck* BassControl::padTarget(int channel, int* pad) {
  const int n = channel / 1000;
  int k = channel % 1000;
  if (channel < 1000 || n < 1 || n > kDeckCount || k > 4 || !m_decks[n - 1]) return nullptr;
  if (k == 0) k = m_samplerPage[n - 1];
  *pad = k;
  return m_decks[n - 1];
}

// ---------------------------------------------------------------------------
// Transport

void BassControl::seekAction(Deck* deck, const control_value& value) {
  if (!value.payload.toBool() && deck->isPlaying()) return;
  if (deck->isScratching()) return;
  const int n = wholeValue(value.value);
  const double length = deck->getLengthSeconds();
  double step = n * deck->GetBeatInterval() * 0.25 / 33.0;
  if (value.kind == CV_decrement) {
    step = -step;
  } else if (value.kind == CV_set) {
    // An absolute position, given as a step from here.
    step = length * n / kStepMax - deck->getPosition();
  }
  if (value.temporary) {
    if (value.pressed) {
      deck->startSeek(step);
    } else {
      deck->stopSeek();
    }
    return;
  }
  deck->setPositionSeconds(clampSeconds(deck->getPosition() + step, length));
}

void BassControl::skipBeatAction(Deck* deck, const control_value& value) {
  double step = deck->GetBeatInterval();
  if (isDecrement(value)) step = -step;
  if (value.temporary) {
    if (value.pressed) {
      deck->startSeek(step);
    } else {
      deck->stopSeek();
    }
    return;
  }
  const double target = deck->getPosition() + step;
  if (target > deck->getLengthSeconds()) {
    deck->stop();
  } else if (target < 0.0) {
    deck->setPositionSeconds(0.0);
  } else {
    deck->setPositionSeconds(target);
  }
}

void BassControl::pitchBendAction(Deck* deck, const control_value& value) {
  const bool back = isDecrement(value);
  if (value.temporary) {
    deck->setPitchBend(value.pressed ? (back ? -0.02 : 0.02) : 0.0, 0);
    return;
  }
  const app_settings::Snapshot settings = app_settings::published();
  if (deck->isPlaying()) {
    // A jog wheel nudges the tempo; the bend ends 40 ms after the last turn.
    const double amount =
        settings->general_options.jogPitchBendSensitivity / 100.0 * (1.0 / 512.0) * 4.0;
    deck->setPitchBend(back ? -amount : amount, 40);
    return;
  }
  // A stopped deck moves its position instead.
  const double k = 2.0 * settings->general_options.cueSensitivity / 100.0;
  const double move = 0.005 * k * k;
  deck->setPositionSeconds(
      clampSeconds(deck->getPosition() + (back ? -move : move), deck->getLengthSeconds()));
}

void BassControl::scratchAction(UIActionEnum action, Deck* deck, const control_value& value) {
  if (!m_scratchMode && !value.payload.toBool()) {
    // Outside scratch mode a jog wheel bends a playing deck's tempo.
    if (value.value == 0 || !deck->isPlaying()) return;
    pitchBendAction(deck, value);
    return;
  }
  const double amount = isDecrement(value) ? -value.value : value.value;
  if (value.pressed) {
    deck->scratchTo(wholeValue(amount), action == UI_scratch_touchwheel);
  } else {
    deck->scratchStop();
  }
}

void BassControl::syncAction(Deck* deck, const control_value& value) {
  if (!value.pressed) return;
  Deck* reference = getReferenceDeck(deck);
  if (!reference) return;
  const double own = deck->getTrackBpm();
  const double other = reference->getCurrentBpm();
  if (!(own >= 30.0 && other >= 30.0)) return;
  const float target = snap_power_of_two(static_cast<float>(own), static_cast<float>(other));
  if (!deck->matchBpm(target)) return;
  const double distance = getDistanceBetweenBeats(deck, reference);
  const double position = deck->getPosition() - distance;
  if (position >= 0.0 && position < deck->getLengthSeconds()) {
    deck->setPositionSeconds(position);
    deck->setSynced(true);
    reference->setSynced(false);
  }
}

// ---------------------------------------------------------------------------
// Cues

void BassControl::hotCueAction(Deck* deck, const control_value& value) {
  const int n = wholeValue(value.value);
  if (!deck->isCueSet(n)) {
    deck->setCue(n);
    return;
  }
  if (value.pressed) {
    deck->goToCue(n);
    if (!deck->isPlaying()) {
      // A velocity-sensitive pad previews: the release goes back to the cue.
      if (value.payload.userType() == qMetaTypeId<velocity_data>() &&
          value.payload.value<velocity_data>().velocity > 0)
        deck->setHotCueing(true);
      deck->play();
    }
    return;
  }
  if (deck->isPlaying() && deck->isHotCueing()) {
    deck->setHotCueing(false);
    deck->goToCue(n);
    deck->pause();
  }
}

void BassControl::cueAction(UIActionEnum action, Deck* deck, const control_value& value) {
  const bool stopsOnRelease = action == UI_cue_stop;
  const int active = deck->getActiveCue();
  if (!deck->isPlaying() && value.pressed) {
    if (active == -1) {
      deck->setCue(1);
    } else if (deck->posIsAtCue(active)) {
      if (stopsOnRelease) {
        deck->play();
        deck->setCueing(true);
      }
    } else {
      deck->setCue(active);
    }
    return;
  }
  if (!deck->isCueing() && !value.pressed) {
    if (!stopsOnRelease) deck->play();
    return;
  }
  if (stopsOnRelease) deck->pause();
  deck->setCueing(false);
  if (active == -1) {
    deck->setCue(1);
  } else {
    deck->goToCue(active);
  }
}

void BassControl::smartCueAction(Deck* deck, const control_value& value) {
  const int active = deck->getActiveCue();
  const auto backToCue = [deck, active] {
    if (active == -1) {
      deck->setCue(1);
    } else {
      deck->goToCue(active);
    }
  };
  if (!deck->isPlaying() && value.pressed) {
    if (active == -1) {
      deck->setCue(1);
    } else if (deck->posIsAtCue(active)) {
      deck->play();
      deck->setSmartCueing(true);
    } else {
      deck->setCue(active);
    }
    return;
  }
  if (deck->isCueing()) {
    deck->pause();
    deck->setSmartCueing(false);
    backToCue();
  } else if (value.pressed) {
    // Playing on: the cue is hit again while the deck keeps playing.
    deck->setSmartCueing(false);
    backToCue();
  }
}

// ---------------------------------------------------------------------------
// Loops

void BassControl::loopAction(int channel, Deck* deck, const control_value& value) {
  control_param* lengthParam = deck->param(Deck::Param::LoopLength);
  const double interval = deck->GetBeatInterval();
  if (value.kind == CV_increment || value.kind == CV_decrement) {
    const double beats = evaluateLoopLength(value, lengthParam, -1);
    if (beats == deck->GetLoopLengthBeats()) return;
    deck->SetLoopLength(beats);
    if (deck->isLooping() &&
        !deck->SetLoopEnd(deck->GetLoopStart() + beats * interval, false, true))
      return;
    deck->setPresetLoopLength(beats);
    deck->sendLoopInfo();
    return;
  }
  const bool same = value.value == 0 || std::fabs(value.value - deck->GetLoopLengthBeats()) <= 0.01;
  if (value.value != 0) {
    const double beats = evaluateLoopLength(value, lengthParam, -1);
    deck->SetLoopLength(beats);
    deck->setPresetLoopLength(beats);
  }
  if (deck->isLooping() && same) {
    deck->removeLoop();
    emit send_audio_property_changed(AUDIO_PRESET_LOOP_LENGTH, channel, deck->presetLoopLength());
    deck->sendLoopInfo();
    return;
  }
  double start = deck->GetLoopStart();
  if (start == -1) {
    deck->SetLoopStart(true);
    start = deck->GetLoopStart();
  }
  if (deck->SetLoopEnd(start + deck->GetLoopLengthBeats() * interval, false, true))
    deck->sendLoopInfo();
}

void BassControl::loopOutAction(int channel, Deck* deck) {
  if (deck->isLooping()) {
    const double beats = deck->GetLoopLengthBeats();
    if (is_loop_length(beats)) {
      deck->setPresetLoopLength(beats);
      emit send_audio_property_changed(AUDIO_PRESET_LOOP_LENGTH, channel, beats);
    }
    deck->removeLoop();
    deck->sendLoopInfo();
    return;
  }
  if (deck->GetLoopStart() == -1 || !deck->SetLoopEnd(true)) return;
  const double beats = deck->GetLoopLengthSeconds() / deck->GetBeatInterval();
  deck->SetLoopLength(beats);
  if (is_loop_length(beats)) deck->setPresetLoopLength(beats);
  deck->sendLoopInfo();
}

void BassControl::loopResizeAction(UIActionEnum action, Deck* deck, const control_value& value) {
  control_value v = value;
  if (action == UI_loop_half) v.kind = CV_decrement;
  if (action == UI_loop_double) v.kind = CV_increment;
  if (action == UI_loop_half_double && v.kind != CV_increment && v.kind != CV_decrement) return;
  const double beats = evaluateLoopLength(v, deck->param(Deck::Param::LoopLength), -1);
  deck->SetLoopLength(beats);
  if (deck->isLooping()) {
    // Halving keeps the phase; doubling restarts at the start.
    const bool wrap = action != UI_loop_double;
    if (!deck->SetLoopEnd(deck->GetLoopStart() + beats * deck->GetBeatInterval(), false, wrap))
      return;
    if (action != UI_loop_half_double && is_loop_length(beats)) deck->setPresetLoopLength(beats);
    deck->sendLoopInfo();
    return;
  }
  if (action == UI_loop_half_double) {
    deck->sendLoopInfo();
  } else {
    deck->stepLoopSelection(v.kind);
  }
}

void BassControl::loopToggleAction(int channel, Deck* deck, const control_value& value) {
  if (deck->presetLoopLength() == 0) return;
  deck->setPresetLoopLength(value.value);
  const double beats = evaluateLoopLength(value, deck->param(Deck::Param::LoopLength), -1);
  deck->SetLoopLength(beats);
  if (deck->isLooping()) {
    deck->removeLoop();
    emit send_audio_property_changed(AUDIO_PRESET_LOOP_LENGTH, channel, deck->presetLoopLength());
    deck->sendLoopInfo();
    return;
  }
  double start = deck->GetLoopStart();
  if (start == -1) {
    deck->SetLoopStart(true);
    start = deck->GetLoopStart();
  }
  if (deck->SetLoopEnd(start + beats * deck->GetBeatInterval(), false, true)) deck->sendLoopInfo();
}

void BassControl::loopShiftAction(int channel, Deck* deck, const control_value& value) {
  if (!deck->isLooping()) return;
  const double start = deck->GetLoopStart();
  const double seconds = deck->GetLoopLengthSeconds();
  const double length = deck->getLengthSeconds();
  const double interval = deck->GetBeatInterval();
  bool moved = false;
  if (!deck->easyLoopMode()) {
    double step = static_cast<float>(value.value / kStepMax) * interval;
    if (isDecrement(value)) step = -step;
    const double newStart = start + step;
    if (newStart < 0.0) return;
    const double newEnd = newStart + seconds;
    if (newEnd > length) return;
    deck->removeLoop();
    deck->SetLoopStart(newStart, false);
    moved = deck->SetLoopEnd(newEnd, false, false);
  } else if (value.kind == CV_increment) {
    // Easy loops move by their own length.
    if (start + 2.0 * seconds > length) return;
    deck->removeLoop();
    deck->SetLoopStart(start + seconds, false);
    moved = deck->SetLoopEnd(start + 2.0 * seconds, false, true);
  } else {
    if (start - seconds < 0.0) return;
    deck->removeLoop();
    deck->SetLoopStart(start - seconds, false);
    moved = deck->SetLoopEnd(start, false, true);
  }
  if (!moved) return;
  deck->sendLoopInfo();
  const int n = wholeValue(value.value);
  emit send_audio_property_changed(
      AUDIO_LOOP_SHIFT, channel,
      QVariant::fromValue(AudioProp{value.kind == CV_increment ? -double(n) : double(n), 0, 0}));
}

void BassControl::loopLengthAction(int channel, Deck* deck, const control_value& value) {
  if (!deck->isLooping()) return;
  const double start = deck->GetLoopStart();
  const double seconds = deck->GetLoopLengthSeconds();
  const double interval = deck->GetBeatInterval();
  double newLength = 0.0;
  if (!deck->easyLoopMode()) {
    double step = static_cast<float>(value.value / kStepMax) * interval;
    if (isDecrement(value)) step = -step;
    newLength = std::max(seconds + step, interval * 0.125);
    if (newLength == seconds) return;
  } else {
    newLength = value.kind == CV_increment ? seconds + interval : seconds - interval;
    if (newLength <= 0.0) return;
    if (start + newLength > deck->getLengthSeconds()) return;
  }
  deck->removeLoop();
  deck->SetLoopStart(start, false);
  if (!deck->SetLoopEnd(start + newLength, false, false)) return;
  const double beats =
      std::trunc((deck->GetLoopLengthSeconds() / interval + 0.0005) * 1000.0) / 1000.0;
  deck->SetLoopLength(beats);
  if (is_loop_length(beats)) deck->setPresetLoopLength(beats);
  deck->sendLoopInfo();
  const int n = wholeValue(value.value);
  emit send_audio_property_changed(
      AUDIO_LOOP_LENGTH, channel,
      QVariant::fromValue(AudioProp{value.kind == CV_increment ? -double(n) : double(n), 0, 0}));
}

// ---------------------------------------------------------------------------
// Pitch, tempo and beat grid

void BassControl::pitchAction(Deck* deck, const control_value& value) {
  if (deck->isPitchResetting()) deck->stopPitchReset();
  control_param* pitch = deck->param(Deck::Param::Pitch);
  if (!pitch) return;
  Deck* reference = getReferenceDeck(deck);
  const control_param* otherPitch = reference ? reference->param(Deck::Param::Pitch) : nullptr;
  double p = evaluate_control_value(value, pitch, otherPitch ? otherPitch->current : -1, false);

  // Pitch catch: a fader moved close to the other deck's tempo snaps to it
  // and holds there briefly, so the DJ can let go on the exact match.
  const bool catches = reference && reference != deck && otherPitch;
  const double range = pitch->max;
  const double now = m_sources.secondsSinceStart();
  Deck::PitchCatch& own = deck->pitchCatch();
  if (catches && (now - own.catchSeconds < kCatchHoldSeconds || own.catchSeconds == 0) &&
      own.armed) {
    const double otherBpm = reference->getTrackBpm();
    const double ownBpm = deck->getTrackBpm();
    // Without a tempo on either side there is nothing to match.
    if (otherBpm > 0.0 && ownBpm > 0.0) {
      const double heard = otherBpm * (1.0 + otherPitch->current / 100.0);
      const double wouldHear = ownBpm * (1.0 + p / 100.0);
      const double window = 2.0 * range / 100.0;
      if (wouldHear - window < heard && heard < wouldHear + window) {
        p = 100.0 * (heard - ownBpm) / ownBpm;
        if (own.catchSeconds != 0) {
          p = own.heldPercent;
        } else {
          own.heldPercent = p;
          own.catchSeconds = now;
        }
        reference->pitchCatch().armed = false;
      }
    }
  }
  if (own.catchSeconds != 0 && now - own.catchSeconds > kCatchHoldSeconds) own.armed = false;
  if (catches) {
    const double margin = range * 4.5 / 100.0;
    if (p + margin < own.heldPercent || p - margin > own.heldPercent) {
      own.armed = true;
      reference->pitchCatch().armed = true;
      own.catchSeconds = 0;
    }
  }
  deck->setPitch(static_cast<float>(p));
}

void BassControl::pitchRangeAction(const control_value& value) {
  int index = 0;
  switch (value.kind) {
    case CV_set:
      index = static_cast<int>(std::clamp(value.value, 0.0, double(kPitchRangeCount - 1)));
      break;
    case CV_increment:
      index = (storedPitchRange() + 1) % kPitchRangeCount;
      break;
    case CV_decrement:
      index = storedPitchRange() - 1;
      if (index < 0) index = kPitchRangeCount - 1;
      break;
    default:
      index = 0;
      break;
  }
  setPitchRange(index);
}

void BassControl::bpmAction(UIActionEnum action, Deck* deck, const control_value& value) {
  const auto inRange = [](double bpm) { return bpm >= 40.0 && bpm <= 300.0; };
  const double bpm = deck->getTrackBpm();
  switch (action) {
    case UI_edit_bpm: {
      const double x = value.payload.toDouble();
      if (inRange(x)) deck->setTrackBpm(x);
      return;
    }
    case UI_double_bpm:
      if (value.kind == CV_set && 2.0 * bpm <= 300.0) deck->setTrackBpm(2.0 * bpm);
      return;
    case UI_divide_bpm:
      if (value.kind == CV_set && 0.5 * bpm >= 40.0) deck->setTrackBpm(0.5 * bpm);
      return;
    case UI_modify_bpm: {
      double x = bpm;
      if (value.kind == CV_increment) x += 1.0;
      if (value.kind == CV_decrement) x -= 1.0;
      if (inRange(x)) deck->setTrackBpm(x);
      return;
    }
    case UI_resetBPM: {
      // The file is analysed again and the deck forgets its hand-made grid
      // shifts.
      QString path = value.text;
      const int channel = deck->deckNumber();
      if (path.size() <= 1) path = deck->trackPath();
      (void)libraryLink()->getAudioMediaInfo(path, true, channel, 0);
      deck->clearGridOffset();
      return;
    }
    case UI_moveGrid: {
      double shift = 0.0;
      if (value.kind == CV_increment) shift = 0.001 * value.value;
      if (value.kind == CV_decrement) shift = -0.001 * value.value;
      deck->moveGrid(shift);
      return;
    }
    case UI_reset_first_beat_notPlaying: {
      if (!(bpm > 0.0)) return;
      AUDIOBPMResults results = deck->bpmResults();
      results.beats.clear();
      const double beat = 60.0 / bpm;
      const double end = deck->getLengthSeconds();
      for (double t = deck->getPosition(); t < end && results.beats.size() < kMaxRebuiltBeats;
           t += beat) {
        results.beats.append(AUDIOBeatInfo{t, static_cast<float>(bpm), 0.0f});
      }
      emit send_audio_property_changed(AUDIO_BPM_RESULTS, deck->deckNumber(),
                                       QVariant::fromValue(results));
      return;
    }
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// Mixer

void BassControl::mixerAction(UIActionEnum action, int channel, const control_value& value,
                              Deck* deck) {
  const auto evaluate = [&value](control_param& p) {
    return evaluate_control_value(value, &p, -1, false);
  };
  switch (action) {
    case UI_master_volume:
      setMasterVolume(static_cast<float>(evaluate(m_params[MasterVolume])));
      updateHeadphoneLevels();
      return;
    case UI_headphone_volume:
    case UI_headphone_mix: {
      const bool volume = action == UI_headphone_volume;
      control_param& p = m_params[volume ? HeadphoneVolume : HeadphoneMix];
      p.current = evaluate(p);
      updateHeadphoneLevels();
      emit send_audio_property_changed(volume ? AUDIO_HEADPHONE_VOLUME : AUDIO_HEADPHONE_MIX, 0,
                                       audioProp(p));
      return;
    }
    case UI_mic_volume:
      setMicVolume(static_cast<float>(evaluate(m_params[MicrophoneVolume])));
      return;
    case UI_crossfader:
      if (m_automixState != 0) setAutomixState(0);
      setCrossfader(static_cast<float>(evaluate(m_params[Crossfader])));
      return;
    case UI_bassfader:
      setBassfader(wholeValue(evaluate(m_params[BassFader])));
      return;
    case UI_mediumfader:
      setMediumfader(wholeValue(evaluate(m_params[MediumFader])));
      return;
    case UI_highfader:
      setHighfader(wholeValue(evaluate(m_params[HighFader])));
      return;
    case UI_select:
      if (channel == 1 || channel == 2) {
        m_activeDeckIndex = channel - 1;
        emit send_audio_property_changed(AUDIO_ACTIVE_DECK, channel, channel);
      }
      updateHeadphoneLevels();
      return;
    case UI_pfl_select: {
      Deck* target = getDeck(channel);
      if (!target) return;
      target->setHeadphoneCue(!target->isHeadphoneCue());
      updateHeadphoneLevels();
      emit send_audio_property_changed(AUDIO_PFL_SELECT, channel, target->isHeadphoneCue());
      return;
    }
    default:
      break;
  }

  // The deck's own controls.
  if (!deck) return;
  Deck* reference = getReferenceDeck(deck);
  const auto onDeck = [&](Deck::Param which, double autoTarget, bool centred) {
    return static_cast<float>(
        evaluate_control_value(value, deck->param(which), autoTarget, centred));
  };
  switch (action) {
    case UI_level:
      deck->setVolume(onDeck(Deck::Param::Volume, reference ? reference->getVolume() : -1, false));
      updateHeadphoneLevels();
      return;
    case UI_gain:
      deck->setGain(onDeck(Deck::Param::Gain, reference ? reference->getGain() : -1, true));
      return;
    case UI_bass:
      deck->setBass(onDeck(Deck::Param::Bass, reference ? reference->getBass() : -1, true));
      return;
    case UI_medium:
      deck->setMid(onDeck(Deck::Param::Mid, reference ? reference->getMid() : -1, true));
      return;
    case UI_high:
      deck->setTreble(onDeck(Deck::Param::Treble, reference ? reference->getTreble() : -1, true));
      return;
    case UI_kill_bass:
      deck->toggleKillBass();
      return;
    case UI_kill_medium:
      deck->toggleKillMid();
      return;
    case UI_kill_high:
      deck->toggleKillTreble();
      return;
    case UI_eq_reset: {
      // The three bands share one default.
      const control_param* band = deck->param(Deck::Param::Bass);
      const float flat = band ? static_cast<float>(band->default_value) : 0.0f;
      deck->setBass(flat);
      deck->setMid(flat);
      deck->setTreble(flat);
      return;
    }
    case UI_set_pass_filter_amount: {
      control_param* filter = deck->param(Deck::Param::Filter);
      deck->setPassFilterAmount(static_cast<float>(evaluate_control_value(value, filter, 0, true)));
      return;
    }
    case UI_toggle_pass_filter:
      deck->togglePassFilter();
      return;
    default:
      return;
  }
}

void BassControl::crossfaderSourceAction(UIActionEnum action, int channel) {
  Deck* deck = getDeck(channel);
  if (!deck) return;
  // Left is side 1 (70), right side 2 (71); the other side's flag goes off
  // when the deck moves over.
  const bool left = action == UI_crossfader_toggle_source_left;
  const int side = left ? 1 : 2;
  const AUDIOEnum own = left ? AUDIO_CROSSFADER_SOURCE_LEFT : AUDIO_CROSSFADER_SOURCE_RIGHT;
  const AUDIOEnum opposite = left ? AUDIO_CROSSFADER_SOURCE_RIGHT : AUDIO_CROSSFADER_SOURCE_LEFT;
  const int was = deck->crossfaderSide();
  if (was == side) {
    deck->setCrossfaderSide(0);
    emit send_audio_property_changed(own, channel, false);
  } else {
    deck->setCrossfaderSide(side);
    emit send_audio_property_changed(own, channel, true);
    if (was == 3 - side) emit send_audio_property_changed(opposite, channel, false);
  }
  setCrossfader(getCrossfader());
}

// ---------------------------------------------------------------------------
// Effect banks: the channel names the bank (1 or 2), and both decks get
// every change so that their banks stay alike.

namespace {

// The slot an order position is, or -1 beyond the three slots.
int slotOf(int position) {
  return position >= 0 && position < BassControl::kEffectSlots ? position : -1;
}

// Whether `entry` also stands in another of the first three positions.
bool inAnotherSlot(const QVector<int>& order, int entry, int position) {
  for (int i = 0; i < std::min<int>(BassControl::kEffectSlots, int(order.size())); ++i)
    if (i != position && order[i] == entry) return true;
  return false;
}

// The payload as a whole number; false when it is not one.
bool payloadInt(const QVariant& payload, int& out) {
  if (!payload.isValid()) return false;
  const int type = payload.metaType().id();
  if (type != QMetaType::Int && type != QMetaType::UInt && type != QMetaType::LongLong &&
      type != QMetaType::ULongLong && type != QMetaType::Double && type != QMetaType::QString)
    return false;
  bool ok = false;
  out = payload.toInt(&ok);
  return ok;
}

// A limit or amount kept on the controllers' step scale: whole steps, so
// that a stored limit set again on restore comes back unchanged (the scale
// conversion works in single precision).
double evaluateSteps(const control_value& v, control_param* p, double autoTarget) {
  return std::round(evaluate_control_value(v, p, autoTarget, false));
}

control_value withNumber(control_value v, double number) {
  v.value = number;
  return v;
}

}  // namespace

void BassControl::effectAction(UIActionEnum action, int channel, const control_value& value,
                               Deck* target) {
  if (action == UI_toggle_effect_bank) {
    if (target && value.value >= 1.0 && value.value <= 2.0)
      target->toggleEffectBank(static_cast<int>(value.value - 1.0));
    return;
  }
  if (channel != 1 && channel != 2) return;
  const int b = channel - 1;
  const int n = wholeValue(value.value);
  const auto reflect = [&](AUDIOEnum id, const QVariant& v) {
    emit send_audio_property_changed(id, channel, v);
  };
  const auto limitInfo = [&](bool lower, double v, int slot) {
    return QVariant::fromValue(AUDIOEffectLimitInfo{b, lower, wholeValue(v), slot});
  };
  EffectLimits& limits = m_effectLimits;
  switch (action) {
    case UI_bank_wetness: {
      const control_param& lower = limits.wetnessLower[b];
      const control_param& upper = limits.wetnessUpper[b];
      for (Deck* d : m_decks) {
        if (!d) continue;
        control_param p(lower.min, upper.max, lower.default_value);
        p.current = d->effectBankLevel(b) * kStepMax;
        const double v = evaluate_control_value(value, &p, -1, false);
        const double level = std::clamp(v, std::min(lower.current, upper.current),
                                        std::max(lower.current, upper.current));
        d->setEffectBankLevel(b, static_cast<float>(level / kStepMax));
      }
      return;
    }
    case UI_enable_effect:
    case UI_disable_effect: {
      if (!target) return;
      bool accepted = false;
      for (Deck* d : m_decks) {
        if (d && d->setEffectActive(n, action == UI_enable_effect, static_cast<unsigned>(b)))
          accepted = true;
      }
      if (accepted) target->sendEffectList(b);
      return;
    }
    case UI_toggle_effect:
      if (target) toggleEffectAction(b, target, value);
      return;
    case UI_effect_select:
      if (target) effectSelectAction(b, target, value);
      return;
    case UI_browse_effect: {
      if (!target) return;
      for (Deck* d : m_decks) {
        if (!d) continue;
        const int slot = d->selectedSlot();
        QVector<int> order = d->effectOrder(b);
        if (slot < 0 || slot >= order.size()) continue;
        const int sel = order[slot];
        if (d->isEffectActive(sel, b) && !inAnotherSlot(order, sel, slot))
          d->setEffectActive(slot + 1, false, static_cast<unsigned>(b));
        int index = d->selectedEffect();
        if (value.kind == CV_increment && index + 1 < order.size()) ++index;
        if (value.kind == CV_decrement && index - 1 >= 0) --index;
        d->setSelectedEffect(index);
        order[slot] = index;
        d->setEffectOrder(b, order);
      }
      target->sendEffectList(b);
      return;
    }
    case UI_set_wetness_lmits: {
      int which = 0;
      if (!payloadInt(value.payload, which)) return;
      control_param& lower = limits.wetnessLower[b];
      control_param& upper = limits.wetnessUpper[b];
      const bool isLower = which < 0;
      control_param& limit = isLower ? lower : upper;
      double v = evaluateSteps(value, &limit, isLower ? 0 : kStepMax);
      v = isLower ? std::clamp(v, 0.0, std::max(0.0, upper.current))
                  : std::clamp(v, std::min(lower.current, double(kStepMax)), double(kStepMax));
      if (v == limit.current) return;
      limit.current = v;
      reflect(AUDIO_WETNESS_LIMITS, limitInfo(isLower, v, 0));
      for (Deck* d : m_decks) {
        if (d)
          d->setEffectBankLevelLimits(b, static_cast<float>(lower.current / kStepMax),
                                      static_cast<float>(upper.current / kStepMax));
      }
      return;
    }
    case UI_set_limits_param1:
    case UI_set_limits_param2: {
      int slotNumber = 0;
      if (!target || !payloadInt(value.payload, slotNumber)) return;
      const int s = std::abs(slotNumber) - 1;
      if (s < 0 || s >= kEffectSlots) return;
      const int k = action == UI_set_limits_param1 ? 0 : 1;
      control_param& lower = limits.lower[b][s];
      control_param& upper = limits.upper[b][s];
      double stored = 0.0;
      if (slotNumber < 0) {
        stored = std::clamp(evaluateSteps(value, &lower, 0), 0.0,
                            std::max(0.0, upper.current));
        lower.current = stored;
      } else {
        stored = std::clamp(evaluateSteps(value, &upper, 0),
                            std::min(lower.current, double(kStepMax)), double(kStepMax));
        upper.current = stored;
      }
      bool accepted = false;
      for (Deck* d : m_decks) {
        if (!d) continue;
        const QVector<int> order = d->effectOrder(b);
        if (s < order.size() &&
            d->setEffectParamLimits(order[s], k, lower.current, upper.current, b))
          accepted = true;
      }
      reflect(AUDIO_EFFECT_LIMITS, limitInfo(slotNumber < 0, stored, s + 1));
      if (accepted) target->sendEffectList(b);
      return;
    }
    case UI_set_effect_param1:
    case UI_set_effect_param2:
    case UI_set_effect_param3:
    case UI_set_effect_param4:
    case UI_set_effect_param5:
      if (target) effectParamAction(b, action - UI_set_effect_param1, target, value);
      return;
    case UI_set_macro_fx_amount:
      if (target) macroAmountAction(b, target, value);
      return;
    case UI_enable_macro_fx_panel:
    case UI_disable_macro_fx_panel:
    case UI_toggle_macro_fx_panel: {
      bool& flag = m_macroPanelEnabled[b];
      flag = action == UI_enable_macro_fx_panel    ? true
             : action == UI_disable_macro_fx_panel ? false
                                                   : !flag;
      reflect(AUDIO_MACRO_PANEL_ENABLED, flag);
      setEffectSlotOnAllDecks(flag, b);
      requestPanel(channel, value.text, value.payload);
      return;
    }
    default:
      return;
  }
}

void BassControl::toggleEffectAction(int b, Deck* target, const control_value& value) {
  const int n = wholeValue(value.value);
  int e = target->selectedEffect();
  for (Deck* d : m_decks) {
    if (!d) continue;
    if (value.value > 0 && value.value <= d->effectCount(b)) {
      const int i = wholeValue(value.value - 1);
      const QVector<int> order = d->effectOrder(b);
      if (i < order.size()) {
        e = order[i];
        d->setSelectedEffect(e);
        d->setSelectedSlot(i);
      }
    }
    const bool on = !d->isEffectActive(e, b);
    if (d->setEffectActive(n, on, static_cast<unsigned>(b)) && on) {
      for (int k = 0; k < 6; ++k) {
        if (const control_param* p = d->effectParam(e, k, b))
          d->setEffectParam(e, k, static_cast<float>(p->current), b);
      }
      if (value.payload.metaType() == QMetaType::fromType<velocity_data>()) {
        const velocity_data velocity = value.payload.value<velocity_data>();
        control_param* p = d->effectParam(e, 0, b);
        if (velocity.hasVelocity != 0 && p) {
          double number = velocity.velocity;
          const int slot = slotOf(n - 1);
          if (n >= 1 && slot >= 0)
            number = std::clamp(number, m_effectLimits.lower[b][slot].current,
                                std::max(m_effectLimits.lower[b][slot].current,
                                         m_effectLimits.upper[b][slot].current));
          const double v = evaluate_control_value(withNumber(value, number), p, -1, false);
          d->setEffectParam(e, 0, static_cast<float>(v), b);
        }
      }
    }
    target->sendEffectList(b);
  }
}

void BassControl::effectSelectAction(int b, Deck* target, const control_value& value) {
  int index = 0;
  if (!payloadInt(value.payload, index)) return;
  const int n = wholeValue(value.value);
  if (value.kind == CV_increment && index < target->effectCount(b) - 1) ++index;
  if (value.kind == CV_decrement && index > 0) --index;
  // A payload that names no effect of the bank changes nothing.
  if (index < 0 || index >= target->effectCount(b)) return;
  if (value.kind == CV_increment || value.kind == CV_decrement) {
    for (Deck* d : m_decks) {
      if (!d || index < 0 || index >= d->effectCount(b)) continue;
      d->setSelectedEffect(index);
      if (value.value > 0) d->setSelectedSlot(wholeValue(value.value - 1));
    }
  } else {
    const int i = wholeValue(value.value - 1);
    for (Deck* d : m_decks) {
      if (!d) continue;
      QVector<int> order = d->effectOrder(b);
      if (i < 0 || i >= order.size() || index < 0 || index >= d->effectCount(b)) continue;
      // The slot already holds that effect: nothing to do anywhere.
      if (order[i] == index) return;
      const int old = order[i];
      if (d->isEffectActive(old, b) && !inAnotherSlot(order, old, i))
        d->setEffectActive(n, false, static_cast<unsigned>(b));
      d->setSelectedEffect(index);
      order[i] = index;
      d->setEffectOrder(b, order);
      d->setSelectedSlot(i);
    }
  }
  if (n >= 1 && n <= kEffectSlots) {
    m_effectLimits.lower[b][n - 1].current = 0;
    m_effectLimits.upper[b][n - 1].current = kStepMax;
    emit send_audio_property_changed(AUDIO_EFFECT_LIMITS, b + 1,
                                     QVariant::fromValue(AUDIOEffectLimitInfo{b, true, 0, n}));
    emit send_audio_property_changed(
        AUDIO_EFFECT_LIMITS, b + 1, QVariant::fromValue(AUDIOEffectLimitInfo{b, false, kStepMax, n}));
  }
  target->sendEffectList(b);
}

void BassControl::effectParamAction(int b, int k, Deck* target, const control_value& value) {
  bool accepted = false;
  control_value v = value;
  if (v.kind == CV_reset) {
    v.kind = CV_set;
    v.value = 0;
  }
  for (Deck* d : m_decks) {
    if (!d) continue;
    const QVector<int> order = d->effectOrder(b);
    int slotNumber = 0;
    int i = 0;
    if (payloadInt(value.payload, slotNumber) && slotNumber != 0) {
      i = slotNumber - 1;
    } else {
      i = std::max(0, int(order.indexOf(d->selectedEffect())));
    }
    if (i < 0 || i >= order.size()) continue;
    const int e = order[i];
    control_param* p = d->effectParam(e, k, b);
    if (!p) continue;
    const double x = evaluate_control_value(v, p, -1, false);
    // Beyond the three slots no limits of the engine apply: the whole range.
    const int slot = slotOf(i);
    const double lowSteps = slot >= 0 ? m_effectLimits.lower[b][slot].current : 0.0;
    const double highSteps = slot >= 0 ? m_effectLimits.upper[b][slot].current : kStepMax;
    control_value bound;
    bound.kind = CV_set;
    bound.valid = true;
    bound.temporary = true;
    bound.pressed = true;
    const double lo = evaluate_control_value(withNumber(bound, lowSteps), p, -1, false);
    const double hi = evaluate_control_value(withNumber(bound, highSteps), p, -1, false);
    const double limited = std::clamp(x, std::min(lo, hi), std::max(lo, hi));
    if (d->setEffectParam(e, k, static_cast<float>(limited), b)) accepted = true;
  }
  if (accepted) target->sendEffectList(b);
}

void BassControl::macroAmountAction(int b, Deck* target, const control_value& value) {
  if (!m_macroPanelEnabled[b]) return;
  control_param& amount = m_effectLimits.macroAmount[b];
  const double v = evaluateSteps(value, &amount, 0);
  if (v == amount.current) return;
  amount.current = v;
  control_value x = value;
  if (x.kind == CV_reset) {
    x.kind = CV_set;
    x.value = 0;
  }
  const double lw = m_effectLimits.wetnessLower[b].current;
  const double uw = m_effectLimits.wetnessUpper[b].current;
  const double level = lw + (uw - lw) * x.value / kStepMax;
  bool accepted = false;
  for (Deck* d : m_decks) {
    if (!d) continue;
    const QVector<int> order = d->effectOrder(b);
    const int count = std::min({kEffectSlots, d->effectCount(b), int(order.size())});
    for (int i = 0; i < count; ++i) {
      control_param* p = d->effectParam(order[i], 0, b);
      if (!p) continue;
      const double lo = m_effectLimits.lower[b][i].current;
      const double hi = m_effectLimits.upper[b][i].current;
      const double r =
          evaluate_control_value(withNumber(x, lo + (hi - lo) * x.value / kStepMax), p, 0, false);
      if (d->setEffectParam(order[i], 0, static_cast<float>(r), b)) accepted = true;
    }
    d->setEffectBankLevel(b, static_cast<float>(level / kStepMax));
  }
  if (accepted) target->sendEffectList(b);
  emit send_audio_property_changed(AUDIO_MACRO_FX_AMOUNT, b + 1, amount.current);
}

// ---------------------------------------------------------------------------
// Close and refresh

void BassControl::closeAction() {
  for (Deck* deck : m_decks) {
    if (deck) deck->close();
  }
  saveEffectBankSettings();
}

void BassControl::sendMixerValues() {
  const auto send = [this](AUDIOEnum id, int channel, const QVariant& value) {
    emit send_audio_property_changed(id, channel, value);
  };
  if (m_decks[m_activeDeckIndex]) send(AUDIO_ACTIVE_DECK, m_activeDeckIndex + 1, 1);
  send(AUDIO_MASTER_VOLUME, 0, audioProp(m_params[MasterVolume]));
  send(AUDIO_MIC_VOLUME, 0, audioProp(m_params[MicrophoneVolume]));
  send(AUDIO_MIC_ON, 0, !m_inputs.empty() && m_inputs.front() && m_inputs.front()->isMicOn());
  send(AUDIO_CROSSFADER, 0, audioProp(m_params[Crossfader]));
  send(AUDIO_HEADPHONE_VOLUME, 0, audioProp(m_params[HeadphoneVolume]));
  send(AUDIO_HEADPHONE_MIX, 0, audioProp(m_params[HeadphoneMix]));
  send(AUDIO_BASS_FADER, 0, audioProp(m_params[BassFader]));
  send(AUDIO_MEDIUM_FADER, 0, audioProp(m_params[MediumFader]));
  send(AUDIO_HIGH_FADER, 0, audioProp(m_params[HighFader]));
}

void BassControl::refreshUi() {
  const auto send = [this](AUDIOEnum id, int channel, const QVariant& value) {
    emit send_audio_property_changed(id, channel, value);
  };
  sendMixerValues();

  send(AUDIO_PITCH_RANGE, 0,
       settings_manager::instance()->value(Settings_Audio, QStringLiteral("pitch-range")).toInt());

  for (Deck* deck : m_decks) {
    if (!deck) continue;
    const int ch = deck->deckNumber();
    send(AUDIO_PFL_SELECT, ch, deck->isHeadphoneCue());
    if (deck->crossfaderSide() == 1) send(AUDIO_CROSSFADER_SOURCE_LEFT, ch, true);
    if (deck->crossfaderSide() == 2) send(AUDIO_CROSSFADER_SOURCE_RIGHT, ch, true);
  }

  send(AUDIO_SCRATCH_MODE, 0, m_scratchMode);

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
    for (int s = 0; s < kEffectSlots; ++s) {
      send(AUDIO_EFFECT_LIMITS, b + 1,
           QVariant::fromValue(AUDIOEffectLimitInfo{
               b, true, static_cast<int>(m_effectLimits.lower[b][s].current), s + 1}));
      send(AUDIO_EFFECT_LIMITS, b + 1,
           QVariant::fromValue(AUDIOEffectLimitInfo{
               b, false, static_cast<int>(m_effectLimits.upper[b][s].current), s + 1}));
    }
  }

  if (m_outputs.empty()) sendNoOutputError(1);
}

// ---------------------------------------------------------------------------
// Loading and the library's reports

void BassControl::loadAction(int channel, Deck* deck, const control_value& value) {
  const QString path = value.text;
  const QFileInfo file(path);
  if (path.isEmpty() || !file.isFile()) return;
  static const QStringList kRefused = {"mpg", "mp4", "m4v", "asf", "wmv", "mov", "cda"};
  if (kRefused.contains(file.suffix().toLower())) {
    sendUserError(DJERROR_FILE, channel, 8, tr("Unsupported file format."), 95, channel);
    return;
  }
  LibraryLink* library = libraryLink();
  const int number = deck->deckNumber();
  const AUDIOTrackInfo info = library->getAudioMediaInfo(path, false, -1, 0);
  // The analysis of the deck's previous track is of no use any more.
  library->cancelAnalysis(number, true);
  if (!info.analysed) (void)library->getAudioMediaInfo(path, true, number, 3);
  const QMap<int, AudioCue> cues = library->getTrackCues(path);
  if (!deck->OpenStream(path, info)) return;
  for (const AudioCue& cue : cues) {
    deck->setCue(cue.index, cue.time);
    deck->setCueName(cue.index, cue.name);
  }
  if (info.analysed && app_settings::published()->general_options.autoCueFirstBeat) {
    if (info.beatTimes.isEmpty()) return;
    if (!deck->isCueSet(1)) deck->setCue(1, info.beatTimes.first());
    if (!deck->isPlaying()) deck->goToCue(1);
  }
  Deck* active = m_decks[m_activeDeckIndex];
  if (deck != active && (!active || !active->isLoaded())) {
    setActiveDeckIndex(number - 1);
    emit send_audio_property_changed(AUDIO_ACTIVE_DECK, number, number);
  }
  updateHeadphoneLevels();
}

void BassControl::databaseAction(int channel, Deck* deck, const control_value& value) {
  const QVariant& payload = value.payload;
  if (payload.metaType() == QMetaType::fromType<int>() && payload.toInt() == 0) return;
  const QString& path = value.text;
  // 68 carries analysis reports only; anything else is at most a change of
  // the file's record.
  const bool isReport = payload.metaType() == QMetaType::fromType<AudioAnalyzeData>();
  if (!isReport && path.isEmpty()) return;
  const AudioAnalyzeData report = isReport ? payload.value<AudioAnalyzeData>() : AudioAnalyzeData{};
  if (!path.isEmpty() && report.path.isEmpty()) {
    refreshDecksHolding(path, libraryLink()->getAudioMediaInfo(path, false, -1, 0), false);
    return;
  }
  emit send_audio_property_changed(AUDIO_ANALYSIS_PROGRESS, channel, payload);
  if (report.status != 2) return;
  const AUDIOTrackInfo info = libraryLink()->getAudioMediaInfo(path, false, -1, 0);
  if (value.temporary || (deck && deck->isLoaded() && deck->trackPath() == path)) {
    emit send_audio_property_changed(AUDIO_KEY_RESULTS, channel,
                                     QVariant::fromValue(info.keyResults));
    refreshDecksHolding(path, info, true);
  }
}

void BassControl::refreshDecksHolding(const QString& path, const AUDIOTrackInfo& info,
                                      bool autoCue) {
  if (path.isEmpty()) return;
  const bool cueFirstBeat = autoCue &&
                            app_settings::published()->general_options.autoCueFirstBeat &&
                            !info.beatTimes.isEmpty();
  for (Deck* d : m_decks) {
    if (!d || !d->isLoaded() || d->trackPath() != path) continue;
    // The deck takes the record only when it differs from its own.
    d->databaseTagChanged(info);
    if (!cueFirstBeat) continue;
    if (!d->isCueSet(1)) d->setCue(1, info.beatTimes.first());
    if (!d->isPlaying()) d->goToCue(1);
  }
}

void BassControl::sendUserError(DJErrorEnum error, int channel, int code, const QString& message,
                                int priority, int deck) {
  emit send_error(error, channel, QVariant::fromValue(UIDJError{code, message, priority, deck}));
}

}  // namespace dj::audio
