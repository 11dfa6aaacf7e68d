// The angles of the track-length circles and the loop segments.
#include "skin/controls/visualangles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace dj::view;

TEST(VisualAngles, LoopSegmentsOnARing) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double track, start, length;
    std::optional<pie_angles> expected;
  } cases[] = {
      {300, 0, 30, pie_angles{1470, -540}},  // from the top: moved half a step
      {300, 75, 30, pie_angles{0, -540}},    // 3 o'clock: on a step already
      {300, 10, 1, pie_angles{1290, -60}},   // at least one step
      {300, 0, 0, std::nullopt},
      {0, 0, 30, std::nullopt},
      {0.5, 0, 0.25, std::nullopt},  // under a second: no divisor
      {300, std::nan(""), 30, std::nullopt},
      {300, 0, inf, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loop_segment_pie(c.track, c.start, c.length), c.expected)
        << c.track << " " << c.start << " " << c.length;
  }
}

TEST(VisualAngles, MinutesAsCircles) {
  EXPECT_EQ(minute_circles_of(150), (minute_circles{2, pie_angles{1440, -2880}}));
  EXPECT_EQ(minute_circles_of(120), (minute_circles{2, std::nullopt}));
  EXPECT_EQ(minute_circles_of(359.9), (minute_circles{5, pie_angles{1440, -96 * 59}}));
  EXPECT_EQ(minute_circles_of(1000), (minute_circles{6, std::nullopt}));
  EXPECT_EQ(minute_circles_of(0), std::nullopt);
  EXPECT_EQ(minute_circles_of(std::nan("")), std::nullopt);
}

TEST(VisualAngles, LoopArcsOverTheCircles) {
  // 70 s from 10 s: the rest of the first circle, then 20 s of the second.
  EXPECT_EQ(loop_arcs_of(300, 10, 70, 6),
            (std::vector<loop_arc>{{0, pie_angles{480, -4800}}, {1, pie_angles{1440, -1920}}}));
  // Within one circle.
  EXPECT_EQ(loop_arcs_of(300, 75, 30, 6), (std::vector<loop_arc>{{1, pie_angles{0, -2880}}}));
  // Over a whole circle between.
  EXPECT_EQ(loop_arcs_of(300, 30, 120, 6),
            (std::vector<loop_arc>{
                {0, pie_angles{-1440, -2880}}, {1, std::nullopt}, {2, pie_angles{1440, -2880}}}));
  // A half-second loop counts as a second.
  EXPECT_EQ(loop_arcs_of(300, 0, 0.5, 6), (std::vector<loop_arc>{{0, pie_angles{1440, -96}}}));
  // Only the pictures there are: the second circle's is missing.
  EXPECT_EQ(loop_arcs_of(300, 10, 70, 1), (std::vector<loop_arc>{{0, pie_angles{480, -4800}}}));
  // A loop over more circles than pictures, or nothing to draw.
  EXPECT_TRUE(loop_arcs_of(300, 30, 120, 1).empty());
  EXPECT_TRUE(loop_arcs_of(300, 10, 0, 6).empty());
  EXPECT_TRUE(loop_arcs_of(0, 10, 5, 6).empty());
  // A 12-minute track: two minutes a circle.
  EXPECT_EQ(loop_arcs_of(720, 60, 60, 6), (std::vector<loop_arc>{{0, pie_angles{-1440, -2880}}}));
}

}  // namespace
