// The loop actions: set, resize, move and toggle a deck's loop.
#include <cmath>

#include "audio/engine/basscontrol.h"
#include "audio/engine/basscontrol_actionvalues.h"
#include "audio/records/deck.h"

namespace dj::audio {

using namespace action_values;

// ---------------------------------------------------------------------------
// Loops

void BassControl::loopInAction(Deck* deck) {
  // Pressed inside a running loop this only jumps back to its start; otherwise it marks a new
  // start, which loopOutAction or loopAction can later close.
  if (deck->isLooping()) {
    deck->setPositionSeconds(deck->GetLoopStart());
  } else {
    deck->SetLoopStart(true);
    deck->sendLoopInfo();
  }
}

void BassControl::loopSelectAction(Deck* deck, const control_value& value) {
  // The value counts eighths of a beat: 32 gives 4 beats, 1 gives 0.125.
  const double beats = static_cast<float>(value.value) * 0.125;
  deck->SetLoopLength(beats);
  // Only a running loop has its end moved. If the deck refuses that end, the new length stays
  // stored but no loop info goes out.
  if (deck->isLooping() &&
      !deck->SetLoopEnd(deck->GetLoopStart() + beats * deck->GetBeatInterval(), false, false))
    return;
  deck->sendLoopInfo();
}

// There are two paths: a step up or down resizes in place, while a plain value sets a length and
// switches the loop on or off.
void BassControl::loopAction(int channel, Deck* deck, const control_value& value) {
  control_param* lengthParam = deck->param(Deck::Param::LoopLength);
  const double interval = deck->GetBeatInterval();
  if (value.kind == CV_increment || value.kind == CV_decrement) {
    const double beats = evaluateLoopLength(value, lengthParam, -1);
    // A step that leaves the length as it was ends here, so nothing is resized or sent.
    if (beats == deck->GetLoopLengthBeats()) return;
    deck->SetLoopLength(beats);
    if (deck->isLooping() &&
        !deck->SetLoopEnd(deck->GetLoopStart() + beats * interval, false, true))
      return;
    deck->setPresetLoopLength(beats);
    deck->sendLoopInfo();
    return;
  }
  // This must be worked out before SetLoopLength below overwrites the length it compares with. A
  // value of 0 stands for the current length, and 4.005 against 4 still counts as the same.
  const bool same = value.value == 0 || std::fabs(value.value - deck->GetLoopLengthBeats()) <= 0.01;
  if (value.value != 0) {
    const double beats = evaluateLoopLength(value, lengthParam, -1);
    deck->SetLoopLength(beats);
    deck->setPresetLoopLength(beats);
  }
  // The same length again ends the loop. A different one falls through and resizes the running
  // loop from its present start.
  if (deck->isLooping() && same) {
    deck->removeLoop();
    emit send_audio_property_changed(AUDIO_PRESET_LOOP_LENGTH, channel, deck->presetLoopLength());
    deck->sendLoopInfo();
    return;
  }
  double start = deck->GetLoopStart();
  // A start of -1 means none is set, so one is set first and read back.
  if (start == -1) {
    deck->SetLoopStart(true);
    start = deck->GetLoopStart();
  }
  // With a start at 10 s, 4 beats and an interval of 0.5 s, the end lands at 12 s.
  if (deck->SetLoopEnd(start + deck->GetLoopLengthBeats() * interval, false, true))
    deck->sendLoopInfo();
}

void BassControl::loopOutAction(int channel, Deck* deck) {
  if (deck->isLooping()) {
    const double beats = deck->GetLoopLengthBeats();
    // Hand-set loops can have odd lengths; just those that is_loop_length accepts become the
    // preset.
    if (is_loop_length(beats)) {
      deck->setPresetLoopLength(beats);
      emit send_audio_property_changed(AUDIO_PRESET_LOOP_LENGTH, channel, beats);
    }
    deck->removeLoop();
    deck->sendLoopInfo();
    return;
  }
  if (deck->GetLoopStart() == -1 || !deck->SetLoopEnd(true)) return;
  // The length is measured back from the loop just closed: 2 s at 0.5 s a beat gives 4 beats.
  const double beats = deck->GetLoopLengthSeconds() / deck->GetBeatInterval();
  deck->SetLoopLength(beats);
  if (is_loop_length(beats)) deck->setPresetLoopLength(beats);
  deck->sendLoopInfo();
}

void BassControl::loopResizeAction(UIActionEnum action, Deck* deck, const control_value& value) {
  control_value v = value;
  if (action == UI_loop_half) v.kind = CV_decrement;
  if (action == UI_loop_double) v.kind = CV_increment;
  // The half and double actions force their own direction above. The combined action takes it from
  // the value and does nothing without one.
  if (action == UI_loop_half_double && v.kind != CV_increment && v.kind != CV_decrement) return;
  const double beats = evaluateLoopLength(v, deck->param(Deck::Param::LoopLength), -1);
  deck->SetLoopLength(beats);
  if (deck->isLooping()) {
    // Halving keeps the phase; doubling restarts at the start.
    const bool wrap = action != UI_loop_double;
    if (!deck->SetLoopEnd(deck->GetLoopStart() + beats * deck->GetBeatInterval(), false, wrap))
      return;
    // The combined action resizes the loop but leaves the preset as it was.
    if (action != UI_loop_half_double && is_loop_length(beats)) deck->setPresetLoopLength(beats);
    deck->sendLoopInfo();
    return;
  }
  // With no loop running, the combined action just reports the new length, while half and double
  // also move the selection one step in their direction.
  if (action == UI_loop_half_double) {
    deck->sendLoopInfo();
  } else {
    deck->stepLoopSelection(v.kind);
  }
}

void BassControl::loopToggleAction(int channel, Deck* deck, const control_value& value) {
  if (deck->presetLoopLength() == 0) return;
  // The preset takes the raw value before the loop is touched, so the signal sent on removal below
  // already carries it.
  deck->setPresetLoopLength(value.value);
  const double beats = evaluateLoopLength(value, deck->param(Deck::Param::LoopLength), -1);
  deck->SetLoopLength(beats);
  // Unlike loopAction, no length is compared here: a running loop ends whatever length was asked
  // for.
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
    // A step is a fraction of one beat: half of kStepMax at 0.5 s a beat moves the loop 0.25 s.
    double step = static_cast<float>(value.value / kStepMax) * interval;
    if (isDecrement(value)) step = -step;
    const double newStart = start + step;
    // A move past either end of the track is dropped whole, not clamped, and before the old loop
    // is removed, so that loop plays on.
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
    // Every kind other than an increment moves back: 10 s to 14 s becomes 6 s to 10 s, the old
    // start serving as the new end.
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
    // The loop never shrinks below an eighth of a beat, 0.0625 s at 0.5 s a beat. Once there, a
    // further step down changes nothing and returns before the loop is rebuilt.
    newLength = std::max(seconds + step, interval * 0.125);
    if (newLength == seconds) return;
  } else {
    // Easy loops change by a whole beat, and a step that would leave no length is ignored.
    newLength = value.kind == CV_increment ? seconds + interval : seconds - interval;
    if (newLength <= 0.0) return;
    if (start + newLength > deck->getLengthSeconds()) return;
  }
  deck->removeLoop();
  deck->SetLoopStart(start, false);
  if (!deck->SetLoopEnd(start + newLength, false, false)) return;
  // Rounds to the nearest thousandth of a beat, so 3.9996 becomes 4 and can be matched as a loop
  // length.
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

}  // namespace dj::audio
