#include "platform/dsp/beattracker.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/dsp/qmdsp.h"

namespace dj::dsp {

namespace {

// The onset function answers a click about this many steps after the step
// whose window starts at the click (measured on click tracks).
constexpr double kOnsetLagSteps = 0.0;
// Mean onset strength on the beats against the whole track's mean, below
// which the pulse is not trusted.
constexpr double kMinConfidence = 2.0;
// Onset strength between the beats, relative to that on them, from which the
// in-between points count as beats too.
constexpr double kOctaveRatio = 0.6;
constexpr double kMinBpm = 60.0;
constexpr double kMaxBpm = 240.0;
// Below this tempo a grid whose half-beat points carry clear onsets (at
// least kHalfTimeRatio of the beats') is taken at double time: the tracker
// favours tempos near 120 and finds 87 in a 174 BPM track, whose pattern can
// otherwise look like a 90 BPM one.
constexpr double kHalfTimeBpm = 88.0;
constexpr double kHalfTimeRatio = 0.25;

struct Line {
  double intercept = 0.0;
  double slope = 0.0;
  bool ok = false;
};

// Least squares of times over beat numbers, twice dropping the beats that
// stray more than a quarter beat from the line.
Line fitGrid(const std::vector<double>& times) {
  Line line;
  if (times.size() < 8) return line;
  std::vector<double> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  const double period = gaps[gaps.size() / 2];
  if (!(period > 0.0)) return line;

  std::vector<double> numbers(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    numbers[i] = std::round((times[i] - times[0]) / period);
  }
  std::vector<bool> use(times.size(), true);
  for (int pass = 0; pass < 3; ++pass) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (!use[i]) continue;
      n += 1, sx += numbers[i], sy += times[i], sxx += numbers[i] * numbers[i],
          sxy += numbers[i] * times[i];
    }
    const double den = n * sxx - sx * sx;
    if (n < 8 || den <= 0) return Line{};
    line.slope = (n * sxy - sx * sy) / den;
    line.intercept = (sy - line.slope * sx) / n;
    line.ok = true;
    for (std::size_t i = 0; i < times.size(); ++i) {
      use[i] = std::fabs(times[i] - (line.intercept + line.slope * numbers[i])) < 0.25 * period;
    }
  }
  return line;
}

}  // namespace

BeatTracker::BeatTracker(double sampleRate, int channels)
    : m_sampleRate(sampleRate > 0 ? sampleRate : 44100.0),
      m_channels(channels),
      m_detector(std::make_unique<qm::OnsetDetector>(m_sampleRate)) {
  m_window.reserve(2 * m_detector->windowFrames());
}

BeatTracker::~BeatTracker() = default;

bool BeatTracker::process(const float* const* planes, int frames) {
  if (frames < 0 || m_channels < 1 || (frames > 0 && planes == nullptr)) return false;
  const int window = m_detector->windowFrames();
  const int step = m_detector->stepFrames();
  for (int i = 0; i < frames; ++i) {
    double sum = 0.0;
    for (int c = 0; c < m_channels; ++c) sum += planes[c][i];
    m_window.push_back(sum / m_channels);
    if (static_cast<int>(m_window.size()) == window) {
      // A non-finite input sample makes a non-finite onset; it counts as none.
      const double onset = m_detector->process(m_window.data());
      m_onsets.push_back(std::isfinite(onset) ? onset : 0.0);
      m_window.erase(m_window.begin(), m_window.begin() + step);
    }
  }
  m_frames += frames;
  return true;
}

double BeatTracker::strengthAt(double seconds) const {
  // The strongest onset within one step of the point.
  const double x = seconds * m_sampleRate / m_detector->stepFrames() - kOnsetLagSteps;
  const long centre = std::lround(x);
  double best = 0.0;
  for (long i = centre - 1; i <= centre + 1; ++i) {
    if (i >= 0 && i < static_cast<long>(m_onsets.size())) best = std::max(best, m_onsets[i]);
  }
  return best;
}

double BeatTracker::meanStrength(double first, double period, double offsetBeats) const {
  const double duration = static_cast<double>(m_frames) / m_sampleRate;
  double sum = 0.0;
  int count = 0;
  for (double t = first + offsetBeats * period; t < duration; t += period) {
    sum += strengthAt(t);
    ++count;
  }
  return count > 0 ? sum / count : 0.0;
}

bool BeatTracker::analyse() {
  m_bpm = 0.0;
  m_beats.clear();
  const double stepSeconds = m_detector->stepFrames() / m_sampleRate;
  const std::vector<double> found =
      qm::trackBeats(m_onsets, m_sampleRate, m_detector->stepFrames(), m_tempoHint);
  std::vector<double> times;
  times.reserve(found.size());
  for (double b : found) times.push_back((b + kOnsetLagSteps) * stepSeconds);
  const Line line = fitGrid(times);
  if (!line.ok || !(line.slope > 0.0)) return false;

  double period = line.slope;
  double first = line.intercept - std::floor(line.intercept / period) * period;

  // A steady pulse stands out of the onset function on its beats.
  const double mean =
      m_onsets.empty() ? 0.0
                       : std::accumulate(m_onsets.begin(), m_onsets.end(), 0.0) / m_onsets.size();
  const double onBeats = meanStrength(first, period, 0.0);
  if (!(mean > 1e-9) || onBeats < kMinConfidence * mean) return false;

  // Tempo octave: strong onsets halfway between the beats mean the tracker
  // took every second beat; strong onsets at the thirds mean it took every
  // third half-beat (two thirds of the tempo).
  for (int i = 0; i < 2 && 60.0 / period * 2.0 < kMaxBpm; ++i) {
    const double beats = meanStrength(first, period, 0.0);
    if (meanStrength(first, period, 0.5) < kOctaveRatio * beats) break;
    period /= 2.0;
  }
  if (60.0 / period * 1.5 < kMaxBpm) {
    const double beats = meanStrength(first, period, 0.0);
    const double thirds =
        (meanStrength(first, period, 1.0 / 3.0) + meanStrength(first, period, 2.0 / 3.0)) / 2.0;
    if (thirds >= kOctaveRatio * beats) period *= 2.0 / 3.0;
  }
  if (60.0 / period < kHalfTimeBpm &&
      meanStrength(first, period, 0.5) >= kHalfTimeRatio * meanStrength(first, period, 0.0)) {
    period /= 2.0;
  }
  while (60.0 / period < kMinBpm) period /= 2.0;
  while (60.0 / period >= kMaxBpm) period *= 2.0;
  first -= std::floor(first / period) * period;

  m_bpm = 60.0 / period;
  const double duration = static_cast<double>(m_frames) / m_sampleRate;
  for (double t = first; t < duration; t += period) {
    m_beats.push_back({std::llround(t * m_sampleRate), static_cast<float>(m_bpm), 0.0f});
    if (t + period / 2 < duration) {
      m_beats.push_back(
          {std::llround((t + period / 2) * m_sampleRate), static_cast<float>(m_bpm), 0.5f});
    }
  }
  return !m_beats.empty();
}

BeatTracker::Beat BeatTracker::beat(int index) const {
  if (index < 0 || index >= beatCount()) return Beat{};
  return m_beats[index];
}

}  // namespace dj::dsp
