// How a waveform scan records what it covered and picks what to scan next.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "audio/deck/scannedranges.h"

namespace {

using dj::audio::ScannedRanges;
using Range = ScannedRanges::Range;

// Builds the starting state through add() itself, one range at a time, so the lists in the cases
// must already be in the form add() leaves them in.
ScannedRanges rangesOf(const std::vector<Range>& list) {
  ScannedRanges ranges;
  for (const Range& r : list) ranges.add(r);
  return ranges;
}

// Range ends are exclusive, so ranges that merely touch are joined: 10 to 20 between 0 to 10 and
// 20 to 30 leaves a single 0 to 30. In the last case 5 to 25 reaches into two ranges and swallows
// the gap between them, while 40 to 50 stays apart.
TEST(ScannedRanges, AddingJoinsNeighboursAndKeepsOrder) {
  struct Case {
    const char* what;
    std::vector<Range> before;
    Range added;
    std::vector<Range> after;
  } cases[] = {
      {"first", {}, {0, 10}, {{0, 10}}},
      {"fills a gap exactly", {{0, 10}, {20, 30}}, {10, 20}, {{0, 30}}},
      {"continues a range", {{0, 10}}, {10, 15}, {{0, 15}}},
      {"runs into a range", {{20, 30}}, {15, 20}, {{15, 30}}},
      {"between two", {{0, 10}, {40, 50}}, {20, 30}, {{0, 10}, {20, 30}, {40, 50}}},
      {"in front", {{20, 30}}, {0, 10}, {{0, 10}, {20, 30}}},
      {"behind", {{0, 10}}, {20, 30}, {{0, 10}, {20, 30}}},
      {"empty", {{0, 10}}, {5, 5}, {{0, 10}}},
      {"overlapping two", {{0, 10}, {20, 30}, {40, 50}}, {5, 25}, {{0, 30}, {40, 50}}},
  };
  for (const Case& c : cases) {
    ScannedRanges ranges = rangesOf(c.before);
    ranges.add(c.added);
    EXPECT_EQ(ranges.ranges(), c.after) << c.what;
  }
}

// A position inside a scanned range, or at its start, first moves to that range's end. With 0 to
// 10 and 30 to 100 scanned, position 30 moves to 100, the end of the track, so the search wraps to
// the first gap, 10 to 30.
TEST(ScannedRanges, NextGoesOnFromThePositionThenFillsFromTheStart) {
  const qint64 length = 100;
  struct Case {
    const char* what;
    std::vector<Range> scanned;
    qint64 position;
    std::optional<Range> next;
  } cases[] = {
      {"nothing scanned", {}, 0, Range{0, 100}},
      {"nothing scanned, from a seek", {}, 40, Range{40, 100}},
      {"up to the next scanned range", {{50, 100}}, 10, Range{10, 50}},
      {"inside a scanned range: after it", {{0, 10}}, 5, Range{10, 100}},
      {"at a range's end: after it", {{0, 10}, {30, 40}}, 10, Range{10, 30}},
      {"at a range's start: after it", {{0, 10}, {30, 40}}, 30, Range{40, 100}},
      {"past the last range", {{0, 10}, {30, 40}}, 50, Range{50, 100}},
      {"at the end: the first gap", {{0, 10}, {50, 100}}, 100, Range{10, 50}},
      {"at the end: the start", {{20, 100}}, 100, Range{0, 20}},
      {"end reached inside the last range", {{0, 10}, {30, 100}}, 30, Range{10, 30}},
      {"everything scanned", {{0, 100}}, 100, std::nullopt},
      {"everything scanned, from inside", {{0, 100}}, 30, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rangesOf(c.scanned).next(c.position, length), c.next) << c.what;
  // A track of no length yields nothing to scan, not an empty range.
  EXPECT_EQ(ScannedRanges().next(0, 0), std::nullopt);
}

// The text is compared exactly, including the space after each closing bracket and the bare prefix
// when nothing was scanned.
TEST(ScannedRanges, DescribesEveryRange) {
  EXPECT_EQ(ScannedRanges().describe(), "Scanned Intervals: ");
  EXPECT_EQ(rangesOf({{0, 3528}, {4410000, 8820000}}).describe(),
            "Scanned Intervals: [0 3528] [4410000 8820000] ");
}

}  // namespace
