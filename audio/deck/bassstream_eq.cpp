// The deck EQ: three bands with faders and kill switches.

#include "audio/deck/bassstream.h"

namespace dj::audio {

void BassStream::setupEq() {}

bool BassStream::applyEQFade(float, int) { return false; }

bool BassStream::setBass(float value) {
  m_eqValue[0].current = value;
  return false;
}

bool BassStream::setMid(float value) {
  m_eqValue[1].current = value;
  return false;
}

bool BassStream::setTreble(float value) {
  m_eqValue[2].current = value;
  return false;
}

float BassStream::getBass() { return float(m_eqValue[0].current); }

float BassStream::getMid() { return float(m_eqValue[1].current); }

float BassStream::getTreble() { return float(m_eqValue[2].current); }

bool BassStream::killBass(bool) { return false; }

bool BassStream::killMid(bool) { return false; }

bool BassStream::killTreble(bool) { return false; }

bool BassStream::toggleKillBass() { return false; }

bool BassStream::toggleKillMid() { return false; }

bool BassStream::toggleKillTreble() { return false; }

void BassStream::receiveSettingsChanged(SettingsCategory_enum) {}

}  // namespace dj::audio
