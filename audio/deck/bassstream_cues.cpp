// Hot cues: set, name, remove and jump to the numbered cue points.

#include "audio/deck/bassstream.h"

namespace dj::audio {

bool BassStream::isCueSet(int cue) { return m_cues.contains(cue); }

bool BassStream::setCue(int) { return false; }

bool BassStream::setCue(int, double) { return false; }

bool BassStream::setCueName(int, const QString&) { return false; }

bool BassStream::removeCue(int) { return false; }

bool BassStream::removeAllCues() {
  const QList<int> numbers = m_cues.keys();
  m_cues.clear();
  for (int cue : numbers) emit stream_property_changed(AUDIO_CUE_REMOVED, m_deckNumber, cue);
  return true;
}

bool BassStream::goToCue(int) { return false; }

int BassStream::getActiveCue() { return m_activeCue; }

bool BassStream::setActiveCue(int cue) {
  m_activeCue = cue;
  return true;
}

bool BassStream::setActiveCueToFirst() {
  m_activeCue = m_cues.isEmpty() ? -1 : m_cues.firstKey();
  return true;
}

bool BassStream::posIsAtCue(int) { return false; }

}  // namespace dj::audio
