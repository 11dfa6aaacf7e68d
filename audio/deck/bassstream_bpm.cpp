// Tempo and beat grid: the track's BPM, the grid tools, tap tempo and the
// analysis results.

#include <QVariant>
#include <cmath>

#include "app/clock.h"
#include "app/enginetimer.h"
#include "audio/deck/bassstream.h"

namespace dj::audio {

namespace {

constexpr int kTapTimeoutMs = 2000;

// Tap times come from the engine timers' clock: the monotonic clock, or the
// clock of an offline run when one drives the timers.
double tapClockSeconds() {
  if (const common::ManualTimerClock* clock = common::ManualTimerClock::installed())
    return clock->now();
  return common::seconds_since_start();
}

}  // namespace

double BassStream::getTrackBpm() { return m_bpmResults.bpm > 0.0 ? m_bpmResults.bpm : 0.0; }

double BassStream::getCurrentBpm() {
  if (!m_scratcher) return 0.0;
  return getTrackBpm() * sampleRateRatio() * tempoRatio();
}

double BassStream::getSpeedRatio() { return m_scratcher ? tempoRatio() * sampleRateRatio() : 1.0; }

bool BassStream::matchBpm(double target) {
  const double own = getTrackBpm();
  if (!(own > 0.0) || !(target > 0.0)) return false;
  const float pitch = float((target / own - 1.0) * 100.0);
  return setPitch(pitch);
}

bool BassStream::setTrackBpm(double bpm) {
  if (!(bpm > 0.0) || !std::isfinite(bpm)) return false;
  m_trackInfo.media.bpm = float(bpm);
  AudioMediaInfo media = m_trackInfo.media;
  media.deck = m_deckNumber;
  emit stream_property_changed(AUDIO_MEDIA_INFO, m_deckNumber, QVariant::fromValue(media));
  m_bpmResults.bpm = bpm;
  emit stream_property_changed(AUDIO_BPM_RESULTS, m_deckNumber, QVariant::fromValue(m_bpmResults));
  // A regular grid at the new tempo from the same first beat.
  moveGrid(0.0);
  updateBeatInfo();
  return true;
}

void BassStream::clearGridOffset() { m_bpmResults.gridOffset = 0.0; }

AUDIOBPMResults BassStream::bpmResults() { return m_bpmResults; }

// The grid is regular: its first beat and that beat's tempo say it all.
double BassStream::beatAtOrBefore(double seconds) {
  if (m_bpmResults.beats.isEmpty() || !(m_bpmResults.beats.first().bpm > 0.0f)) return -1.0;
  const double first = m_bpmResults.beats.first().time;
  const double beat = 60.0 / double(m_bpmResults.beats.first().bpm);
  if (seconds < first) return first;
  return first + beat * std::trunc((seconds - first) / beat);
}

double BassStream::nextBeatTime(double seconds) {
  if (m_bpmResults.beats.isEmpty() || !(m_bpmResults.beats.first().bpm > 0.0f)) return -1.0;
  const double first = m_bpmResults.beats.first().time;
  const double beat = 60.0 / double(m_bpmResults.beats.first().bpm);
  if (seconds < first) return first;
  // A looping deck's next beat is where the loop starts again.
  if (m_loop.start >= 0 && m_loop.end >= 0) return GetLoopStart();
  return first + beat * (std::trunc((seconds - first) / beat) + 1.0);
}

// ---- Analysis results ----------------------------------------------------------

void BassStream::bpm_results_received(AUDIOEnum, int, QVariant value) {
  const AUDIOBPMResults results = value.value<AUDIOBPMResults>();
  m_bpmResults = results;  // keeps the deck's flag
  if (results.bpm > 0.0 && float(results.bpm) != m_trackInfo.media.bpm) {
    m_trackInfo.media.bpm = float(results.bpm);
    AudioMediaInfo media = m_trackInfo.media;
    media.deck = m_deckNumber;
    emit stream_property_changed(AUDIO_MEDIA_INFO, m_deckNumber, QVariant::fromValue(media));
    emit stream_property_changed(AUDIO_BPM_RESULTS, m_deckNumber,
                                 QVariant::fromValue(m_bpmResults));
  }
}

void BassStream::beats_results_received(AUDIOEnum, int, QVariant value) {
  const AUDIOBPMResults results = value.value<AUDIOBPMResults>();
  m_bpmResults = results;
  if (results.beats.isEmpty()) return;
  m_trackInfo.beatTimes.clear();
  m_trackInfo.beatTimes.reserve(results.beats.size());
  for (const AUDIOBeatInfo& beat : results.beats) m_trackInfo.beatTimes.append(beat.time);
  updateBeatInfo();
  emit stream_property_changed(AUDIO_BEAT_TIMES, m_deckNumber,
                               QVariant::fromValue(m_trackInfo.beatTimes));
  emit stream_property_changed(AUDIO_BPM_RESULTS, m_deckNumber, QVariant::fromValue(m_bpmResults));
}

// ---- Tap tempo -------------------------------------------------------------------

void BassStream::toggleTapListening() {
  m_tap.listening = !m_tap.listening;
  if (m_tap.listening) {
    m_tap.count = 0;
    m_tap.previousSeconds = -1.0;
    m_tap.bpm = 0.0;
    m_tap.intervals.fill(0.0);
  }
  emit stream_property_changed(AUDIO_TAP_LISTENING, m_deckNumber, m_tap.listening);
}

void BassStream::tapTempo() {
  if (!m_tap.listening) return;
  if (!m_tap.timer) {
    m_tap.timer = new common::EngineTimer(this);
    m_tap.timer->setSingleShot(true);
    m_tap.timer->setInterval(kTapTimeoutMs);
    connect(m_tap.timer, &common::EngineTimer::timeout, this, &BassStream::onTapTimerTimeout);
  }
  m_tap.timer->start();

  const double now = tapClockSeconds();
  if (m_tap.previousSeconds < 0.0) {
    // The first tap marks where the beat is.
    m_tap.previousSeconds = m_tap.lastSeconds = now;
    m_tap.firstTapPosition = getPosition();
    return;
  }
  m_tap.previousSeconds = m_tap.lastSeconds;
  m_tap.lastSeconds = now;
  m_tap.intervals[m_tap.count % m_tap.intervals.size()] = m_tap.lastSeconds - m_tap.previousSeconds;
  double sum = 0.0;
  int counted = 0;
  for (double interval : m_tap.intervals) {
    if (interval == 0.0) continue;
    sum += interval;
    ++counted;
  }
  ++m_tap.count;
  if (counted > 0 && sum > 0.0) m_tap.bpm = 60.0 / (sum / counted);
  // Two taps make one interval: too few to trust.
  emit stream_property_changed(AUDIO_TAPPED_BPM, m_deckNumber, m_tap.count < 2 ? 0.0 : m_tap.bpm);
}

void BassStream::onTapTimerTimeout() {
  if (!m_tap.listening) return;
  m_tap.listening = false;
  emit stream_property_changed(AUDIO_TAP_LISTENING, m_deckNumber, false);
  if (m_tap.count < 2 || !(m_tap.bpm > 0.0) || !std::isfinite(m_tap.bpm)) return;

  // The grid starts inside the track's first beat, in phase with the first tap.
  const double beat = 60.0 / m_tap.bpm;
  double first = m_tap.firstTapPosition;
  while (first > beat) first -= beat;
  m_bpmResults.gridOffset = 0.0;
  m_bpmResults.beats.clear();
  m_bpmResults.beats.append(AUDIOBeatInfo{first, float(m_tap.bpm), 0.0f});
  setTrackBpm(m_tap.bpm);
}

}  // namespace dj::audio
