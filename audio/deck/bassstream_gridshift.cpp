// Shifting the beat grid by hand.

#include "audio/deck/bassstream.h"

namespace dj::audio {

// Rebuilds the grid as a regular one from the shifted first beat; a shift of
// 0 makes an irregular grid regular.
void BassStream::moveGrid(double shiftSeconds) {
  const QString path = trackPath();
  if (path.isEmpty() || m_bpmResults.beats.isEmpty()) return;
  const double first = m_bpmResults.beats.first().time + shiftSeconds;
  const double beatSeconds = 60.0 / m_bpmResults.bpm;
  const double length = getLengthSeconds();
  if (!(first >= 0.0 && first < length)) return;
  // A negative or undefined tempo would never leave the track.
  if (!(beatSeconds > 0.0)) return;

  m_bpmResults.gridOffset += shiftSeconds;
  m_bpmResults.beats.clear();
  const auto bpm = float(m_bpmResults.bpm);
  for (long long i = 0;; ++i) {
    // Each beat from the first, so the grid does not drift over a long track.
    const double time = i == 0 ? first : first + double(i) * beatSeconds;
    if (!(time < length)) break;
    m_bpmResults.beats.append(AUDIOBeatInfo{time, bpm, 0.0f});
  }
  m_bpmResults.path = path;
  emit stream_property_changed(AUDIO_BPM_RESULTS, m_deckNumber, QVariant::fromValue(m_bpmResults));
  updateBeatInfo();
}

}  // namespace dj::audio
