// The scrolling waveform's columns on a synthetic track: a ramp of peaks and
// three colours, so each column's entry can be read back from its picture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "skin/controls/rhythmcolumns.h"

namespace {

using dj::AUDIOBPMResults;
using dj::AUDIOLength;
using dj::AUDIOLoop;
using dj::view::RhythmColumn;
using dj::view::RhythmColumns;
using dj::view::RhythmScale;

// Three distinct colours in turn let a column's colour give away its entry modulo 3, so a shift by
// one entry shows.
constexpr std::uint32_t kColours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};

// Entry i has the peak (i % 100) / 100 and colour i % 3.
AUDIOLength ramp(int entries) {
  AUDIOLength w = AUDIOLength::withWindows(entries);
  w.length = entries * 0.01;
  for (int i = 0; i < entries; ++i) {
    w.maxima[i] = float(i % 100) / 100.0f;
    w.colours[i] = kColours[i % 3];
  }
  return w;
}

// Beats are 60 / bpm seconds apart from `first`. The tempo is also stored in the grid itself,
// which lets a test spoil one without the other.
AUDIOBPMResults grid(double bpm, double first, int beats) {
  AUDIOBPMResults g;
  g.bpm = bpm;
  for (int i = 0; i < beats; ++i) g.beats.push_back({first + i * 60.0 / bpm, float(bpm), 0.0f});
  return g;
}

// The output has to be sized to the width beforehand, as the column function fills a buffer it is
// given. A refused input is reported as a failure here, so tests of bad input call RhythmColumns
// directly.
std::vector<RhythmColumn> columns(const AUDIOLength& w, double position, double rate, double zoom,
                                  int width, int height, const AUDIOLoop& loop = {},
                                  const AUDIOBPMResults* g = nullptr) {
  std::vector<RhythmColumn> out(static_cast<std::size_t>(width));
  EXPECT_TRUE(RhythmColumns(w, RhythmScale::at(position, rate, zoom, width), height, loop, g, out));
  return out;
}

TEST(RhythmColumns, ThePlayPositionIsOnTheMiddleColumnAndBarsStandOnTheBottom) {
  const AUDIOLength w = ramp(100000);
  const int width = 400, height = 40;
  const auto out = columns(w, 50.0, 1.0, 1.0, width, height);
  const RhythmScale scale = RhythmScale::at(50.0, 1.0, 1.0, width);
  for (int x = 0; x < width; ++x) {
    // Adding the half before truncating rounds to the nearest column. At one entry per column this
    // is also the entry's index: the left column is about 4800, so x = 200 gives 5000.
    const long long a = static_cast<long long>(std::trunc(x + double(scale.leftColumn) + 0.5));
    const float peak = w.maxima[a];
    // A peak of 0.5 in 40 rows gives top 20. A peak of 0 would give 40, below the last row, so it
    // is held at 39 and one row remains.
    EXPECT_EQ(out[x].top, std::min(height - int(peak * height), height - 1)) << x;
    EXPECT_EQ(out[x].colour, kColours[a % 3]) << x;
  }
  // 50 s is entry 5000 at one entry per column, on column W / 2.
  EXPECT_NEAR(std::trunc(width / 2 + double(scale.leftColumn) + 0.5), 5000, 1);
  // Stricter than the tolerance above, because entries 4999 and 5001 have other colours.
  EXPECT_EQ(out[width / 2].colour, kColours[5000 % 3]);
}

TEST(RhythmColumns, ZoomedOutColumnsTakeTheLoudestEntryTheyCover) {
  const AUDIOLength w = ramp(100000);
  const int width = 300, height = 50;
  const double rate = 1.25, zoom = 2.0;  // 2.5 entries a column
  const auto out = columns(w, 120.0, rate, zoom, width, height);
  const RhythmScale scale = RhythmScale::at(120.0, rate, zoom, width);
  for (int x = 0; x < width; ++x) {
    const long long a = static_cast<long long>(std::trunc(x + double(scale.leftColumn) + 0.5));
    float peak = 0;
    // Three entries are read per column, from the truncated start: column 4 takes 10 to 12 and
    // column 5 takes 12 to 14. Neighbours may share an entry but none is left out, so no peak is
    // lost.
    for (int i = 0; i < 2.5; ++i) peak = std::max(peak, w.maxima[(long long)(2.5 * a) + i]);
    EXPECT_EQ(out[x].top, std::min(height - int(peak * height), height - 1)) << x;
  }
}

TEST(RhythmColumns, BeatLinesFallOnTheBeatsColumns) {
  const AUDIOLength w = ramp(60000);
  const AUDIOBPMResults g = grid(120.0, 0.25, 1000);  // a beat every 0.5 s
  const int width = 500;
  const auto out = columns(w, 30.0, 1.0, 1.0, width, 40, {}, &g);
  const RhythmScale scale = RhythmScale::at(30.0, 1.0, 1.0, width);
  int lines = 0;
  for (int x = 0; x < width; ++x) {
    const double a = std::trunc(x + double(scale.leftColumn) + 0.5);
    bool onBeat = false;
    for (const auto& beat : g.beats)
      onBeat |= std::floor(beat.time / dj::view::kRhythmEntrySeconds + 0.5) == a;
    EXPECT_EQ(out[x].colour == dj::view::kRhythmBeatColour, onBeat) << x;
    if (onBeat) {
      // A beat line starts at row 2 whatever the peak beneath it.
      EXPECT_EQ(out[x].top, 2);
    }
    lines += onBeat;
  }
  // The view covers columns 2750 to 3249, with beats at 2775, 2825 and so on to 3225.
  EXPECT_EQ(lines, 10);  // 5 s of track at 100 columns a second
}

TEST(RhythmColumns, OutsideAnActiveLoopEveryChannelIsQuartered) {
  const AUDIOLength w = ramp(60000);
  const int width = 400;
  const AUDIOLoop loop{29.0, 1.0, 4.0};  // columns around the middle
  const auto out = columns(w, 30.0, 1.0, 1.0, width, 40, loop);
  const auto plain = columns(w, 30.0, 1.0, 1.0, width, 40);
  const RhythmScale scale = RhythmScale::at(30.0, 1.0, 1.0, width);
  // The loop covers entries 2900 to 3000 and the left column is about 2800, so columns 100 to 200
  // keep their colours, both ends included.
  const double first =
      std::trunc(loop.startSeconds / dj::view::kRhythmEntrySeconds - double(scale.leftColumn));
  const double last = first + std::trunc(loop.lengthSeconds / dj::view::kRhythmEntrySeconds);
  int dimmed = 0;
  for (int x = 0; x < width; ++x) {
    const bool inside = x >= first && x <= last;
    // The shift divides all four channels at once, and the mask clears the two bits each one
    // spills into its neighbour: 0xFFFF0000 becomes 0x3F3F0000.
    EXPECT_EQ(out[x].colour, inside ? plain[x].colour : (plain[x].colour >> 2) & 0x3F3F3F3Fu) << x;
    dimmed += !inside;
  }
  EXPECT_GT(dimmed, 0);
  EXPECT_LT(dimmed, width);
}

TEST(RhythmColumns, BadInputDrawsNothingOrIsSkipped) {
  // Filled with a marker value so that a refused call can be shown to leave the output alone.
  std::vector<RhythmColumn> out(100, RhythmColumn{7, 7u});
  const AUDIOLength empty;
  EXPECT_FALSE(RhythmColumns(empty, RhythmScale::at(1, 1, 1, 100), 40, {}, nullptr, out));
  AUDIOLength noArrays = ramp(1000);
  noArrays.maxima.reset();
  EXPECT_FALSE(RhythmColumns(noArrays, RhythmScale::at(1, 1, 1, 100), 40, {}, nullptr, out));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double rate : {0.0, -1.0, nan, inf})
    EXPECT_FALSE(RhythmColumns(ramp(1000), RhythmScale::at(1, rate, 1, 100), 40, {}, nullptr, out));
  EXPECT_FALSE(RhythmColumns(ramp(1000), RhythmScale::at(nan, 1, 1, 100), 40, {}, nullptr, out));
  EXPECT_EQ(out[0].top, 7);  // untouched

  // A grid without a usable tempo draws no lines; a bad beat or loop is skipped.
  const AUDIOLength w = ramp(6000);
  for (double bpm : {0.0, -120.0, nan, inf}) {
    AUDIOBPMResults g = grid(120, 0.25, 100);
    // The beats stay good and only the tempo is spoiled, so the missing lines are due to the
    // tempo.
    g.bpm = bpm;
    for (const RhythmColumn& c : columns(w, 10.0, 1, 1, 100, 40, {}, &g))
      EXPECT_NE(c.colour, dj::view::kRhythmBeatColour);
  }
  AUDIOBPMResults holes = grid(120, 0.25, 100);
  for (auto& beat : holes.beats) beat.time = nan;
  // The one good beat, at 0.25 s, is outside the visible 9.5 s to 10.5 s, so no line may appear.
  holes.beats[0].time = 0.25;
  for (const RhythmColumn& c : columns(w, 10.0, 1, 1, 100, 40, {}, &holes))
    EXPECT_NE(c.colour, dj::view::kRhythmBeatColour);
  const auto plain = columns(w, 10.0, 1, 1, 100, 40);
  const auto badLoop = columns(w, 10.0, 1, 1, 100, 40, AUDIOLoop{nan, 1.0, 1.0});
  for (int x = 0; x < 100; ++x) EXPECT_EQ(badLoop[x].colour, plain[x].colour);

  // Before the start and past the end there is nothing to draw.
  const auto edge = columns(ramp(100), 0.0, 1, 1, 400, 40);
  EXPECT_EQ(edge[0].top, 39);
  EXPECT_EQ(edge[0].colour, 0u);
  EXPECT_EQ(edge[399].colour, 0u);
}

}  // namespace
