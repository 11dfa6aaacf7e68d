// A button's state from the engine and the window: which state values light
// or clear it, by the tables of the values each action listens to.
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "audio/records/enginerecords.h"
#include "skin/controls/buttonview.h"
#include "skin/controls/textzoneview.h"

namespace dj::view {

namespace {

// What a state value does to a lit button.
enum Effect {
  Check,
  Uncheck,
  CheckedIsValue,       // checked = v as a bool
  CheckedIsNotValue,    // checked = not v
  CheckedIsOne,         // checked = (v as an integer = 1)
  CheckedIsZero,        // checked = (v as an integer = 0)
  DeckPlaying,          // the deck's playing flag = true
  DeckStopped,          // the deck's playing flag = false
  CheckOnCueIndex,      // check when the state number is the cue's index
  UncheckOnNumber,      // uncheck when the state number is v as an integer
  CheckedIsRecording,   // AudioRecord.recording = 1
  CheckedIsStep,        // step flag (state number - 1)
  CheckedByBend,        // by the sign of v and the state value's kind
  CheckedIsBankActive,  // activation flag of bank (state number)
  CheckedIsFaderStep,   // state number = the AudioProp's steps
  LampOn,               // light for 100 ms after the last signal
};

// A row fires when the property number and the button's state action both match. apply_table_b and
// apply_table_d each handle only some effects and ignore the rest, so a row with a new effect also
// needs a case in the function that reads its table.
struct Row {
  int property;
  std::initializer_list<UIActionEnum> actions;
  Effect effect;
};

// State values of the button's channel (or any channel for "close" and
// "sync"), checkable buttons only.
const Row kTableB[] = {
    {6, {UI_goto_cue, UI_hot_cue}, CheckOnCueIndex},
    {7, {UI_goto_cue, UI_hot_cue}, UncheckOnNumber},
    {9, {UI_cue_stop}, CheckedIsValue},
    {10, {UI_close, UI_reset_first_beat_notPlaying}, DeckStopped},
    {10,
     {UI_play, UI_play_n_loop, UI_pause, UI_stop, UI_sync, UI_play_pause, UI_cue_stop,
      UI_smart_cue},
     Uncheck},
    {10, {UI_hot_cue}, UncheckOnNumber},
    {54, {UI_close, UI_reset_first_beat_notPlaying}, DeckStopped},
    {54,
     {UI_play, UI_play_n_loop, UI_pause, UI_stop, UI_sync, UI_play_pause, UI_cue_stop,
      UI_smart_cue},
     Uncheck},
    {54, {UI_hot_cue}, UncheckOnNumber},
    {11, {UI_close, UI_reset_first_beat_notPlaying}, DeckPlaying},
    {11, {UI_play, UI_play_n_loop, UI_play_pause}, Check},
    {11, {UI_pause, UI_stop}, Uncheck},
    {12, {UI_close, UI_reset_first_beat_notPlaying}, DeckStopped},
    {12, {UI_play, UI_play_n_loop, UI_stop, UI_play_pause}, Uncheck},
    {12, {UI_pause}, Check},
    {13, {UI_close, UI_reset_first_beat_notPlaying}, DeckStopped},
    {13, {UI_play, UI_play_n_loop, UI_pause, UI_play_pause}, Uncheck},
    {13, {UI_stop}, Check},
    {21, {UI_select}, Check},
    {24, {UI_toggle_keylock}, CheckedIsValue},
    {29, {UI_pitch_reset}, Check},
    {30, {UI_pitch_reset}, Uncheck},
    {35, {UI_kill_bass}, CheckedIsOne},
    {36, {UI_kill_medium}, CheckedIsOne},
    {37, {UI_kill_high}, CheckedIsOne},
    {49, {UI_record}, CheckedIsRecording},
    {52, {UI_reverse}, CheckedIsOne},
    {63, {UI_arranger_start, UI_arranger_start_stop}, CheckedIsValue},
    {63, {UI_arranger_stop}, CheckedIsNotValue},
    {65, {UI_arranger_toggle_beat}, CheckedIsStep},
    {69, {UI_pfl_select}, CheckedIsValue},
    {70, {UI_crossfader_toggle_source_left}, CheckedIsValue},
    {71, {UI_crossfader_toggle_source_right}, CheckedIsValue},
    {90, {UI_toggle_easy_loop_mode}, CheckedIsValue},
    {93, {UI_sync}, CheckedIsValue},
    {94, {UI_pitch_bend}, CheckedByBend},
    {95, {UI_smart_cue}, CheckedIsValue},
    {99, {UI_toggle_effect_bank}, CheckedIsBankActive},
    {106, {UI_enable_macro_fx_panel, UI_toggle_macro_fx_panel}, CheckedIsValue},
    {106, {UI_disable_macro_fx_panel}, CheckedIsNotValue},
    {109, {UI_toggle_pass_filter}, CheckedIsValue},
    {113, {UI_toggle_key}, CheckedIsValue},
    {118, {UI_BPM_tap_listen_toggle}, CheckedIsValue},
};

// State values of any channel, checkable or not.
const Row kTableD[] = {
    {18, {UI_bassfader}, CheckedIsFaderStep}, {19, {UI_mediumfader}, CheckedIsFaderStep},
    {20, {UI_highfader}, CheckedIsFaderStep}, {58, {UI_mic_start, UI_mic_start_stop}, CheckedIsOne},
    {58, {UI_mic_stop}, CheckedIsZero},       {89, {UI_midi_signal}, LampOn},
};

bool matches(const Row& row, int property, UIActionEnum action) {
  if (row.property != property) return false;
  return std::find(row.actions.begin(), row.actions.end(), action) != row.actions.end();
}

// The type must match exactly, with no QVariant conversion. A mismatch returns a default T and
// sets ok to false, which lets callers tell a wrong payload from a record that is really empty.
template <class T>
T record(const QVariant& value, bool* ok = nullptr) {
  const bool same = value.metaType() == QMetaType::fromType<T>();
  if (ok) *ok = same;
  return same ? value.value<T>() : T();
}

}  // namespace

// --- State ------------------------------------------------------------------------

void button_view::received_audio_property_changed(AUDIOEnum property, int channel, QVariant value) {
  const int id = property;
  // Channels are compared by their ten-thousands, so 10003 and 10007 belong together. The value is
  // scaled by 16 and truncated: 0.5 gives 8, which highlights the button whose state number is 8.
  // The repaint runs only when the flag flips, since this property may arrive often.
  if (id == 64 && m_state.action == UI_arranger_toggle_beat &&
      m_state.channel / 10000 == channel / 10000) {
    const bool highlight = m_state.value.value == std::trunc(value.toDouble() * 16.0);
    if (highlight != m_highlight) {
      m_highlight = highlight;
      repaint();
    }
  }
  if (isCheckable()) {
    // Close and sync buttons listen to every channel. A close button needs this to keep a playing
    // flag for both decks, whatever its own channel is.
    if (channel == m_state.channel || m_state.action == UI_close || m_state.action == UI_sync) {
      apply_table_b(id, channel, value);
    } else if (id == 21 && m_state.action == UI_select) {
      setChecked(false);
    }
  }
  // The sampler list passes with a foreign channel because its channel is the button's divided by
  // 1000, so a plain comparison would drop it. The real match is made inside apply_table_c.
  if (channel == m_state.channel || id == AUDIO_SAMPLER_LIST) apply_table_c(id, channel, value);
  apply_table_d(id, value);
  // The caption is given the button's own channel, not the signal's, so a sampler list reaches it
  // under the channel the button is bound to.
  if (m_caption && (channel == m_state.channel || id == AUDIO_SAMPLER_LIST))
    m_caption->received_audio_property_changed(property, m_state.channel, value);
}

void button_view::apply_table_b(int property, int channel, const QVariant& v) {
  const Row* row = nullptr;
  // The first matching row wins and the search stops, so a second row with the same property and
  // action would have no effect.
  for (const Row& r : kTableB) {
    if (matches(r, property, m_state.action)) {
      row = &r;
      break;
    }
  }
  if (!row) return;
  const double number = m_state.value.value;
  // m_deckPlaying has two entries, for channels 1 and 2. Signals from other channels do reach this
  // point, and this test keeps them from indexing outside the array.
  const bool deck = channel == 1 || channel == 2;
  switch (row->effect) {
    case Check:
      setChecked(true);
      break;
    case Uncheck:
      setChecked(false);
      break;
    case CheckedIsValue:
      setChecked(v.toBool());
      break;
    case CheckedIsNotValue:
      setChecked(!v.toBool());
      break;
    case CheckedIsOne:
      setChecked(v.toInt() == 1);
      break;
    case CheckedIsZero:
      setChecked(v.toInt() == 0);
      break;
    case DeckPlaying:
      if (deck) m_deckPlaying[channel - 1] = true;
      break;
    case DeckStopped:
      if (deck) m_deckPlaying[channel - 1] = false;
      break;
    case CheckOnCueIndex: {
      bool ok = false;
      const AudioCue cue = record<AudioCue>(v, &ok);
      // A matching cue only lights the button; a different index leaves it as it was. Clearing is
      // left to the UncheckOnNumber rows.
      if (ok && number == cue.index) setChecked(true);
      break;
    }
    case UncheckOnNumber:
      if (number == v.toInt()) setChecked(false);
      break;
    case CheckedIsRecording: {
      bool ok = false;
      const AudioRecord rec = record<AudioRecord>(v, &ok);
      if (ok) setChecked(rec.recording == 1);
      break;
    }
    case CheckedIsStep: {
      bool ok = false;
      const AUDIOArrangerSampleConfig steps = record<AUDIOArrangerSampleConfig>(v, &ok);
      // State numbers count steps from 1, so number 5 reads steps[4]. A number outside the pattern
      // leaves the button unchanged.
      const int step = int(number) - 1;
      if (ok && step >= 0 && step < AUDIOArrangerSampleConfig::kSteps)
        setChecked(steps.steps[step]);
      break;
    }
    case CheckedByBend: {
      const double bend = v.toDouble();
      // Zero clears the button whatever its kind. Otherwise a bend of 2 lights an increment button
      // and clears a decrement one, and -2 does the reverse; other kinds keep their state.
      if (bend == 0.0) {
        setChecked(false);
      } else if (m_state.value.kind == CV_increment) {
        setChecked(bend > 0.0);
      } else if (m_state.value.kind == CV_decrement) {
        setChecked(bend < 0.0);
      }
      break;
    }
    case CheckedIsBankActive: {
      bool ok = false;
      const AUDIOEffectBankActivationStatus status =
          record<AUDIOEffectBankActivationStatus>(v, &ok);
      if (ok && number >= 1 && number <= 2) setChecked(status.active[int(number) - 1]);
      break;
    }
    default:
      break;
  }
}

void button_view::apply_table_c(int property, int channel, const QVariant& v) {
  const UIActionEnum action = m_state.action;
  const bool bpmButton = action == UI_resetBPM || action == UI_double_bpm ||
                         action == UI_divide_bpm || action == UI_modify_bpm;
  const double number = m_state.value.value;
  switch (property) {
    case AUDIO_FILE_LOADED:
    case AUDIO_UNLOADED:
      // Both loading and unloading drop the old record, so a BPM button doesn't keep the previous
      // track's data until new media info arrives.
      if (bpmButton) m_media = AudioMediaInfo();
      break;
    case AUDIO_MEDIA_INFO:
      if (bpmButton) m_media = record<AudioMediaInfo>(v);
      break;
    case AUDIO_ANALYSIS_PROGRESS: {
      bool ok = false;
      const AudioAnalyzeData data = record<AudioAnalyzeData>(v, &ok);
      // Only the bpm is taken from the analysis; the rest of the stored media info stays.
      if (bpmButton && ok && data.status == 2) m_media.bpm = data.bpm;
      break;
    }
    case AUDIO_EFFECT_LIST: {
      if (action != UI_toggle_effect && action != UI_effect_select) break;
      bool ok = false;
      const AUDIOEffects list = record<AUDIOEffects>(v, &ok);
      if (!ok) break;
      // The list is stored before the checkable test, so buttons that can't be checked also hold
      // the current effects. An empty list is stored too, but leaves the lit state alone.
      m_effects = list;
      if (m_effects.effects.isEmpty() || !isCheckable()) break;
      // The index comes from the engine's record, so an entry outside the list counts as off.
      auto onAt = [&](int entry) {
        return entry >= 0 && entry < m_effects.effects.size() && m_effects.effects[entry].active;
      };
      // State number 0 follows the selected effect. A whole number from 1 up goes through the
      // order list: 2 reads order[1], and if that holds 5, effects[5] decides. Negative or
      // fractional numbers switch the button off.
      if (number == 0) {
        setChecked(onAt(m_effects.selected));
      } else if (number >= 1 && number == std::floor(number)) {
        const int slot = int(number) - 1;
        setChecked(slot < m_effects.order.size() && onAt(m_effects.order[slot]));
      } else {
        setChecked(false);
      }
      break;
    }
    case AUDIO_SAMPLER_LIST: {
      // The button's channel packs two numbers: 2003 listens to sampler channel 2 and means pad 3.
      if (m_state.channel / 1000 != channel) break;
      bool ok = false;
      const AUDIOSamples samples = record<AUDIOSamples>(v, &ok);
      if (!ok) break;
      m_samples = samples;
      const int pad = m_state.channel % 1000;
      if (pad < 1 || pad > m_samples.entries.size()) break;
      // Play and record buttons find their entry by the state number, while loop buttons use the
      // pad from the channel. Both count from 1, and the pad must be in range for any of the three
      // to change.
      const int entry = int(number) - 1;
      const bool entryOk = entry >= 0 && entry < m_samples.entries.size();
      if (action == UI_sample_play && isCheckable() && entryOk) {
        setChecked(m_samples.entries[entry].playing);
      } else if (action == UI_sample_record && entryOk) {
        setChecked(m_samples.entries[entry].recording);
      } else if (action == UI_sample_loop) {
        setChecked(m_samples.entries[pad - 1].loop);
      }
      break;
    }
    case AUDIO_LOOP: {
      bool ok = false;
      const AUDIOLoop loop = record<AUDIOLoop>(v, &ok);
      if (!ok) break;
      if (action == UI_loop && isCheckable()) {
        // With a loop running, state number 0 lights for any length. Other numbers need the length
        // within 0.002 beats: for 0.5, a reported 0.501 lights the button and 0.503 does not.
        if (loop.lengthSeconds > 0)
          setChecked(std::abs(number - loop.lengthBeats) < double(0.002f) || number == 0);
        else
          setChecked(false);
      } else if (action == UI_loop_out) {
        setChecked(loop.lengthSeconds > 0);
      } else if (action == UI_loop_in) {
        // Lit while a start point is set but the loop has no length yet; a negative start keeps it
        // off.
        setChecked(loop.lengthSeconds == 0 && loop.startSeconds >= 0);
      }
      break;
    }
    default:
      break;
  }
}

// This runs for signals from any channel and without a checkable test. Qt ignores setChecked on a
// button that is not checkable, so such a button stays unlit. Only the first matching row is
// applied.
void button_view::apply_table_d(int property, const QVariant& v) {
  for (const Row& row : kTableD) {
    if (!matches(row, property, m_state.action)) continue;
    switch (row.effect) {
      case CheckedIsOne:
        setChecked(v.toInt() == 1);
        break;
      case CheckedIsZero:
        setChecked(v.toInt() == 0);
        break;
      case CheckedIsFaderStep: {
        bool ok = false;
        const AudioProp prop = record<AudioProp>(v, &ok);
        if (ok) setChecked(m_state.value.value == prop.steps);
        break;
      }
      case LampOn:
        // Stopping before starting begins the interval again, so a run of signals keeps the lamp
        // lit until the last one has timed out.
        m_lampTimer.stop();
        setChecked(true);
        m_lampTimer.start();
        break;
      default:
        break;
    }
    return;
  }
}

void button_view::received_private_ui_action(UIActionEnum action, int channel,
                                             control_value value) {
  // Channel 0 addresses zoom buttons of every channel.
  if (action == UI_zoom && (channel == m_state.channel || channel == 0)) {
    const float f = float(value.value) / 32766.0f;
    // A value that is not finite is dropped here, because once stored in m_zoom it would spoil
    // later increments and decrements.
    if (std::isfinite(f)) {
      float zoom = float(m_zoom);
      if (value.kind == CV_set) {
        // The lower half of the range stays at 1, and the upper half rises linearly to 10: f of
        // 0.75 gives 1 + 18 * 0.25 = 5.5.
        zoom = f < 0.5f ? 1.0f : 1.0f + 9.0f * 2.0f * (f - 0.5f);
      } else if (value.kind == CV_decrement) {
        // Relative steps have their own limits, 0.8 at the bottom and 3 at the top, apart from the
        // 1 to 10 range of a set value.
        zoom = std::max(zoom - f, 0.8f);
      } else if (value.kind == CV_increment) {
        zoom = std::min(zoom + f, 3.0f);
      }
      m_zoom = zoom;
    }
  }
  // The raw value is compared, not the scaled zoom, and the channel is not looked at, so a zoom
  // button lights only when the action carries exactly its own state number.
  if (isCheckable() && action == UI_zoom && m_state.action == UI_zoom)
    setChecked(value.value == m_state.value.value);
  if (isCheckable() && action == UI_maximize && m_state.action == UI_maximize)
    setChecked(value.value != 0);
}

}  // namespace dj::view
