// Transport, position and cues: the actions that play, stop, move and scratch
// a deck and set or jump to its cues.
#include "app/appsettings.h"
#include "audio/engine/basscontrol.h"
#include "audio/engine/basscontrol_actionvalues.h"
#include "audio/records/deck.h"

namespace dj::audio {

using namespace action_values;

// ---------------------------------------------------------------------------
// Transport

void BassControl::playStopAction(UIActionEnum action, Deck* deck) {
  // Automix is switched off before the deck changes, so that a manual play, pause or stop takes
  // over from it.
  if (m_automixState != 0) setAutomixState(0);
  if (action == UI_play) {
    reportSilentPlay();
    deck->play();
  } else if (action == UI_pause) {
    deck->pause();
  } else {
    deck->stop();
  }
}

void BassControl::playPauseAction(Deck* deck) {
  if (m_automixState != 0) setAutomixState(0);
  // This test comes first because a previewing deck is already playing; otherwise the press would
  // reach the pause below.
  if (deck->isPlaying() && deck->isHotCueing()) {
    // A hot-cue preview becomes ordinary playing.
    deck->setHotCueing(false);
    return;
  }
  // A deck that plays only because its cue is held counts as stopped here, so the press starts it
  // properly instead of pausing it.
  if (!deck->isPlaying() || deck->isCueing()) {
    reportSilentPlay();
    deck->play();
  } else {
    deck->pause();
  }
}

void BassControl::unloadAction(Deck* deck) {
  deck->close();
  deck->sendAllProperties();
  setAutomixState(0);
}

void BassControl::songPosAction(Deck* deck, const control_value& value) {
  // The target may lie outside the loop, so the loop is removed first and the views are told.
  if (deck->isLooping()) {
    deck->removeLoop();
    deck->sendLoopInfo();
  }
  deck->setPositionSeconds(steps_to_value(wholeValue(value.value), 0.0, deck->getLengthSeconds()));
}

void BassControl::seekAction(Deck* deck, const control_value& value) {
  // Without a true payload only a deck that is not playing is moved. A scratching deck is left
  // alone either way.
  if (!value.payload.toBool() && deck->isPlaying()) return;
  if (deck->isScratching()) return;
  const int n = wholeValue(value.value);
  const double length = deck->getLengthSeconds();
  // 33 steps make a quarter of a beat: with a beat interval of 0.5 s, n = 33 gives 0.125 s.
  double step = n * deck->GetBeatInterval() * 0.25 / 33.0;
  if (value.kind == CV_decrement) {
    step = -step;
  } else if (value.kind == CV_set) {
    // An absolute position, given as a step from here.
    step = length * n / kStepMax - deck->getPosition();
  }
  // A held button seeks from press to release and skips the single jump at the end.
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
  // Skipping past the end stops the deck, while skipping back past the start lands on 0: at 0.3 s
  // with a 0.5 s beat the target is -0.2 s, so the deck goes to 0.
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
  // A held button bends by a fixed 0.02 until its release sets the bend back to 0. Jog turns have
  // no such release, so they pass a duration further down.
  if (value.temporary) {
    deck->setPitchBend(value.pressed ? (back ? -0.02 : 0.02) : 0.0, 0);
    return;
  }
  const app_settings::Snapshot settings = app_settings::published();
  // At a sensitivity of 100 the bend is 1/512 * 4, about 0.0078.
  if (deck->isPlaying()) {
    // A jog wheel nudges the tempo; the bend ends 40 ms after the last turn.
    const double amount =
        settings->general_options.jogPitchBendSensitivity / 100.0 * (1.0 / 512.0) * 4.0;
    deck->setPitchBend(back ? -amount : amount, 40);
    return;
  }
  // A stopped deck moves its position instead.
  const double k = 2.0 * settings->general_options.cueSensitivity / 100.0;
  // The square makes the setting finer at its low end: a sensitivity of 50 gives k = 1 and 0.005 s
  // per turn, 100 gives k = 2 and 0.02 s.
  const double move = 0.005 * k * k;
  deck->setPositionSeconds(
      clampSeconds(deck->getPosition() + (back ? -move : move), deck->getLengthSeconds()));
}

void BassControl::scratchModeAction(int channel) {
  m_scratchMode = !m_scratchMode;
  // Running scratches must end here: with the mode off, scratchAction returns before its
  // scratchStop unless the payload is true.
  if (!m_scratchMode) {
    for (Deck* d : m_decks) {
      if (d && d->isScratching()) d->scratchStop();
    }
  }
  emit send_audio_property_changed(AUDIO_SCRATCH_MODE, channel, m_scratchMode);
}

void BassControl::scratchAction(UIActionEnum action, Deck* deck, const control_value& value) {
  // A true payload scratches even while scratch mode is off.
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
  // Written as a negated test so that a NaN tempo is refused as well as one below 30.
  if (!(own >= 30.0 && other >= 30.0)) return;
  const float target = snap_power_of_two(static_cast<float>(own), static_cast<float>(other));
  if (!deck->matchBpm(target)) return;
  // Measured only after the tempo has been matched; if matchBpm refuses, neither the position nor
  // the sync marks change.
  const double distance = getDistanceBetweenBeats(deck, reference);
  const double position = deck->getPosition() - distance;
  // When the aligned position falls outside the track, the deck keeps its matched tempo but is
  // neither moved nor marked as synced.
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
  // An unset cue is set whether the button is pressed or released. After a press has set it, the
  // release finds it set and goes on to the preview test at the end.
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
  // Only a preview ends on release. If playPauseAction cleared the hot-cue mark in the meantime,
  // the deck plays on.
  if (deck->isPlaying() && deck->isHotCueing()) {
    deck->setHotCueing(false);
    deck->goToCue(n);
    deck->pause();
  }
}

void BassControl::cueAction(UIActionEnum action, Deck* deck, const control_value& value) {
  const bool stopsOnRelease = action == UI_cue_stop;
  const int active = deck->getActiveCue();
  // On a stopped deck the press depends on the position: without an active cue it sets cue 1, away
  // from the active cue it sets that cue anew, and at the cue UI_cue_stop plays while held. The
  // other action does nothing there until its release, which starts the deck below.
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
  // Reached by a press on a playing deck or by an event during cue play. UI_cue_stop pauses before
  // going back to the cue; the other action jumps without pausing.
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
  // A cueing deck returns to its cue paused, on a press or a release. A release on a deck that is
  // not cueing does nothing.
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

}  // namespace dj::audio
