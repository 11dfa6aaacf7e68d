// Pitch, tempo and key: the pitch slider, key lock, key shift, pitch bend and
// pitch reset mapped onto the scratcher's ratios.

#include <QVariant>
#include <algorithm>
#include <cmath>

#include "app/enginetimer.h"
#include "audio/deck/basscircularbuffer.h"
#include "audio/deck/basssample3.h"
#include "audio/deck/bassstream.h"
#include "audio/deck/scratcher.h"
#include "audio/records/basserror.h"

namespace dj::audio {

namespace {

// The effective rate reported for a stopped deck.
constexpr double kSlowestRate = 1.0 / 32766.0;
// Together with the step below this glides the pitch home at 5 percent a second: from 8 percent it
// takes about 16 ticks, or 1.6 s.
constexpr int kPitchResetIntervalMs = 100;
constexpr double kPitchResetStep = 0.5;  // percent per tick
// Marks that no momentary bend is held. 0 cannot serve, because an amount of 0 is the request to
// release one.
constexpr double kNoMomentaryBend = -100.0;

}  // namespace

// ---- The scratcher's ratios ------------------------------------------------

void BassStream::setSampleRateRatio(double ratio) {
  // A ratio outside the range is pinned, not refused, so sampleRateRatio() can differ from what
  // the caller passed. Negative ratios down to -2 go through.
  if (m_scratcher) m_scratcher->setSampleRateRatio(std::clamp(ratio, -2.0, 2.0));
}

double BassStream::sampleRateRatio() { return m_scratcher ? m_scratcher->sampleRateRatio() : 1.0; }

void BassStream::setTempoRatio(double ratio) {
  if (m_scratcher) m_scratcher->setTempoRatio(ratio);
}

double BassStream::tempoRatio() { return m_scratcher ? m_scratcher->tempoRatio() : 1.0; }

void BassStream::setKeyRatio(double ratio) {
  if (m_scratcher) m_scratcher->setKeyRatio(ratio);
}

double BassStream::keyRatio() { return m_scratcher ? m_scratcher->keyRatio() : 1.0; }

// ---- Pitch -------------------------------------------------------------------

bool BassStream::setPitch(float percent) {
  // With key lock on the slider moves the tempo ratio, otherwise the sample rate. Both report
  // false while no track is there to act on. The percent is still kept and reported in that case,
  // so a later setKeyLock() starts from it.
  const bool ok = m_keyLock ? setTempo(percent) : setPercentSamplerate(percent);
  if (m_scratcher) {
    // Pads follow the product of both ratios, so their speed comes out the same whichever of the
    // two carries the pitch.
    const float speed = float(tempoRatio() * sampleRateRatio());
    for (BassSample3* pad : std::as_const(m_pads)) pad->setTempoFactor(speed);
  }
  m_pitch.current = percent;
  emit stream_property_changed(AUDIO_PITCH, m_deckNumber, makeAudioPropVariant(m_pitch, true));
  if (ok) {
    const double speed = tempoRatio() * sampleRateRatio();
    // The length as heard at this speed: 240 s of audio at speed 1.25 last 192 s. At speed 0 the
    // previous length stays, as there is nothing to divide by.
    if (m_ring && speed != 0.0)
      m_trackLength = double(m_ring->totalFrames()) / double(m_ring->sampleRate()) / speed;
    updateBeatInfo();
    // The floor keeps the reported rate above zero, also for a speed of 0 or a negative one.
    emit stream_property_changed(AUDIO_TEMPO_RATE, m_deckNumber, std::max(speed, kSlowestRate));
  }
  return ok;
}

void BassStream::setPitchRange(double percent) {
  m_pitch.min = -percent;
  m_pitch.max = percent;
}

void BassStream::setSamplerate(int rate) {
  if (!m_ring) return;
  setSampleRateRatio(double(rate) / double(m_ring->sampleRate()));
}

bool BassStream::setPercentSamplerate(float percent) {
  // Written as "not inside the range" so that an undefined number is refused too. Unlike
  // setTempo(), which clamps, a percent out of range changes nothing here.
  if (!m_ring || !(percent >= m_sampleRatePercent.min && percent <= m_sampleRatePercent.max))
    return false;
  // Goes through a rate in whole hertz: +25 percent of 44100 is 55125, which setSamplerate() turns
  // back into the ratio 1.25. Fractions of a hertz are cut off.
  setSamplerate(int((double(percent) + 100.0) / 100.0 * double(m_ring->sampleRate())));
  m_sampleRatePercent.current = percent;
  return true;
}

bool BassStream::setTempo(float requested) {
  const double min = m_tempoPercent.min, max = m_tempoPercent.max;
  const double percent = std::clamp(double(requested), min, max);
  double tempo;
  if (m_keyLock) {
    // The sample-rate ratio stays as it was when key lock came on; the tempo
    // ratio takes the rest of the way, so that the ends of the range still
    // give the range's speeds.
    const double s = sampleRateRatio();
    // f is the percent the sample rate already contributes, and d below is what the tempo ratio
    // still has to add to it.
    const double f = (s - 1.0) * 100.0;
    const double d = percent - f;
    if (d > 0.0) {
      // With a maximum of 8 and a sample-rate ratio of 1.04, f is 4. A request for 8 gives d = 4
      // and a tempo of 1.08 / 1.04, about 1.0385, so both ratios together make 1.08. A request for
      // 6 goes half that way and makes 1.06.
      tempo = 1.0 + d / (max - f) * (std::fabs((max / 100.0 + 1.0) / s) - 1.0);
    } else if (d < 0.0) {
      // The same line drawn towards the minimum: with -8 and a ratio of 1.04, a request for -8
      // gives 0.92 / 1.04, about 0.8846, and a total speed of 0.92.
      tempo = 1.0 + d / (f - min) * (1.0 - std::fabs((min / 100.0 + 1.0) / s));
    } else {
      tempo = 1.0;
    }
    // A deck stopped by its sample rate (ratio 0) has no tempo to take over.
    if (!std::isfinite(tempo)) tempo = 1.0;
  } else {
    tempo = percent / 100.0 + 1.0;
  }
  setTempoRatio(tempo);
  m_tempoPercent.current = percent;
  // The percent is stored even without a scratcher; the false result makes setPitch() skip the
  // length and tempo reports.
  return m_scratcher != nullptr;
}

void BassStream::resetSamplerate() {
  // A track whose information records no rate plays at the file's own rate
  // rather than at a ratio of 0.
  const int recorded = int(m_trackSampleRate[0]);
  setSamplerate(recorded > 0 ? recorded : ringSampleRate());
}

void BassStream::resetTempo() { setTempo(0.0f); }

double BassStream::getPitchPercent() {
  // With key lock the speed is shared between two ratios, so both count. Without it only the
  // sample rate is measured, and a bend on the tempo ratio stays out of the result, unlike in
  // getTempoPercent().
  if (m_keyLock) return tempoRatio() * sampleRateRatio() * 100.0 - 100.0;
  const double ringRate = double(ringSampleRate());
  return double(getOutputRate()) / ringRate * 100.0 - 100.0;
}

double BassStream::getTempoPercent() { return tempoRatio() * sampleRateRatio() * 100.0 - 100.0; }

int BassStream::getOutputRate() { return int(sampleRateRatio() * double(ringSampleRate())); }

// ---- Key lock and key shift --------------------------------------------------

void BassStream::setKeyLock(bool on) {
  // The flag has to change first, because setTempo() computes differently under key lock.
  // Switching on keeps the sample rate and lets the tempo make up the difference to the slider.
  // Switching off brings the tempo back to 1.0 and hands the whole pitch to the sample rate.
  m_keyLock = on;
  if (on) {
    setTempo(float(m_pitch.current));
  } else {
    setTempo(0.0f);
    setPercentSamplerate(float(m_pitch.current));
  }
  emit stream_property_changed(AUDIO_KEY_LOCK, m_deckNumber, m_keyLock);
}

void BassStream::toggleKeyLock() { setKeyLock(!m_keyLock); }

bool BassStream::setKey(float requested) {
  const double semitones = std::clamp(double(requested), -60.0, 60.0);
  // The shift is stored and reported even while key shift is off, so that toggleKeyShift() can
  // apply it later. The limits of 60 semitones are five octaves, or ratios from 1/32 to 32.
  m_keyShift.current = semitones;
  emit stream_property_changed(AUDIO_KEY_SHIFT, m_deckNumber,
                               makeAudioPropVariant(m_keyShift, true));
  if (!m_keyEnabled || !m_scratcher) return false;
  // Equal temperament: twelve semitones to the octave.
  setKeyRatio(std::exp2(semitones / 12.0));
  return true;
}

int BassStream::getKeyShift() {
  if (!m_scratcher) return 0;
  const double ratio = keyRatio();
  if (!(ratio > 0.0) || !std::isfinite(ratio)) return 0;
  // The inverse of setKey(), rounded to the nearest semitone: a ratio of 1.5 is 7.02 semitones and
  // gives 7. The test above keeps zero, negative and undefined ratios away from the logarithm.
  return int(std::lround(12.0 * std::log2(ratio)));
}

void BassStream::toggleKeyShift() {
  // Flipped before setKey() is called, which would otherwise return without setting the ratio.
  // Switching off leaves m_keyShift alone, so the shift comes back with the next toggle.
  m_keyEnabled = !m_keyEnabled;
  if (m_keyEnabled) {
    setKey(float(m_keyShift.current));
  } else {
    setKeyRatio(1.0);
  }
  emit stream_property_changed(AUDIO_KEY_TOGGLE, m_deckNumber, m_keyEnabled);
}

void BassStream::key_results_received(AUDIOEnum, int, QVariant value) {
  const AUDIOKeyResults results = value.value<AUDIOKeyResults>();
  m_keyResults.key = results.key;
  m_keyResults.keyValue = results.keyValue;
  m_keyResults.tuningHz = results.tuningHz;
  emit stream_property_changed(AUDIO_KEY_RESULTS, m_deckNumber, QVariant::fromValue(m_keyResults));
}

// ---- Pitch reset ---------------------------------------------------------------

bool BassStream::isPitchResetting() { return m_pitchResetTimer != nullptr; }

void BassStream::startPitchReset() {
  // The timer pointer doubles as the running flag, so a second start leaves the reset in progress
  // as it is.
  if (m_pitchResetTimer) return;
  m_pitchResetTimer = new common::EngineTimer(this);
  connect(m_pitchResetTimer, &common::EngineTimer::timeout, this, &BassStream::onTimer_pitch_reset);
  m_pitchResetTimer->start(kPitchResetIntervalMs);
  emit stream_property_changed(AUDIO_PITCH_RESET_RUNNING, m_deckNumber, 0);
}

void BassStream::stopPitchReset() {
  if (m_pitchResetTimer) {
    m_pitchResetTimer->stop();
    // It may be the timer whose timeout is running now.
    m_pitchResetTimer->deleteLater();
    // Cleared at once, although the timer itself lives on until the event loop deletes it:
    // isPitchResetting() turns false and a new reset can start.
    m_pitchResetTimer = nullptr;
  }
  emit stream_property_changed(AUDIO_PITCH_RESET_ENDED, m_deckNumber, 0);
}

void BassStream::onTimer_pitch_reset() {
  // Steps from the measured pitch, not from the slider value. From 1.2 percent the ticks give 0.7,
  // 0.2 and then exactly 0, where the reset ends; the last step is what keeps it from swinging
  // around zero.
  const float current = float(getPitchPercent());
  if (current > kPitchResetStep) {
    setPitch(current - float(kPitchResetStep));
  } else if (current < -kPitchResetStep) {
    setPitch(current + float(kPitchResetStep));
  } else {
    setPitch(0.0f);
    stopPitchReset();
  }
}

// ---- Pitch bend ------------------------------------------------------------------

bool BassStream::setPitchBend(double amount, int durationMs) {
  if (!m_scratcher) return false;
  // The amount is an offset to a ratio, so 0.02 means two percent. A call either adds to a running
  // timed bend, starts a timed one, or presses or releases a momentary one.
  m_bendLastRequest = amount;
  m_bendPending = true;

  if (m_pitchBendTimer->isActive()) {
    // A timed bend is running: the request adds to it.
    m_bendAmount += amount;
    const double pitch = m_pitch.current;
    // Keeps slider and bend together within 100 percent either way: at a pitch of 8, a bend that
    // has grown to 0.95 is cut to 0.92.
    if (pitch + m_bendAmount * 100.0 > 100.0) m_bendAmount = 1.0 - pitch / 100.0;
    if (pitch + m_bendAmount * 100.0 < -100.0) m_bendAmount = -1.0 - pitch / 100.0;
    if (!m_keyLock) setPercentSamplerate(float(pitch + m_bendAmount * 100.0));
    return false;
  }

  if (durationMs > 0) {
    // Remembered so that the end of the bend can restore it. The tempo itself first changes at the
    // timer's first timeout, in onTimer_pitch_bend().
    m_bendBaseTempo = tempoRatio();
    m_bendAmount = amount;
    m_pitchBendTimer->start(durationMs);
    return true;
  }

  // A momentary bend, held while a control is pressed.
  if (amount != 0.0 && m_momentaryBend == kNoMomentaryBend) {
    // A further press while one is held does nothing, so the amount stored here is exactly what
    // the release has to take back.
    m_momentaryBend = amount;
    setTempoRatio(tempoRatio() + amount);
    emit stream_property_changed(AUDIO_PITCH_BEND, m_deckNumber, amount);
  } else if (amount == 0.0 && m_momentaryBend != kNoMomentaryBend) {
    setTempoRatio(tempoRatio() - m_momentaryBend);
    m_momentaryBend = kNoMomentaryBend;
    emit stream_property_changed(AUDIO_PITCH_BEND, m_deckNumber, 0.0);
  }
  return true;
}

void BassStream::onTimer_pitch_bend() {
  // Each request buys one interval: the timeout after it applies the bend and clears the flag, and
  // the next timeout without a new request ends it.
  if (m_bendPending) {
    setTempoRatio(
        std::clamp(m_bendBaseTempo + m_bendAmount, m_pitchBendFactor.min, m_pitchBendFactor.max));
    emit stream_property_changed(AUDIO_PITCH_BEND, m_deckNumber, m_bendAmount);
    m_bendPending = false;
    return;
  }
  // One interval without a request: the bend is over.
  setTempoRatio(m_bendBaseTempo);
  m_pitchBendTimer->stop();
  // Requests added during the bend may have moved the sample rate, so the slider's own value is
  // put back.
  if (!m_keyLock) setPercentSamplerate(float(m_pitch.current));
  emit stream_property_changed(AUDIO_PITCH_BEND, m_deckNumber, 0.0);
}

}  // namespace dj::audio
