#pragma once

#include <cstdint>
#include <vector>

#include "audio/records/deckrecords.h"

namespace dj::view {

// The scrolling waveform's geometry. The waveform arrays hold one entry per
// 0.01 s of track (the single-precision constant, as the analysis writes
// them); one view column covers `entriesPerColumn` = tempo rate x zoom
// entries, and the play position sits on column width / 2.
struct RhythmScale {
  double entriesPerColumn = 1.0;  // s
  float leftColumn = 0.0f;        // L: the view's left edge in columns from the track start

  // The scale of a deck at `positionSeconds`, or an invalid one (s <= 0)
  // when the rate, zoom or position cannot be drawn.
  static RhythmScale at(double positionSeconds, double tempoRate, double zoom, int width);
  bool valid() const;
  // The integer left-edge offset; a new value means the picture moved.
  static int offset(double positionSeconds, double entriesPerColumn);
  // The view column, as a real number, of a time of the track.
  double columnOf(double seconds) const;
};

// One column of the upper half of the waveform: rows 0 .. top - 1 are
// transparent, rows top .. height - 1 carry the colour (ARGB).
struct RhythmColumn {
  int top = 0;
  std::uint32_t colour = 0;
};

// The seconds of one waveform entry: 0.01 as a float, widened.
inline constexpr double kRhythmEntrySeconds = double(0.01f);
// The colour of a beat line.
inline constexpr std::uint32_t kRhythmBeatColour = 0xFFB9B9B9u;

// Computes every column of a half-height waveform picture `height` rows high
// and out.size() columns wide: the bar top from the column's peak (the
// maximum of the entries it covers), the colour from the colour array,
// quartered outside an active loop, and the beat lines of the grid (two rows
// high, grey). Reads the arrays with the relaxed loads the analysis thread's
// stores pair with, so it may run while they are being filled. A waveform
// without entries or arrays, or an invalid scale, gives false and leaves
// `out` untouched. The work per column is bounded by the entries it covers,
// whatever the length of the track.
bool RhythmColumns(const AUDIOLength& waveform, const RhythmScale& scale, int height,
                   const AUDIOLoop& loop, const AUDIOBPMResults* grid,
                   std::vector<RhythmColumn>& out);

// The peak, 0 to 1, of absolute column `column`.
float rhythmPeak(const AUDIOLength& waveform, double entriesPerColumn, long long column);

}  // namespace dj::view
