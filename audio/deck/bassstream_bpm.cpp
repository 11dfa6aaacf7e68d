// Tempo and beat grid: the track's BPM, the grid tools, tap tempo and the
// analysis results.

#include "audio/deck/bassstream.h"

namespace dj::audio {

double BassStream::getTrackBpm() { return m_bpmResults.bpm; }

double BassStream::getCurrentBpm() { return m_bpm; }

double BassStream::getSpeedRatio() { return 1.0; }

double BassStream::beatAtOrBefore(double) { return -1.0; }

double BassStream::nextBeatTime(double) { return -1.0; }

bool BassStream::matchBpm(double) { return false; }

bool BassStream::setTrackBpm(double) { return false; }

void BassStream::clearGridOffset() {}

AUDIOBPMResults BassStream::bpmResults() { return m_bpmResults; }

void BassStream::toggleTapListening() {}

void BassStream::tapTempo() {}

void BassStream::onTapTimerTimeout() {}

void BassStream::bpm_results_received(AUDIOEnum, int, QVariant) {}

void BassStream::beats_results_received(AUDIOEnum, int, QVariant) {}

}  // namespace dj::audio
