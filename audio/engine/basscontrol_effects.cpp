// The effect bank actions.
#include <algorithm>
#include <cmath>

#include "audio/engine/basscontrol.h"
#include "audio/engine/basscontrol_actionvalues.h"
#include "audio/records/deck.h"

namespace dj::audio {

using namespace action_values;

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
  // An order shorter than the slots is read only to its end. One effect may stand in two slots,
  // and callers ask this before switching an effect off, so that it keeps running for the other
  // slot.
  for (int i = 0; i < std::min<int>(BassControl::kEffectSlots, int(order.size())); ++i)
    if (i != position && order[i] == entry) return true;
  return false;
}

// The payload as a whole number; false when it is not one.
bool payloadInt(const QVariant& payload, int& out) {
  if (!payload.isValid()) return false;
  const int type = payload.metaType().id();
  // The type is checked first because toInt would also convert a bool, which is no slot or index
  // here. A string passes only if it parses: "2" gives 2, while "abc" or an empty string returns
  // false.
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

// The value is taken by copy, so the caller's action keeps its own number while kind, payload and
// the other fields carry over.
control_value withNumber(control_value v, double number) {
  v.value = number;
  return v;
}

}  // namespace

// Limits and the macro state live in the engine, once per bank, and the decks receive the results.
// The target deck only answers with its effect list, so bank wetness, its limits and the macro
// panel also work with a null target; the other actions need one.
void BassControl::effectAction(UIActionEnum action, int channel, const control_value& value,
                               Deck* target) {
  // This stands ahead of the channel check because the bank comes in the value here, not in the
  // channel. Values 1 to 2 become index 0 or 1.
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
  // Slot 0 in the report means the limits of the bank's wetness; slots 1 to 3 mean those of a
  // single slot.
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
        // The deck keeps its level as a fraction, while the evaluation works in steps. Starting
        // from each deck's own level lets a relative change move on from there.
        p.current = d->effectBankLevel(b) * kStepMax;
        const double v = evaluate_control_value(value, &p, -1, false);
        // Ordering the two limits keeps std::clamp defined even if they cross. With limits at a
        // quarter and three quarters of kStepMax, a request for nine tenths is stored as 0.75.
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
      // The loop does not stop at the first deck that accepts, since the other one must get the
      // change too. The list then goes out once, if at least one deck took it.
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
        // Switching off goes by slot number, so it comes before the new order is written, while
        // the slot still holds the outgoing effect.
        if (d->isEffectActive(sel, b) && !inAnotherSlot(order, sel, slot))
          d->setEffectActive(slot + 1, false, static_cast<unsigned>(b));
        // The step starts from the deck's selected effect and stops at both ends instead of
        // wrapping. With six entries, effect 3 goes to 4 on an increment, and 5 stays 5. The
        // result then overwrites the entry at the selected slot.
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
      // The sign of the payload picks the limit: negative is the lower one, zero or positive the
      // upper one.
      const bool isLower = which < 0;
      control_param& limit = isLower ? lower : upper;
      double v = evaluateSteps(value, &limit, isLower ? 0 : kStepMax);
      // Neither limit may pass the other. With the upper limit at 60, a lower limit of 80 is
      // stored as 60. The inner max and min keep the clamp's own bounds in order.
      v = isLower ? std::clamp(v, 0.0, std::max(0.0, upper.current))
                  : std::clamp(v, std::min(lower.current, double(kStepMax)), double(kStepMax));
      // Both sides are normally whole steps, so exact comparison works, and a repeated setting is
      // neither reported nor sent to the decks.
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
      // The payload is the slot number from 1, with the sign choosing the limit: -2 is the lower
      // limit of slot 2, and 2 its upper one. Zero gives -1 here and is refused.
      const int s = std::abs(slotNumber) - 1;
      if (s < 0 || s >= kEffectSlots) return;
      const int k = action == UI_set_limits_param1 ? 0 : 1;
      // The engine keeps one pair of limits per bank and slot, not per parameter; k only tells the
      // deck which parameter the pair is applied to.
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
        // A slot is resolved through each deck's own order, as limits are handed over by effect
        // and not by slot.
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
      // The subtraction gives the parameter index 0 to 4, so the five enumerators must stay
      // consecutive and in this order.
      if (target) effectParamAction(b, action - UI_set_effect_param1, target, value);
      return;
    case UI_set_macro_fx_amount:
      if (target) macroAmountAction(b, target, value);
      return;
    case UI_enable_macro_fx_panel:
    case UI_disable_macro_fx_panel:
    case UI_toggle_macro_fx_panel: {
      // The flag is a reference into the engine's state, so it is already changed when the decks
      // and the panel are told. While it is off, macroAmountAction ignores its input.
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

// A value from 1 up to the bank's effect count names a position in the order, and the effect there
// becomes the selected one. With any other value the effect stays the one selected before, at
// first the target's.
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
      // An effect just switched on is given its stored parameter values again. Indexes for which
      // the deck returns no parameter are skipped.
      for (int k = 0; k < 6; ++k) {
        if (const control_param* p = d->effectParam(e, k, b))
          d->setEffectParam(e, k, static_cast<float>(p->current), b);
      }
      if (value.payload.metaType() == QMetaType::fromType<velocity_data>()) {
        const velocity_data velocity = value.payload.value<velocity_data>();
        control_param* p = d->effectParam(e, 0, b);
        if (velocity.hasVelocity != 0 && p) {
          double number = velocity.velocity;
          // The velocity drives the first parameter, held within the slot's limits: with limits 20
          // and 90, a velocity of 110 counts as 90. If the upper limit lies below the lower one,
          // the lower one wins. Positions beyond the slots are not limited.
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

// The payload is the effect's index and the value is the slot number from 1. Increment and
// decrement only move the selection to the neighbouring effect, whereas other kinds put the effect
// into the slot and so rewrite the order.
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
      // The index was checked against the target's bank only, so each deck is checked again.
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
      // The old effect is switched off before the order loses it, unless another slot still uses
      // it.
      if (d->isEffectActive(old, b) && !inAnotherSlot(order, old, i))
        d->setEffectActive(n, false, static_cast<unsigned>(b));
      d->setSelectedEffect(index);
      order[i] = index;
      d->setEffectOrder(b, order);
      d->setSelectedSlot(i);
    }
  }
  // Selecting an effect opens the slot's limits to the full range, so it does not inherit those of
  // the one before. Both ends are reported separately, because a report carries one limit.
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

// Sets parameter k of the effect in one slot on both decks, within that slot's limits. A reset is
// turned into a plain set to 0, so it passes through the same limits.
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
      // Without a usable slot number, the position of the deck's selected effect is used. If the
      // order lacks that effect, indexOf gives -1 and max turns it into the first position.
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
    // The limits are kept in steps but the parameter has its own scale, so each limit is evaluated
    // as a plain set on the same parameter before comparing.
    control_value bound;
    bound.kind = CV_set;
    bound.valid = true;
    bound.temporary = true;
    bound.pressed = true;
    const double lo = evaluate_control_value(withNumber(bound, lowSteps), p, -1, false);
    const double hi = evaluate_control_value(withNumber(bound, highSteps), p, -1, false);
    // The bounds may come out in reverse order, hence min and max. With bounds of 0.5 and 1.5, a
    // value of 1.8 becomes 1.5.
    const double limited = std::clamp(x, std::min(lo, hi), std::max(lo, hi));
    if (d->setEffectParam(e, k, static_cast<float>(limited), b)) accepted = true;
  }
  if (accepted) target->sendEffectList(b);
}

// One amount moves the first parameter of the effects in the slots together with the bank's
// wetness, each between its own limits.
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
  // At amount 0 this is the lower wetness limit, at kStepMax the upper one. With limits 20 and 60,
  // half of kStepMax gives 40.
  const double level = lw + (uw - lw) * x.value / kStepMax;
  bool accepted = false;
  for (Deck* d : m_decks) {
    if (!d) continue;
    const QVector<int> order = d->effectOrder(b);
    // The smallest of the three counts keeps i valid for the limits, the bank and the order alike.
    const int count = std::min({kEffectSlots, d->effectCount(b), int(order.size())});
    for (int i = 0; i < count; ++i) {
      control_param* p = d->effectParam(order[i], 0, b);
      if (!p) continue;
      const double lo = m_effectLimits.lower[b][i].current;
      const double hi = m_effectLimits.upper[b][i].current;
      const double r =
          evaluate_control_value(withNumber(x, lo + (hi - lo) * x.value / kStepMax), p, 0, false);
      // An effect standing in two slots is written twice, so the limits of the later slot decide
      // its value.
      if (d->setEffectParam(order[i], 0, static_cast<float>(r), b)) accepted = true;
    }
    d->setEffectBankLevel(b, static_cast<float>(level / kStepMax));
  }
  // The list depends on a deck having taken a parameter, but the new amount is reported in either
  // case.
  if (accepted) target->sendEffectList(b);
  emit send_audio_property_changed(AUDIO_MACRO_FX_AMOUNT, b + 1, amount.current);
}

}  // namespace dj::audio
