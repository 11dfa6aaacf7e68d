#pragma once

#include <optional>
#include <vector>

namespace dj::view {

// A pie of a visual's picture, in the painter's units: 1/16 degree, 0 at
// 3 o'clock, counter-clockwise positive (1440 is 12 o'clock, a negative
// span runs clockwise).
struct pie_angles {
  int start = 0;
  int span = 0;
  bool operator==(const pie_angles&) const = default;
};

// The loop of a track as segments of one ring: none unless the track is at
// least a second long and the loop is longer than nothing (whole seconds
// count; the track's is a divisor).
std::optional<pie_angles> loop_segment_pie(double trackSeconds, double loopStart,
                                           double loopSeconds);

// The track's minutes as circles: whole circles (at most 6, a longer track
// shows six) and the pie of the seconds left over on the next circle, or
// none when there are none.
struct minute_circles {
  int whole = 0;
  std::optional<pie_angles> rest;
  bool operator==(const minute_circles&) const = default;
};
std::optional<minute_circles> minute_circles_of(double trackSeconds);

// The loop as arcs over those circles: each piece is a circle's loop
// picture, whole (no pie) or cut to a pie. frames is how many loop pictures
// there are; a loop that would need more draws nothing. A loop shorter
// than a second counts as one.
struct loop_arc {
  int frame = 0;
  std::optional<pie_angles> pie;
  bool operator==(const loop_arc&) const = default;
};
std::vector<loop_arc> loop_arcs_of(double trackSeconds, double loopStart, double loopSeconds,
                                   int frames);

}  // namespace dj::view
