// A slider's engine values: which state values move it, by the table of the
// values each action listens to, and the value the engine echoes.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "app/appsettings.h"
#include "audio/records/deckrecords.h"
#include "audio/records/enginerecords.h"
#include "skin/controls/sliderview.h"

namespace dj::view {

namespace {

// What an engine value does to a slider bound to the row's action.
enum RowKind {
  Position,       // the AudioProp's position
  PitchPosition,  // the same, also kept as the pitch base
  PitchRange,     // the range index the bend is drawn with
  Percent,        // a percentage of the scale
  LoopStep,       // the position moved by the AudioProp's steps, wrapping
  PitchBend,      // the bend drawn around the pitch base
  BankLevel,      // the deck's word of the bank levels
  Integer,        // the payload itself
  EffectLimits,   // one thumb of a double slider
  WetnessLimits,  // one thumb of a wetness slider
  EffectParam,    // a knob of the effect in a slot
  PadVolume,      // a sampler pad's volume
};

struct Row {
  int property;
  std::initializer_list<UIActionEnum> actions;
  RowKind kind;
};

const Row kEngineRows[] = {
    {15, {UI_master_volume}, Position},
    {16, {UI_level}, Position},
    {17, {UI_crossfader}, Position},
    {18, {UI_bassfader}, Position},
    {19, {UI_mediumfader}, Position},
    {20, {UI_highfader}, Position},
    {23, {UI_key}, Position},
    {27, {UI_pitch}, PitchPosition},
    {31, {UI_gain}, Position},
    {32, {UI_bass}, Position},
    {33, {UI_medium}, Position},
    {34, {UI_high}, Position},
    {44,
     {UI_set_effect_param1, UI_set_effect_param2, UI_set_effect_param3, UI_set_effect_param4,
      UI_set_effect_param5},
     EffectParam},
    {45, {UI_sample_volume}, PadVolume},
    {51, {UI_pitch}, PitchRange},
    {55, {UI_headphone_volume}, Position},
    {56, {UI_headphone_mix}, Position},
    {57, {UI_mic_volume}, Position},
    {67, {UI_arranger_volume}, Percent},
    {73, {UI_loop_shift}, LoopStep},
    {74, {UI_loop_length}, LoopStep},
    {94, {UI_pitch}, PitchBend},
    {100, {UI_bank_wetness}, BankLevel},
    {103, {UI_set_recording_volume}, Position},
    {104, {UI_set_limits_param1, UI_set_limits_param2}, EffectLimits},
    {105, {UI_set_wetness_lmits}, WetnessLimits},
    {107, {UI_set_macro_fx_amount}, Integer},
    {108, {UI_set_pass_filter_amount}, Position},
};

// The pitch range in percent for each range index.
constexpr int kPitchRanges[] = {6, 8, 10, 12, 16, 20, 25, 33, 50, 100};

template <class T>
T record(const QVariant& value, bool* ok) {
  *ok = value.metaType() == QMetaType::fromType<T>();
  return *ok ? value.value<T>() : T();
}

}  // namespace

// A position from the engine: truncated and held to the scale; false for
// one that is not a number.
bool slider_view::scale_position(double value, int* position) {
  if (!std::isfinite(value)) return false;
  *position = std::clamp(truncated(value), 0, kTop);
  return true;
}

// --- Engine values ----------------------------------------------------------------

void slider_view::set_engine_value(int v) {
  v = std::clamp(v, 0, kTop);
  m_main.value.value = v;
  m_echoGuard = true;
  if (m_type == HorizontalDouble) {
    (m_grabbed == 1 ? m_lowLimit : m_highLimit) = v;
    receive_value_changed(v);
  } else {
    setValue(v);
  }
  m_engineValue = v;
  update();
  m_echoGuard = false;
}

void slider_view::received_audio_property_changed(AUDIOEnum property, int channel, QVariant value) {
  const int id = property;
  if (id != AUDIO_SAMPLER_LIST && channel != m_main.channel && id != AUDIO_PITCH_RANGE) return;
  for (const Row& row : kEngineRows) {
    if (row.property != id) continue;
    if (std::find(row.actions.begin(), row.actions.end(), m_main.action) == row.actions.end())
      continue;
    apply_engine_row(row.kind, id, channel, value);
    return;
  }
}

void slider_view::apply_engine_row(int kind, int property, int channel, const QVariant& payload) {
  bool ok = false;
  int position = 0;
  switch (kind) {
    case Position:
    case PitchPosition: {
      const AudioProp prop = record<AudioProp>(payload, &ok);
      if (!ok || !scale_position(prop.steps, &position)) return;
      if (kind == PitchPosition) m_pitchBase = position;
      set_engine_value(position);
      return;
    }
    case PitchRange:
      m_pitchRangeIndex = std::clamp(payload.toInt(), 0, int(std::size(kPitchRanges)) - 1);
      return;
    case Percent:
      if (scale_position(payload.toDouble() / 100.0 * kTop, &position)) set_engine_value(position);
      return;
    case LoopStep: {
      if (m_dragging) return;
      const AudioProp prop = record<AudioProp>(payload, &ok);
      if (!ok || !std::isfinite(prop.steps)) return;
      int n = truncated(value() + prop.steps);
      if (n >= kTop) n = 1;
      if (n <= 0) n = kTop;
      set_engine_value(n);
      return;
    }
    case PitchBend: {
      const double bend = payload.toDouble();
      if (!std::isfinite(bend)) return;
      m_pitchBend = bend;
      const double range = kPitchRanges[std::clamp(m_pitchRangeIndex, 0, 9)];
      const double n = float(bend) * 100.0 / range * kTop * 0.5 + m_pitchBase;
      set_engine_value(truncated(std::clamp(n, 0.0, double(kTop))));
      return;
    }
    case BankLevel: {
      if (channel != 1 && channel != 2) return;
      const auto status = record<AUDIOEffectBankActivationStatus>(payload, &ok);
      if (ok && scale_position(status.level[channel - 1] * double(kTop), &position))
        set_engine_value(position);
      return;
    }
    case Integer:
      if (scale_position(payload.toDouble(), &position)) set_engine_value(position);
      return;
    case EffectLimits:
    case WetnessLimits: {
      const auto info = record<AUDIOEffectLimitInfo>(payload, &ok);
      if (!ok || info.bank != channel - 1) return;
      if (kind == EffectLimits) {
        bool isInt = false;
        const int number = m_main.value.payload.toInt(&isInt);
        if (!isInt || info.slot != std::abs(number)) return;
      }
      // While a thumb is held the engine's answer moves that thumb.
      if (kind == WetnessLimits || !m_pressed) m_grabbed = info.isLower ? 1 : 2;
      set_engine_value(info.value);
      return;
    }
    case EffectParam: {
      const auto effects = record<AUDIOEffects>(payload, &ok);
      if (!ok) return;
      const int knob = m_main.action - UI_set_effect_param1;
      bool isInt = false;
      const int slot = m_main.value.payload.toInt(&isInt);
      if (!isInt || slot < 1 || slot > effects.order.size()) return;
      const int entry = effects.order[slot - 1];
      if (entry < 0 || entry >= effects.effects.size()) return;
      if (knob < 0 || knob >= AUDIOEffectDescriptor::kKnobs) return;
      if (scale_position(effects.effects[entry].knobs[knob].position, &position))
        set_engine_value(position);
      return;
    }
    case PadVolume: {
      const int deck = m_main.channel / 1000;
      const int pad = m_main.channel % 1000;
      if (deck != channel) return;
      const auto samples = record<AUDIOSamples>(payload, &ok);
      if (!ok || pad < 1 || pad > samples.entries.size()) return;
      if (scale_position(samples.entries[pad - 1].volume, &position)) set_engine_value(position);
      return;
    }
    default:
      Q_UNUSED(property);
      return;
  }
}

void slider_view::received_private_ui_action(UIActionEnum action, int, control_value value) {
  if (m_main.action != UI_zoom || action != UI_zoom) return;
  if (!std::isfinite(value.value)) return;
  int n = 0;
  switch (value.kind) {
    case CV_boost:
      n = kTop;
      break;
    case CV_increment:
      n = std::min(truncated(this->value() + value.value), kTop);
      break;
    case CV_decrement:
      n = std::max(truncated(this->value() - value.value), 0);
      break;
    case CV_set:
      n = truncated(value.value);
      break;
    default:
      n = 0;
      break;
  }
  if (n != m_main.value.value) setValue(n);
}

}  // namespace dj::view
