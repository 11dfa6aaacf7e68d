// The sampler pads, loop captures into pads, and the step sequencer.
#include "audio/engine/basscontrol.h"
#include "audio/engine/basscontrol_actionvalues.h"
#include "audio/records/basserror.h"
#include "audio/records/deck.h"

namespace dj::audio {

using namespace action_values;

// ---------------------------------------------------------------------------
// Sampler pads, loop captures, step sequencer

void BassControl::padAction(UIActionEnum action, int channel, const control_value& value) {
  int pad = 0;
  // The channel carries deck and pad together: 2003 is pad 3 of deck 2. A null deck means the
  // number named no usable pad.
  Deck* deck = padTarget(channel, &pad);
  if (!deck) return;
  // The sampler volume parameter is only read: every evaluation starts from
  // its default, never from the last pad's volume.
  const auto padVolume = [this](const control_value& v) {
    // Evaluation works on a copy, so whatever it writes to the parameter is lost on return.
    control_param param = m_params[SamplerVolume];
    return static_cast<float>(evaluate_control_value(v, &param, -1, false));
  };
  switch (action) {
    case UI_sample_select:
      // Selecting needs a pad named outright: for 2000, padTarget would return the pad already
      // selected.
      if (channel % 1000 == 0) return;
      // padTarget has checked the deck number, so the index is in range. The stored pad is what
      // later channels ending in 000 resolve to.
      m_samplerPage[channel / 1000 - 1] = pad;
      sendAllSamplesLists();
      return;
    case UI_sample_load:
      // A payload that cannot be read as a path is ignored without a message.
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
        // The volume is set before the pad starts, so the hit sounds at its own strength. Without
        // a velocity the pad keeps its volume.
        if (velocity.hasVelocity != 0) {
          // A copy keeps the kind of the original value and replaces only the number with the
          // velocity.
          control_value struck = value;
          struck.value = velocity.velocity;
          deck->setSampleVolume(pad, padVolume(struck));
        }
      }
      // The play-now action restarts a pad that is already playing, where plain play toggles it.
      // On a silent pad both take the toggle.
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
  // On the default channel the action is sent again for each deck that has a loop, under that
  // deck's own number. If none has one, the code goes on with the deck passed in, which leads to
  // the message below.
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
  // Dragging from an empty deck is dropped silently; the other actions get the message about the
  // missing loop.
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
  // A 100 s loop is too long for one pad, but passes four-way extraction at 25 s a pad.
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
      // For a drag the value names the destination: 2003 captures this deck's loop into pad 3 of
      // deck 2, which need not be the deck it came from.
      const int target = wholeValue(value.value / 1000.0);
      if (target < 1 || target > kDeckCount || !m_decks[target - 1]) return;
      m_decks[target - 1]->captureLoopToSample(n % 1000, source, start, end);
      return;
    }
    case UI_loop_extract_single:
      if (channel != 1 && channel != 2) return;
      // Here the value is the pad itself, 1 to 4, on the same deck.
      if (n < 1 || n > 4) return;
      deck->captureLoopToSample(n, source, start, end);
      return;
    case UI_loop_extract: {
      if (channel != 1 && channel != 2) return;
      const double q = length * 0.25;
      for (int pad = 1; pad <= 4; ++pad) {
        const double from = start + (pad - 1) * q;
        // A loop from 10 s to 18 s gives 10-12, 12-14, 14-16 and 16-18. The last quarter takes the
        // loop's real end, so rounding in q cannot shift it.
        deck->captureLoopToSample(pad, source, from, pad == 4 ? end : from + q);
      }
      return;
    }
    default:
      return;
  }
}

void BassControl::sequencerAction(UIActionEnum action, int channel, const control_value& value) {
  // Deck and row share the channel: 20003 is row 3 of deck 2. Actions on the whole sequencer don't
  // check the row, so 20000 works for them.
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
      // Rows count from 1 to 4 in the channel and from 0 in the deck.
      if (row < 1 || row > 4 || !value.payload.canConvert<QString>()) return;
      deck->loadSequencerSample(row - 1, value.payload.toString());
      return;
    case UI_arranger_toggle_beat: {
      // Steps arrive as 1 to 16 and are used as 0 to 15; others are ignored.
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
  // The cursor stops at 0 and 15 instead of wrapping round.
  if (value.kind == CV_increment && position < kLastStep) ++position;
  else if (value.kind == CV_decrement && position > 0) --position;
  // At either end, or for a value that is not a step, nothing moved and no signal is sent.
  if (position == m_arrowCounter) return;
  m_arrowCounter = position;
  // The signal carries the direction of the move along with the new position.
  control_value moved;
  moved.kind = value.kind;
  moved.value = position;
  emit send_audio_property_changed(AUDIO_ARROW_COUNTER, 0, QVariant::fromValue(moved));
}

Deck* BassControl::padTarget(int channel, int* pad) {
  const int n = channel / 1000;
  int k = channel % 1000;
  // Pads above 4, unknown decks and empty deck slots give null, and then the caller's pad is left
  // unwritten.
  if (channel < 1000 || n < 1 || n > kDeckCount || k > 4 || !m_decks[n - 1]) return nullptr;
  // A remainder of 0 means the deck's selected pad: with pad 2 selected on deck 1, 1000 resolves
  // to pad 2.
  if (k == 0) k = m_samplerPage[n - 1];
  *pad = k;
  return m_decks[n - 1];
}

void BassControl::sequencerStepAction(int channel, Deck* deck, const control_value& value) {
  if (channel != 1 && channel != 2) return;
  // The row is taken modulo 4 with the dividend's sign; below 0 is none.
  const int row = wholeValue(value.value - 1.0) % 4;
  if (row < 0 || !deck) return;
  // The value picks just the row; the step is where moveStepCursor last left the cursor, shared by
  // both decks.
  deck->toggleSequencerStep(row, m_arrowCounter);
}

}  // namespace dj::audio
