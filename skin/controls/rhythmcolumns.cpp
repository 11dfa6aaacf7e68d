/*
 * Maps a scrolling stretch of waveform onto view columns, giving a bar top and a colour for each.
 * RhythmScale::at fixes how many entries a column covers and where the view starts. RhythmColumns
 * then turns each view column into an absolute track column, asks rhythmPeak for its height, and
 * lays loop dimming and then beat lines over it. Nothing is kept between calls.
 */
#include "skin/controls/rhythmcolumns.h"

#include <algorithm>
#include <cmath>

namespace dj::view {

namespace {

// The nearest integer, halves upward.
double nearest(double value) { return std::floor(value + 0.5); }

}  // namespace

RhythmScale RhythmScale::at(double positionSeconds, double tempoRate, double zoom, int width) {
  RhythmScale scale;
  scale.entriesPerColumn = tempoRate * zoom;
  // leftColumn is still 0 here, so valid() tests just the product of rate and zoom, before it
  // becomes a divisor.
  if (!scale.valid() || !std::isfinite(positionSeconds)) return RhythmScale{0.0, 0.0f};
  // At 10 s, rate 1, zoom 2 and width 400, 1000 entries make 500 columns, less 200 gives 300.
  scale.leftColumn =
      float(positionSeconds / kRhythmEntrySeconds / scale.entriesPerColumn - width / 2.0);
  return scale;
}

bool RhythmScale::valid() const {
  return std::isfinite(entriesPerColumn) && entriesPerColumn > 0 && std::isfinite(leftColumn);
}

int RhythmScale::offset(double positionSeconds, double entriesPerColumn) {
  const double columns = positionSeconds / kRhythmEntrySeconds / entriesPerColumn;
  if (!std::isfinite(columns)) return 0;
  // Clamped first, because converting a double outside the range of int is undefined.
  return int(std::clamp(std::trunc(columns), -2147483648.0, 2147483647.0));
}

double RhythmScale::columnOf(double seconds) const {
  return seconds / kRhythmEntrySeconds / entriesPerColumn - double(leftColumn);
}

float rhythmPeak(const AUDIOLength& waveform, double s, long long column) {
  if (column < 0 || double(waveform.count) / s <= double(column)) return 0.0f;
  float peak = 0.0f;
  // With s = 2.5, column 3 starts at entry 7 and takes 7, 8 and 9. Below 2 a column reads a single
  // entry.
  const long long first = static_cast<long long>(s * double(column));
  if (s >= 2) {
    for (long long i = 0; double(i) < s; ++i) {
      const long long index = first + i;
      if (index >= waveform.count) break;
      peak = std::max(peak, waveform.peakAt(int(index)));
    }
  } else if (first < waveform.count) {
    peak = waveform.peakAt(int(first));
  }
  if (!(peak > 0.0f)) return 0.0f;  // also NaN
  return std::min(peak, 1.0f);
}

bool RhythmColumns(const AUDIOLength& waveform, const RhythmScale& scale, int height,
                   const AUDIOLoop& loop, const AUDIOBPMResults* grid,
                   std::vector<RhythmColumn>& out) {
  if (waveform.count <= 0 || !waveform.maxima || !waveform.colours || !scale.valid() || height <= 0)
    return false;
  const double s = scale.entriesPerColumn;
  const double left = double(scale.leftColumn);
  const int width = int(out.size());

  // The loop's columns, F to F + length; everything outside is dimmed.
  const bool looping = loop.lengthSeconds > 0 && std::isfinite(loop.lengthSeconds) &&
                       std::isfinite(loop.startSeconds);
  double loopFirst = 0, loopLast = 0;
  if (looping) {
    loopFirst = std::trunc(loop.startSeconds / kRhythmEntrySeconds / s - left);
    loopLast = loopFirst + std::trunc(loop.lengthSeconds / kRhythmEntrySeconds / s);
  }

  // The beat grid: a beat's line falls on the column nearest its time.
  const bool beats = grid && !grid->beats.isEmpty() && std::isfinite(grid->bpm) && grid->bpm > 0 &&
                     std::isfinite(grid->beats.first().time);
  const double columnSeconds = s * kRhythmEntrySeconds;
  const double interval = beats ? 60.0 / grid->bpm / columnSeconds : 0.0;
  const double firstBeat = beats ? grid->beats.first().time / columnSeconds : 0.0;

  for (int x = 0; x < width; ++x) {
    const double a = std::trunc(double(x) + left + 0.5);
    const long long column = std::isfinite(a) ? static_cast<long long>(a) : -1;
    RhythmColumn& c = out[std::size_t(x)];
    const float peak = rhythmPeak(waveform, s, column);
    // A silent column keeps its bottom row: with height 40, peak 0.5 gives 20 and peak 0 gives 39.
    c.top = std::min(height - static_cast<int>(peak * float(height)), height - 1);

    const double entry = std::trunc(a * s);
    c.colour = entry >= 0 && entry < double(waveform.count) ? waveform.colourAt(int(entry)) : 0u;
    // The mask drops the bits shifted in from the neighbouring channel: 0xFF804020 becomes
    // 0x3F201008.
    if (looping && (x < loopFirst || x > loopLast)) c.colour = (c.colour >> 2) & 0x3F3F3F3Fu;

    if (interval > 0 && std::isfinite(interval)) {
      // Even spacing picks one candidate beat, whose own time must then round to this column, so
      // the grid is not searched.
      const double n = nearest((a - firstBeat) / interval);
      if (n >= 0 && n < double(grid->beats.size())) {
        const double t = grid->beats[int(n)].time;
        if (std::isfinite(t) && nearest(t / columnSeconds) == a) {
          c.colour = kRhythmBeatColour;
          c.top = 2;
        }
      }
    }
  }
  return true;
}

}  // namespace dj::view
