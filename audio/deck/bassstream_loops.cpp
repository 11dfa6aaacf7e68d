// Loops: start, end, length, the preset length and the easy-loop mode.
//
// The loop record is read by the scratcher on the mixing thread under the
// record's lock (it only tries it), so every write here holds that lock and
// keeps it short.

#include <QDebug>
#include <cmath>
#include <mutex>

#include "app/controlvalue.h"
#include "audio/deck/basscircularbuffer.h"
#include "audio/deck/bassstream.h"
#include "audio/deck/scratcher.h"

namespace dj::audio {

namespace {

constexpr double kShortestLoopBeats = 0.03125;
constexpr double kLongestLoopBeats = 32.0;
// Below this BPM the beat interval is taken as a fixed 1.5 s.
constexpr double kSlowestBpm = 40.0;
constexpr double kSlowBeatSeconds = 1.5;
// A seek that lands this close before the loop start keeps the loop.
constexpr double kSeekSlackFrames = 2.0;

int64_t toFrames(double seconds, int rate) { return int64_t(seconds * double(rate)); }

// The beat of a grid (first beat, beat length in frames) nearest to `frame`;
// the first beat for anything before it.
int64_t nearestBeat(int64_t frame, int64_t firstBeat, int64_t beat) {
  if (frame < firstBeat) return firstBeat;
  const auto k = int64_t(double(frame - firstBeat) / double(beat) + 0.5);
  return firstBeat + k * beat;
}

// A whole number of beats from `start`, at least one; an end a tenth of a
// beat short of a beat still reaches it.
int64_t endOnBeat(int64_t start, int64_t end, int64_t beat) {
  if (start > end) return start + beat;
  const auto k = int64_t((double(end) + double(beat) / 10.0 - double(start)) / double(beat) + 0.5);
  const int64_t snapped = start + k * beat;
  return snapped - start < beat ? start + beat : snapped;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start and end

bool BassStream::SetLoopStart(bool snap) {
  if (!m_scratcher) return false;
  {
    std::lock_guard lock(m_loop.lock);
    m_loop.start = m_scratcher->getPositionFrames();
  }
  if (snap) resizeLoopToBeats();
  return true;
}

bool BassStream::SetLoopStart() { return SetLoopStart(false); }

bool BassStream::SetLoopStart(double seconds, bool snap) {
  if (!m_ring) return false;
  {
    std::lock_guard lock(m_loop.lock);
    m_loop.start = toFrames(seconds, m_ring->sampleRate());
  }
  if (snap) resizeLoopToBeats();
  return true;
}

bool BassStream::SetLoopStart(double seconds) { return SetLoopStart(seconds, false); }

bool BassStream::SetLoopEnd(bool snap) {
  if (!m_scratcher) return false;
  {
    std::lock_guard lock(m_loop.lock);
    m_loop.end = m_scratcher->getPositionFrames();
    m_loop.wrap = m_easyLoop;
  }
  if (snap) resizeLoopToBeats();
  return activateLoop();
}

bool BassStream::SetLoopEnd() { return SetLoopEnd(false); }

bool BassStream::SetLoopEnd(double seconds, bool snap, bool wrap) {
  if (!m_ring || !m_scratcher) return false;
  {
    std::lock_guard lock(m_loop.lock);
    m_loop.end = toFrames(seconds, m_ring->sampleRate());
    m_loop.wrap = wrap;
  }
  if (snap) resizeLoopToBeats();
  return activateLoop();
}

bool BassStream::SetLoopEnd(double seconds, bool snap) { return SetLoopEnd(seconds, snap, false); }

bool BassStream::SetLoopEnd(double seconds) { return SetLoopEnd(seconds, false, false); }

bool BassStream::activateLoop() {
  int64_t start;
  int64_t end;
  {
    std::lock_guard lock(m_loop.lock);
    start = m_loop.start;
    end = m_loop.end;
  }
  // An end before the start, or no start yet, leaves the loop off.
  if (!m_scratcher || !m_ring || start < 0 || start >= end) return false;
  // The ring starts holding the loop start before the scratcher can jump.
  m_ring->setPrefetchStart(start);
  m_scratcher->setLoop(&m_loop);
  return true;
}

bool BassStream::removeLoop() {
  if (m_scratcher) m_scratcher->clearLoop();
  std::lock_guard lock(m_loop.lock);
  m_loop.start = -1;
  m_loop.end = -1;
  m_loop.wrap = false;
  return true;
}

bool BassStream::isLooping() { return m_scratcher && m_scratcher->hasLoop(); }

void BassStream::breakLoopIfSeekOutOfRange(double seconds) {
  if (!isLooping()) return;
  const double start = GetLoopStart();
  const double distanceFrames =
      m_ring ? std::fabs(seconds - start) * double(m_ring->sampleRate()) : kSeekSlackFrames;
  // Positions are whole frames: a seek exactly two frames back stays.
  const bool before = seconds < start && distanceFrames > kSeekSlackFrames + 1e-6;
  const bool after = seconds > start + GetLoopLengthSeconds();
  if (!before && !after) return;
  removeLoop();
  sendLoopInfo();
}

bool BassStream::SetLoopVolDSP(quint64, quint64) { return true; }

bool BassStream::RemoveLoopVolDSP() { return true; }

// ---------------------------------------------------------------------------
// Snapping to the beat grid

void BassStream::resizeLoopToBeats() {
  if (!m_ring || !m_easyLoop || m_bpmResults.beats.isEmpty()) return;
  const AUDIOBeatInfo& first = m_bpmResults.beats.first();
  if (first.bpm == 0.0f) {
    qDebug() << "Could not resizeLoopToBeats() BPM is 0";
    return;
  }
  const int rate = m_ring->sampleRate();
  const int64_t firstBeat = toFrames(first.time, rate);
  const int64_t beat = toFrames(60.0 / double(first.bpm), rate);
  // A negative or absurdly fast tempo has no beat to snap to.
  if (beat <= 0) return;

  int64_t start;
  {
    std::lock_guard lock(m_loop.lock);
    // Without a start there is nothing to measure the end from.
    if (m_loop.start < 0) return;
    const int64_t oldStart = m_loop.start;
    m_loop.start = nearestBeat(m_loop.start, firstBeat, beat);
    if (m_loop.end >= 0) m_loop.end = endOnBeat(m_loop.start, m_loop.end, beat);
    start = m_loop.start;
    if (start == oldStart) return;
  }
  // A running loop whose start moved jumps back to the new start.
  if (isLooping()) m_ring->setPrefetchStart(start);
}

// ---------------------------------------------------------------------------
// Lengths and the loop report

void BassStream::SetLoopLength(double beats) { m_loopLength.current = beats; }

double BassStream::GetLoopLengthBeats() { return m_loopLength.current; }

double BassStream::GetLoopStart() {
  if (!m_ring) return -1.0;
  int64_t start;
  {
    std::lock_guard lock(m_loop.lock);
    start = m_loop.start;
  }
  return start < 0 ? -1.0 : double(start) / double(m_ring->sampleRate());
}

double BassStream::GetLoopEnd() {
  if (!m_ring) return -1.0;
  int64_t end;
  {
    std::lock_guard lock(m_loop.lock);
    end = m_loop.end;
  }
  return end < 0 ? -1.0 : double(end) / double(m_ring->sampleRate());
}

double BassStream::GetLoopLengthSeconds() {
  const double start = GetLoopStart();
  const double end = GetLoopEnd();
  if (start == -1.0 || end == -1.0) return 0.0;
  return end - start;
}

double BassStream::GetBeatInterval() {
  const double bpm = getCurrentBpm();
  return bpm < kSlowestBpm ? kSlowBeatSeconds : 60.0 / bpm;
}

void BassStream::sendLoopInfo() {
  const AUDIOLoop loop{GetLoopStart(), GetLoopLengthSeconds(), GetLoopLengthBeats()};
  emit stream_property_changed(AUDIO_LOOP, m_deckNumber, QVariant::fromValue(loop));
  if (loop.lengthSeconds > 0.0)
    emit stream_property_changed(AUDIO_PRESET_LOOP_LENGTH, m_deckNumber, 0.0);
}

// ---------------------------------------------------------------------------
// The preset length and the easy-loop mode

double BassStream::presetLoopLength() const { return m_selectedLoopBeats; }

void BassStream::setPresetLoopLength(double beats) { m_selectedLoopBeats = beats; }

void BassStream::stepLoopSelection(int kind) {
  if (m_selectedLoopBeats == 0.0) m_selectedLoopBeats = kShortestLoopBeats;
  double next;
  if (kind == CV_increment) {
    if (m_selectedLoopBeats >= kLongestLoopBeats) return;
    next = m_selectedLoopBeats * 2.0;
  } else if (kind == CV_decrement) {
    if (m_selectedLoopBeats <= kShortestLoopBeats) return;
    next = m_selectedLoopBeats / 2.0;
  } else {
    return;
  }
  m_selectedLoopBeats = next;
  emit stream_property_changed(AUDIO_PRESET_LOOP_LENGTH, m_deckNumber, isLooping() ? 0.0 : next);
}

void BassStream::setEasyLoopMode(bool on) {
  m_easyLoop = on;
  emit stream_property_changed(AUDIO_EASY_LOOP, m_deckNumber, on);
  if (!on) return;
  resizeLoopToBeats();
  sendLoopInfo();
}

bool BassStream::easyLoopMode() const { return m_easyLoop; }

}  // namespace dj::audio
