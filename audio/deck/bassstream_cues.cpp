// Hot cues: set, name, remove and jump to the numbered cue points.

#include "audio/deck/basscircularbuffer.h"
#include "audio/deck/bassstream.h"

namespace dj::audio {

namespace {

// Cue n as it stands, or a new one under its default name.
AudioCue cueToPlace(const QMap<int, AudioCue>& cues, int n) {
  const auto it = cues.constFind(n);
  // A cue that exists comes back as a copy with its name intact, so setting it again moves it
  // without renaming it. The map changes only when the caller inserts the result.
  if (it != cues.constEnd()) return *it;
  AudioCue cue;
  cue.index = n;
  cue.name = QStringLiteral("Cue %1").arg(n);
  return cue;
}

}  // namespace

bool BassStream::isCueSet(int cue) { return m_cues.contains(cue); }

bool BassStream::setCue(int n) {
  if (!m_ring) return false;
  AudioCue cue = cueToPlace(m_cues, n);
  cue.frame = getPositionFrames();
  // The time is derived from the frame, so the two agree: frame 441000 at 44100 Hz gives 10.0
  // seconds.
  cue.time = double(cue.frame) / double(m_ring->sampleRate());
  cue.key = m_waveform.path;
  m_cues.insert(n, cue);
  m_activeCue = n;
  emit stream_property_changed(AUDIO_CUE_SET, m_deckNumber, QVariant::fromValue(cue));
  return true;
}

bool BassStream::setCue(int n, double seconds) {
  if (!m_ring) return false;
  AudioCue cue = cueToPlace(m_cues, n);
  cue.time = seconds;
  // The cast drops the fraction: 1.00001 s at 44100 Hz is 44100.441, stored as frame 44100, while
  // time keeps the value passed in.
  cue.frame = qint64(seconds * double(m_ring->sampleRate()));
  cue.key = m_waveform.path;
  m_cues.insert(n, cue);
  m_activeCue = n;
  emit stream_property_changed(AUDIO_CUE_SET, m_deckNumber, QVariant::fromValue(cue));
  return true;
}

bool BassStream::setCueName(int n, const QString& name) {
  const auto it = m_cues.find(n);
  if (it == m_cues.end()) return false;
  it->name = name;
  emit stream_property_changed(AUDIO_CUE_SET, m_deckNumber, QVariant::fromValue(*it));
  return true;
}

bool BassStream::removeCue(int n) {
  // Zero stands for the active cue, resolved first so that the signals below carry the real
  // number.
  if (n == 0) n = m_activeCue;
  // The library deletes the cue that 8 names: a number without a cue must
  // not reach it.
  const auto it = m_cues.constFind(n);
  if (it == m_cues.constEnd()) return false;
  // Copied before the erase, which invalidates the iterator; AUDIO_CUE_DELETED still needs the
  // whole cue.
  const AudioCue removed = *it;
  m_cues.erase(it);
  emit stream_property_changed(AUDIO_CUE_REMOVED, m_deckNumber, n);
  emit stream_property_changed(AUDIO_CUE_DELETED, m_deckNumber, QVariant::fromValue(removed));
  // Runs after the erase so that the removed cue can't be picked again: with cues 1, 2 and 3,
  // removing active cue 2 makes 1 active.
  if (n == m_activeCue) setActiveCueToFirst();
  return true;
}

bool BassStream::removeAllCues() {
  // The first key is read afresh on each pass, so no iterator is held while slots run.
  while (!m_cues.isEmpty()) {
    const int n = m_cues.firstKey();
    m_cues.remove(n);
    emit stream_property_changed(AUDIO_CUE_REMOVED, m_deckNumber, n);
  }
  m_activeCue = -1;
  return true;
}

bool BassStream::goToCue(int n) {
  const auto it = m_cues.constFind(n);
  if (it == m_cues.constEnd()) return false;
  // A copy, because a directly connected slot may change m_cues during the emits below.
  const AudioCue cue = *it;
  m_activeCue = n;
  emit stream_property_changed(AUDIO_JUMPED_TO_CUE, m_deckNumber, n);
  if (m_peaksThread) emit scan_peaks_thread_seek_send(cue.time);
  return setBytesPosition(cue.frame);
}

int BassStream::getActiveCue() { return m_activeCue; }

bool BassStream::setActiveCue(int cue) {
  m_activeCue = cue;
  return true;
}

bool BassStream::setActiveCueToFirst() {
  // QMap keeps its keys sorted, so this is the lowest cue number; -1 means no cue is left.
  m_activeCue = m_cues.isEmpty() ? -1 : m_cues.firstKey();
  return true;
}

bool BassStream::posIsAtCue(int n) {
  const auto it = m_cues.constFind(n);
  // The match is exact: one frame off the cue gives false.
  return it != m_cues.constEnd() && getPositionFrames() == it->frame;
}

}  // namespace dj::audio
