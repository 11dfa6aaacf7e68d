// The mixer actions (volumes, crossfader, band faders, the decks' own level,
// EQ and filter) and the master recorder's.
#include <QFileInfo>

#include "audio/engine/basscontrol.h"
#include "audio/engine/basscontrol_actionvalues.h"
#include "audio/records/basserror.h"
#include "audio/records/deck.h"

namespace dj::audio {

using namespace action_values;

// ---------------------------------------------------------------------------
// Mixer

void BassControl::mixerAction(UIActionEnum action, int channel, const control_value& value,
                              Deck* deck) {
  // Passes -1 where the deck controls below pass a value from the reference deck, since the
  // engine's own controls have no other deck to follow.
  const auto evaluate = [&value](control_param& p) {
    return evaluate_control_value(value, &p, -1, false);
  };
  // Controls of the engine itself come first and work without a deck. Whatever is not handled here
  // goes on to the deck's own switch.
  switch (action) {
    case UI_master_volume:
      setMasterVolume(static_cast<float>(evaluate(m_params[MasterVolume])));
      // The headphone levels are refreshed after the master volume has its new value.
      updateHeadphoneLevels();
      return;
    case UI_headphone_volume:
    case UI_headphone_mix: {
      const bool volume = action == UI_headphone_volume;
      control_param& p = m_params[volume ? HeadphoneVolume : HeadphoneMix];
      // Unlike the volumes and faders that go through a setter, these two are stored and announced
      // right here.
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
      // Moving the crossfader by hand takes the mixer out of automix, before the new position is
      // set.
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
      // Just channels 1 and 2 can become the active deck, kept as index 0 or 1. Another channel
      // changes no deck but still refreshes the headphone levels.
      if (channel == 1 || channel == 2) {
        m_activeDeckIndex = channel - 1;
        emit send_audio_property_changed(AUDIO_ACTIVE_DECK, channel, channel);
      }
      updateHeadphoneLevels();
      return;
    case UI_pfl_select: {
      // The cue is toggled on the deck looked up from the channel, not on the deck passed in.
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
  // The reference deck's current value of the same control is handed to the evaluation as its
  // automatic target, or -1 when there is no such deck.
  Deck* reference = getReferenceDeck(deck);
  // The last argument marks controls evaluated around a centre: gain and the three bands pass
  // true, the level passes false.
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
      // A deck without a bass parameter resets its bands to 0.
      const float flat = band ? static_cast<float>(band->default_value) : 0.0f;
      deck->setBass(flat);
      deck->setMid(flat);
      deck->setTreble(flat);
      return;
    }
    case UI_set_pass_filter_amount: {
      control_param* filter = deck->param(Deck::Param::Filter);
      // The filter's automatic target is a fixed 0, not the reference deck's amount.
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

// Each button is a toggle, and a deck sits on one side at most. Pressing right on a left deck sets
// side 2, then sends right on and left off; pressing right again sets side 0 and sends right off.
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
    // 3 - side swaps 1 and 2. A deck that was on neither side has no opposite flag to put out.
    if (was == 3 - side) emit send_audio_property_changed(opposite, channel, false);
  }
  // The position is the same as before; it is set again because the deck's side has changed.
  setCrossfader(getCrossfader());
}

// ---------------------------------------------------------------------------
// The master recorder

void BassControl::recordAction() {
  // Stopping is tested first, so a running recording can be ended whatever state the outputs are
  // in.
  if (m_recorder.isThreadRunning()) {
    m_recorder.stopMixRecording();
  } else if (!m_lostOutputWhat.isEmpty()) {
    // The output is still there in name, but nothing plays: a file would
    // hold a header only.
    const QString refusal = tr("Cannot record: %1").arg(m_lostOutputWhat);
    qWarning("%s", qPrintable(refusal));
    // m_lostOutputWhat is filled when an output is lost and emptied when it comes back or the
    // outputs are closed, so recording is refused only in between.
    sendUserError(DJERROR_RECORDING, 0, 7, refusal, 10, 0);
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
}

// Gives the sentence that reportLostOutput adds to its notice, or an empty string when no file is
// being recorded. It has to run before endRecordingWithLostOutput, as it asks the running recorder
// for its file.
QString BassControl::recordingEndedWithLostOutput() {
  if (!m_recorder.isThreadRunning()) return QString();
  const QString path = m_recorder.thread()->currentFile();
  if (path.isEmpty()) return QString();
  // Remembered so that reportRecordingEnded does not announce the same file a second time.
  m_recordingEndSaid = path;
  qInfo("Recording ended with the sound: %s", qPrintable(path));
  return tr("The recording ended with it: \"%1\" keeps what was played until then.")
      .arg(QFileInfo(path).fileName());
}

void BassControl::endRecordingWithLostOutput() {
  // What the output played up to the loss goes into the file, which the
  // encoder finishes in the background: a write that blocks (a disk on the
  // hub of the card just lost, a network folder) holds neither the tick
  // nor the DJ's next action.
  if (m_recorder.isThreadRunning()) m_recorder.stopMixRecording(true);
}

void BassControl::reportRecordingEnded(const QString& path) {
  if (path.isEmpty()) return;
  // The notice of the lost output already named this file. The mark is cleared once used, so a
  // later recording to the same path is reported again.
  if (path == m_recordingEndSaid) {
    m_recordingEndSaid.clear();
    return;
  }
  qInfo("Recording ended: saved as %s", qPrintable(path));
  sendUserError(DJERROR_NOTICE, 0, 8,
                tr("Recording ended: saved as \"%1\".").arg(QFileInfo(path).fileName()), 90, 0);
}

void BassControl::recordingVolumeAction(int channel, const control_value& value) {
  control_param& p = m_params[RecordingVolume];
  // The parameter and the recorder get the same volume, and the signal then shows the stored one.
  p.current = evaluate_control_value(value, &p, -1, false);
  m_recorder.setRecordingVolume(static_cast<float>(p.current));
  emit send_audio_property_changed(AUDIO_RECORDING_VOLUME, channel, audioProp(p));
}

}  // namespace dj::audio
