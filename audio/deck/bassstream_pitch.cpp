// Pitch, tempo and key: the pitch slider, key lock, key shift, pitch bend and
// pitch reset mapped onto the scratcher's ratios.

#include "app/enginetimer.h"
#include "audio/deck/bassstream.h"
#include "audio/deck/scratcher.h"
#include "audio/engine/basserror.h"

namespace dj::audio {

bool BassStream::setPitch(float percent) {
  m_pitch.current = percent;
  return false;
}

void BassStream::setPitchRange(double percent) { m_pitchRange = percent; }

bool BassStream::setPitchBend(double, int) { return false; }

bool BassStream::isPitchResetting() { return m_pitchResetTimer != nullptr; }

void BassStream::startPitchReset() {}

void BassStream::stopPitchReset() {}

void BassStream::onTimer_pitch_reset() {}

void BassStream::onTimer_pitch_bend() {}

bool BassStream::setKey(float semitones) {
  m_keyShift.current = semitones;
  return false;
}

int BassStream::getKeyShift() { return 0; }

void BassStream::toggleKeyShift() {}

void BassStream::toggleKeyLock() {}

void BassStream::setKeyLock(bool on) { m_keyLock = on; }

double BassStream::getPitchPercent() { return 0.0; }

double BassStream::getTempoPercent() { return 0.0; }

int BassStream::getOutputRate() { return ringSampleRate(); }

bool BassStream::setTempo(float) { return false; }

void BassStream::setSamplerate(int) {}

bool BassStream::setPercentSamplerate(float) { return false; }

void BassStream::resetSamplerate() {}

void BassStream::resetTempo() {}

void BassStream::setSampleRateRatio(double) {}

double BassStream::sampleRateRatio() { return 1.0; }

void BassStream::setTempoRatio(double) {}

double BassStream::tempoRatio() { return 1.0; }

void BassStream::setKeyRatio(double) {}

double BassStream::keyRatio() { return 1.0; }

void BassStream::key_results_received(AUDIOEnum, int, QVariant) {}

}  // namespace dj::audio
