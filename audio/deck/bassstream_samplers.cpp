// The deck's sampler pads and its step sequencer.

#include "audio/deck/basssample3.h"
#include "audio/deck/bassstream.h"

namespace dj::audio {

void BassStream::createSamplers() {}

void BassStream::saveSamplerSettings() {}

void BassStream::sendSamplesList(int) {}

void BassStream::sendSamplerLengths() {}

double BassStream::getSamplePosition(int pad) {
  BassSample3* sample = m_pads.value(pad);
  return sample ? sample->position() : -1.0;
}

bool BassStream::isSamplePlaying(int pad) {
  BassSample3* sample = m_pads.value(pad);
  return sample && sample->isPlaying();
}

void BassStream::restartSample(int pad) {
  if (BassSample3* sample = m_pads.value(pad)) sample->restart();
}

void BassStream::loadSample(int, const QString&) {}

void BassStream::toggleSamplePlay(int) {}

void BassStream::toggleSampleLoop(int) {}

void BassStream::toggleSampleRecord(int) {}

void BassStream::stopSampleRecord(int) {}

void BassStream::saveSample(int, const QString&) {}

void BassStream::setSampleVolume(int, float) {}

void BassStream::captureLoopToSample(int, const QString&, double, double) {}

double BassStream::sequencerPosition() { return m_arranger.position(); }

void BassStream::startSequencer() { m_arranger.start(); }

void BassStream::stopSequencer() { m_arranger.stop(); }

bool BassStream::isSequencerRunning() { return m_arranger.isRunning(); }

void BassStream::loadSequencerSample(int, const QString&) {}

void BassStream::toggleSequencerStep(int, int) {}

void BassStream::setSequencerVolume(float) {}

void BassStream::sendSequencerState() {}

}  // namespace dj::audio
