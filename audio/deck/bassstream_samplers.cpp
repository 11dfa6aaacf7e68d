// The deck's sampler pads and its step sequencer.

#include "audio/deck/basssample3.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/librarylink.h"

namespace dj::audio {

namespace {
constexpr int kPadCount = 4;
}  // namespace

void BassStream::setLibraryLink(LibraryLink* link) {
  m_library = link ? link : LibraryLink::none();
  for (BassSample3* pad : std::as_const(m_pads)) pad->setLibraryLink(m_library);
}

void BassStream::padTrackChanged(const QString& path) {
  for (BassSample3* pad : std::as_const(m_pads)) pad->trackChanged(path);
}

BassSample3* BassStream::pad(int number) const { return m_pads.value(number); }

void BassStream::createSamplers() {
  for (int number = 1; number <= kPadCount; ++number) {
    if (m_pads.contains(number)) continue;
    auto* pad = new BassSample3(number, m_deckNumber);
    pad->setLibraryLink(m_library);
    pad->setReportTarget(reportAddress());
    connect(pad, &BassSample3::sample_property_changed, this,
            &BassStream::stream_property_changed);
    connect(pad, &BassSample3::sample_error, this, &BassStream::stream_error);
    connect(&m_tempoProvider, &TempoProvider::beatSignal, pad,
            &BassSample3::receiveBeatFromTrack);
    pad->setBeatInfo(m_bpmResults);
    pad->setTempoFactor(float(getSpeedRatio()));
    pad->plugToMixer(m_mixer);
    m_pads.insert(number, pad);
  }
}

void BassStream::saveSamplerSettings() {}

void BassStream::sendSamplesList(int) {}

void BassStream::sendSamplerLengths() {
  for (BassSample3* pad : std::as_const(m_pads)) pad->sendLength();
}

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

void BassStream::loadSample(int pad, const QString& path) {
  if (BassSample3* sample = m_pads.value(pad)) sample->open(path, false);
}

void BassStream::toggleSamplePlay(int pad) {
  BassSample3* sample = m_pads.value(pad);
  if (!sample) return;
  if (sample->isPlaying())
    sample->stop();
  else
    sample->play();
}

void BassStream::toggleSampleLoop(int pad) {
  if (BassSample3* sample = m_pads.value(pad)) sample->setLoop(!sample->isLoop());
}

void BassStream::toggleSampleRecord(int) {}

void BassStream::stopSampleRecord(int) {}

void BassStream::saveSample(int pad, const QString& name) {
  if (BassSample3* sample = m_pads.value(pad)) sample->save(name);
}

void BassStream::setSampleVolume(int pad, float volume) {
  if (BassSample3* sample = m_pads.value(pad)) sample->setVolume(volume);
}

void BassStream::captureLoopToSample(int pad, const QString& source, double start, double end) {
  if (BassSample3* sample = m_pads.value(pad)) sample->captureLoop(source, start, end);
}

double BassStream::sequencerPosition() { return m_arranger.position(); }

void BassStream::startSequencer() { m_arranger.start(); }

void BassStream::stopSequencer() { m_arranger.stop(); }

bool BassStream::isSequencerRunning() { return m_arranger.isRunning(); }

void BassStream::loadSequencerSample(int, const QString&) {}

void BassStream::toggleSequencerStep(int, int) {}

void BassStream::setSequencerVolume(float) {}

void BassStream::sendSequencerState() {}

}  // namespace dj::audio
