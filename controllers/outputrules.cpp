/*
 * Decides which lights an engine state value switches. Three tables pair states and actions with
 * small rule functions, and the accessors at the end hand them out as spans. A rule first checks
 * that the payload has the type it expects, then compares it with the binding's own value and
 * answers on, off or no change. A payload of the wrong type, or a number out of range, gives no
 * change, so a light is never switched on a value the rule can't read.
 */
#include "controllers/outputrules.h"

#include <QStringList>

#include "app/uiactions.h"
#include "audio/records/audioenums.h"
#include "audio/records/deckrecords.h"
#include "audio/records/enginerecords.h"

namespace dj::midi {

namespace {

using Result = std::optional<bool>;
// Not the same as false, which actively switches the light off.
constexpr Result kNoChange = std::nullopt;

// The payload as a number or a flag; nothing for a payload of another kind.
std::optional<qint64> asInt(const QVariant& v) {
  // Text is refused even where QVariant could convert it, so a string "1" counts as no number.
  switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Double:
    case QMetaType::Float:
      return v.toLongLong();
    default:
      return std::nullopt;
  }
}
std::optional<double> asDouble(const QVariant& v) {
  // asInt() serves only as the type check; the value is read again as a double, so 0.4 keeps its
  // fraction.
  if (!asInt(v)) return std::nullopt;
  return v.toDouble();
}
std::optional<bool> asBool(const QVariant& v) {
  const std::optional<qint64> i = asInt(v);
  if (!i) return std::nullopt;
  return v.typeId() == QMetaType::Bool ? v.toBool() : *i != 0;
}
template <typename T>
const T* as(const QVariant& v) {
  // Demands the exact type, with no conversion. The pointer leads into the variant and is valid
  // only as long as v is neither changed nor destroyed.
  return v.userType() == qMetaTypeId<T>() ? static_cast<const T*>(v.constData()) : nullptr;
}

// Depending on the rule, this is a cue index, a step, a pad, a position in the effect order, a
// beat or a loop length.
int number(const MidiBinding& b) { return static_cast<int>(b.value.value); }

Result on(MidiBinding&, int, const QVariant&) { return true; }
Result off(MidiBinding&, int, const QVariant&) { return false; }
Result follows(MidiBinding&, int, const QVariant& v) { return asBool(v); }
Result followsNot(MidiBinding&, int, const QVariant& v) {
  const std::optional<bool> b = asBool(v);
  // Negates the flag inside and not the optional itself; an unreadable payload must stay "no
  // change" instead of turning the light on.
  return b ? Result(!*b) : kNoChange;
}
// Stricter than follows(): a payload of 2 switches the light off here, while follows() would
// switch it on.
Result intIsOne(MidiBinding&, int, const QVariant& v) {
  const auto i = asInt(v);
  return i ? Result(*i == 1) : kNoChange;
}
Result intIsZero(MidiBinding&, int, const QVariant& v) {
  const auto i = asInt(v);
  return i ? Result(*i == 0) : kNoChange;
}
Result intIsThree(MidiBinding&, int, const QVariant& v) {
  const auto i = asInt(v);
  return i ? Result(*i == 3) : kNoChange;
}
Result cueSet(MidiBinding& b, int, const QVariant& v) {
  const AudioCue* cue = as<AudioCue>(v);
  // Only the binding with the matching index reacts. Other cues keep their lights, and switching
  // off is left to cueGone().
  return cue && cue->index == number(b) ? Result(true) : kNoChange;
}
Result cueGone(MidiBinding& b, int, const QVariant& v) {
  const auto i = asInt(v);
  return i && *i == number(b) ? Result(false) : kNoChange;
}
Result recording(MidiBinding&, int, const QVariant& v) {
  const AudioRecord* r = as<AudioRecord>(v);
  return r ? Result(r->recording == 1) : kNoChange;
}
Result headphoneMix(MidiBinding& b, int, const QVariant& v) {
  const AudioProp* p = as<AudioProp>(v);
  if (!p) return kNoChange;
  // The control's name picks which end of the range lights it. At a value between the two, such as
  // 16000, both go off; controls with other names keep their state.
  if (b.control.name == QLatin1String("HP_Mix")) return p->value == 32766;
  if (b.control.name == QLatin1String("HP_Cue")) return p->value == 0;
  return kNoChange;
}
Result sequencerStep(MidiBinding& b, int, const QVariant& v) {
  const AUDIOArrangerSampleConfig* row = as<AUDIOArrangerSampleConfig>(v);
  const int step = number(b);
  // Steps count from 1, so step 5 reads steps[4]; the range test keeps the index inside the array.
  if (!row || step < 1 || step > AUDIOArrangerSampleConfig::kSteps) return kNoChange;
  return row->steps[size_t(step - 1)];
}
Result browserView(MidiBinding& b, int, const QVariant& v) {
  const auto i = asInt(v);
  if (!i) return kNoChange;
  // For a binding value of 1, payloads 1 and 4 switch on, 3 switches off, and 2 changes nothing.
  if (*i == number(b) || *i == number(b) + 3) return true;
  if (*i == number(b) + 2) return false;
  return kNoChange;
}
Result beat(MidiBinding& b, int, const QVariant& v) {
  const auto i = asInt(v);
  // The two low bits give the beat within a group of four, 0 to 3: beat number 6 lights the
  // binding with value 2 and darkens the others.
  return i ? Result((*i & 3) == number(b)) : kNoChange;
}
Result pitchBend(MidiBinding& b, int, const QVariant& v) {
  const auto d = asDouble(v);
  if (!d) return kNoChange;
  // Zero switches off for any kind. An increment binding is on at 0.5 and off at -0.5; a decrement
  // binding is on at -0.5 and keeps its state at 0.5.
  if (*d == 0) return false;
  if (b.value.kind == CV_increment) return *d > 0;
  if (b.value.kind == CV_decrement && *d < 0) return true;
  return kNoChange;
}
Result panelShown(MidiBinding& b, int, const QVariant& v) {
  const Panel_info* panels = as<Panel_info>(v);
  if (!panels) return kNoChange;
  // Only the part before the first '^' names panels: "a;b^x" needs both a and b visible. An empty
  // list counts as shown.
  const QString names = b.value.text.section(QLatin1Char('^'), 0, 0);
  for (const QString& name : names.split(QLatin1Char(';'), Qt::SkipEmptyParts))
    if (!panels->visible_panels.contains(name)) return false;
  return true;
}

// Effects: the selected one (value 0) or the one at a position of the
// bank's order (value k from 1).
Result effectActive(MidiBinding& b, int, const QVariant& v) {
  const AUDIOEffects* bank = as<AUDIOEffects>(v);
  if (!bank) return kNoChange;
  int index = bank->selected;
  if (number(b) >= 1) {
    if (number(b) > bank->order.size()) return kNoChange;
    // The order list holds indexes into effects: with order 2, 0, 1, a binding value of 1 reads
    // effects[2]. The result is checked again below, since neither an order entry nor the
    // selection is assumed to be in range.
    index = bank->order.at(number(b) - 1);
  }
  if (index < 0 || index >= bank->effects.size()) return kNoChange;
  return bank->effects.at(index).active;
}

// A sampler pad's flag: pad k, or with 0 the selected pad of deck 1 or 2.
template <bool AUDIOSampleInfo::*Flag>
Result padFlag(MidiBinding& b, int channel, const QVariant& v) {
  const AUDIOSamples* pads = as<AUDIOSamples>(v);
  if (!pads) return kNoChange;
  // Channels from 1000 up carry the deck in the thousands, so 2003 belongs to deck 2. The check is
  // needed here because unitRowsApply() lets sampler actions through for every channel.
  const int deck = b.channel >= 1000 ? b.channel / 1000 : b.channel;
  if (channel != deck) return kNoChange;
  int pad = number(b);
  if (pad == 0 && (b.channel == 1 || b.channel == 2)) pad = pads->selected;
  if (pad < 1 || pad > pads->entries.size()) return kNoChange;
  // Pads are found by their own number, not by their place in the list.
  for (const AUDIOSampleInfo& info : pads->entries)
    if (info.pad == pad) return info.*Flag;
  return kNoChange;
}

Result loopOn(MidiBinding& b, int, const QVariant& v) {
  const AUDIOLoop* loop = as<AUDIOLoop>(v);
  if (!loop) return kNoChange;
  // Value 0 lights for any running loop, value 4 only for one of four beats.
  return loop->lengthSeconds > 0 && (number(b) == 0 || number(b) == loop->lengthBeats);
}
Result loopInOn(MidiBinding&, int, const QVariant& v) {
  const AUDIOLoop* loop = as<AUDIOLoop>(v);
  if (!loop) return kNoChange;
  // On while a loop has a start but no length yet; once it gets a length, loopRunning() answers
  // true instead.
  return loop->lengthSeconds == 0 && loop->startSeconds >= 0;
}
Result loopRunning(MidiBinding&, int, const QVariant& v) {
  const AUDIOLoop* loop = as<AUDIOLoop>(v);
  if (!loop) return kNoChange;
  return loop->lengthSeconds > 0;
}
// No light: the binding's copy follows the loop (8 per beat).
Result loopLength(MidiBinding& b, int, const QVariant& v) {
  const AUDIOLoop* loop = as<AUDIOLoop>(v);
  // A loop of 4 beats stores 32; one without a beat length stores 1.
  if (loop) b.value.value = loop->lengthBeats > 0 ? loop->lengthBeats * 8 : 1;
  return kNoChange;
}
Result bankActive(MidiBinding& b, int, const QVariant& v) {
  const AUDIOEffectBankActivationStatus* status = as<AUDIOEffectBankActivationStatus>(v);
  // Only banks 1 and 2 exist here, read from slots 0 and 1.
  if (!status || (number(b) != 1 && number(b) != 2)) return kNoChange;
  return status->active[size_t(number(b) - 1)];
}
Result faderAt(MidiBinding& b, int, const QVariant& v) {
  const AudioProp* p = as<AudioProp>(v);
  // Lit only at exactly the bound value; any other fader position switches it off.
  return p ? Result(p->value == b.value.value) : kNoChange;
}

// Rows with on or off ignore the payload, as the state itself is the message. The select row only
// switches on; the caller darkens the other deck's light. The two arranger rows list no actions
// and so reach every binding of the deck. States 81 to 88 map in order to eight consecutive
// condition actions, 83 to UI_condition_one + 2 for example.
const std::vector<OutputRow> kDeckRows = {
    {{AUDIO_CUE_SET}, {UI_hot_cue}, cueSet},
    {{AUDIO_CUE_REMOVED}, {UI_hot_cue}, cueGone},
    {{AUDIO_CUEING}, {UI_cue_stop}, follows},
    {{AUDIO_FILE_LOADED, AUDIO_UNLOADED},
     {UI_play, UI_play_n_loop, UI_pause, UI_stop, UI_sync, UI_play_pause, UI_cue_stop,
      UI_smart_cue},
     off},
    {{AUDIO_FILE_LOADED, AUDIO_UNLOADED}, {UI_hot_cue}, cueGone},
    {{AUDIO_PLAYING}, {UI_play, UI_play_n_loop, UI_play_pause}, on},
    {{AUDIO_PLAYING}, {UI_pause, UI_stop}, off},
    {{AUDIO_PAUSED}, {UI_pause}, on},
    {{AUDIO_PAUSED}, {UI_play, UI_play_n_loop, UI_stop, UI_play_pause}, off},
    {{AUDIO_STOPPED_AT_START}, {UI_stop}, on},
    {{AUDIO_STOPPED_AT_START}, {UI_play, UI_play_n_loop, UI_pause, UI_play_pause}, off},
    {{AUDIO_ACTIVE_DECK}, {UI_select}, on},
    {{AUDIO_KEY_LOCK}, {UI_toggle_keylock}, follows},
    {{AUDIO_PITCH_RESET_RUNNING}, {UI_pitch_reset}, on},
    {{AUDIO_PITCH_RESET_ENDED}, {UI_pitch_reset}, off},
    {{AUDIO_KILL_BASS}, {UI_kill_bass}, intIsOne},
    {{AUDIO_KILL_MID}, {UI_kill_medium}, intIsOne},
    {{AUDIO_KILL_TREBLE}, {UI_kill_high}, intIsOne},
    {{AUDIO_REVERSE}, {UI_reverse}, intIsOne},
    {{AUDIO_SCRATCH_MODE}, {UI_scratch_mode}, intIsOne},
    {{AUDIO_RECORDER_STATE}, {UI_record}, recording},
    {{AUDIO_HEADPHONE_MIX}, {UI_headphone_mix}, headphoneMix},
    {{AUDIO_ARRANGER_RUNNING}, {}, follows},
    {{AUDIO_ARRANGER_PATTERN}, {}, sequencerStep},
    {{AUDIO_PFL_SELECT}, {UI_pfl_select}, follows},
    {{AUDIO_BROWSER_FOLDER_FILES}, {UI_browser_folder_files}, browserView},
    {{AUDIO_BEAT_NUMBER}, {UI_track_beat}, beat},
    {{81}, {UI_condition_one}, follows},
    {{82}, {UI_condition_one + 1}, follows},
    {{83}, {UI_condition_one + 2}, follows},
    {{84}, {UI_condition_one + 3}, follows},
    {{85}, {UI_condition_one + 4}, follows},
    {{86}, {UI_condition_one + 5}, follows},
    {{87}, {UI_condition_one + 6}, follows},
    {{88}, {UI_condition_eight}, follows},
    {{AUDIO_PITCH_BEND}, {UI_pitch_bend}, pitchBend},
    {{AUDIO_SMART_CUEING}, {UI_smart_cue}, follows},
    {{AUDIO_PANEL_REQUEST}, {UI_show_panel}, panelShown},
    {{AUDIO_MACRO_PANEL_ENABLED}, {UI_enable_macro_fx_panel, UI_toggle_macro_fx_panel}, follows},
    {{AUDIO_MACRO_PANEL_ENABLED}, {UI_disable_macro_fx_panel}, followsNot},
    {{AUDIO_FILTER_ON}, {UI_toggle_pass_filter}, follows},
    {{AUDIO_PANEL_MODE}, {UI_panel_select_menu}, intIsThree},
    {{AUDIO_KEY_TOGGLE}, {UI_toggle_key}, follows},
};

// UI_sample_loop appears twice, but under different states with different payload types, so one
// value never triggers both rules.
const std::vector<OutputRow> kUnitRows = {
    {{AUDIO_EFFECT_LIST}, {UI_toggle_effect, UI_effect_select}, effectActive},
    {{AUDIO_SAMPLER_LIST}, {UI_sample_play, UI_sample_play_now}, padFlag<&AUDIOSampleInfo::playing>},
    {{AUDIO_SAMPLER_LIST}, {UI_sample_loop}, padFlag<&AUDIOSampleInfo::loop>},
    {{AUDIO_SAMPLER_LIST}, {UI_sample_record}, padFlag<&AUDIOSampleInfo::recording>},
    {{AUDIO_LOOP}, {UI_loop}, loopOn},
    {{AUDIO_LOOP}, {UI_loop_in}, loopInOn},
    {{AUDIO_LOOP}, {UI_loop_out, UI_loop_toggle}, loopRunning},
    {{AUDIO_LOOP}, {UI_loop_length}, loopLength},
    {{AUDIO_DECK_SYNCED}, {UI_sync}, follows},
    {{AUDIO_EFFECT_BANK_STATUS}, {UI_sample_loop}, bankActive},
};

// A microphone payload of 1 lights start and darkens stop, 0 does the reverse, and any other
// number darkens both.
const std::vector<OutputRow> kMixerRows = {
    {{AUDIO_BASS_FADER}, {UI_bassfader}, faderAt},
    {{AUDIO_MEDIUM_FADER}, {UI_mediumfader}, faderAt},
    {{AUDIO_HIGH_FADER}, {UI_highfader}, faderAt},
    {{AUDIO_MIC_ON}, {UI_mic_start, UI_mic_start_stop}, intIsOne},
    {{AUDIO_MIC_ON}, {UI_mic_stop}, intIsZero},
};

}  // namespace

// The spans point into the constant tables above and stay valid until program exit. They must not
// be requested while other static objects are still being initialised, as the tables may not be
// built yet.
std::span<const OutputRow> deckStateRows() { return kDeckRows; }
std::span<const OutputRow> unitStateRows() { return kUnitRows; }
std::span<const OutputRow> mixerStateRows() { return kMixerRows; }

bool unitRowsApply(const MidiBinding& binding, int channel) {
  switch (binding.action) {
    case UI_sample_play:
    case UI_sample_play_now:
    case UI_sample_loop:
    case UI_sample_record:
    case UI_sample_select:
      // Sampler bindings may carry a coded channel that never equals a plain deck number, so the
      // comparison is left to padFlag().
      return true;
    default:
      return binding.channel == channel;
  }
}

}  // namespace dj::midi
