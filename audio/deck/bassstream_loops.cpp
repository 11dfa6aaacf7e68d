// Loops: start, end, length, the preset length and the easy-loop mode.

#include "audio/deck/bassstream.h"
#include "audio/deck/scratcher.h"

namespace dj::audio {

bool BassStream::SetLoopStart(bool) { return false; }

bool BassStream::SetLoopStart() { return false; }

bool BassStream::SetLoopStart(double, bool) { return false; }

bool BassStream::SetLoopStart(double) { return false; }

bool BassStream::SetLoopEnd(bool) { return false; }

bool BassStream::SetLoopEnd() { return false; }

bool BassStream::SetLoopEnd(double, bool, bool) { return false; }

bool BassStream::SetLoopEnd(double, bool) { return false; }

bool BassStream::SetLoopEnd(double) { return false; }

bool BassStream::removeLoop() {
  if (m_scratcher) m_scratcher->clearLoop();
  return true;
}

bool BassStream::isLooping() { return false; }

void BassStream::SetLoopLength(double) {}

double BassStream::GetLoopLengthBeats() { return 0.0; }

double BassStream::GetLoopStart() { return -1.0; }

double BassStream::GetLoopEnd() { return -1.0; }

double BassStream::GetLoopLengthSeconds() { return 0.0; }

double BassStream::GetBeatInterval() { return 0.0; }

void BassStream::sendLoopInfo() {}

double BassStream::presetLoopLength() const { return m_selectedLoopBeats; }

void BassStream::setPresetLoopLength(double beats) { m_selectedLoopBeats = beats; }

void BassStream::setEasyLoopMode(bool on) { m_easyLoop = on; }

bool BassStream::easyLoopMode() const { return m_easyLoop; }

void BassStream::stepLoopSelection(int) {}

bool BassStream::SetLoopVolDSP(quint64, quint64) { return false; }

bool BassStream::RemoveLoopVolDSP() { return false; }

void BassStream::breakLoopIfSeekOutOfRange(double) {}

}  // namespace dj::audio
