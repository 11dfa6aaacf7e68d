// Pitch, tempo, key and beat grid: the actions that change how fast and in
// which key a deck plays, and where its beats are.
#include <algorithm>

#include "app/settingsmanager.h"
#include "audio/engine/basscontrol.h"
#include "audio/engine/basscontrol_actionvalues.h"
#include "audio/records/deck.h"

namespace dj::audio {

using namespace action_values;

namespace {

constexpr int kPitchRangeCount = 10;

// The pitch catch holds a caught pitch this long.
constexpr double kCatchHoldSeconds = 0.4;

// A grid rebuilt from the play position stops at this many beats (far more
// than any track holds at any tempo the program sets).
constexpr int kMaxRebuiltBeats = 1 << 18;

int storedPitchRange() {
  const int stored =
      settings_manager::instance()->value(Settings_Audio, QStringLiteral("pitch-range")).toInt();
  return std::clamp(stored, 0, kPitchRangeCount - 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pitch, tempo and beat grid

void BassControl::pitchResetAction(Deck* deck) {
  if (deck->isPitchResetting()) {
    deck->stopPitchReset();
  } else {
    deck->startPitchReset();
  }
}

void BassControl::keyAction(Deck* deck, const control_value& value) {
  Deck* reference = getReferenceDeck(deck);
  const int target = reference ? reference->getKeyShift() : 0;
  double semitones =
      evaluate_control_value(value, deck->param(Deck::Param::Key), reference ? target : -1, false);
  // The evaluation reads an auto target of -1 as "none"; a reference one
  // semitone down is a real target.
  if (reference && target == -1 && value.kind == CV_auto && !(value.temporary && !value.pressed))
    semitones = -1;
  deck->setKey(static_cast<float>(semitones));
}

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

}  // namespace dj::audio
