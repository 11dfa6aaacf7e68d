/*
 * Turns a track's length and loop, given in seconds, into the pies a visual draws. Inputs are
 * first checked to be finite, and most are cut to whole seconds, because the angles come from
 * integer division. The functions keep no state. loop_arcs_of lays its arcs over the circles of
 * minute_circles_of: one a minute up to six minutes, a sixth of the track each beyond that.
 */
#include "skin/controls/visualangles.h"

#include <algorithm>
#include <cmath>

namespace dj::view {

namespace {

// Whole seconds of a time, or nothing when it has none that fits.
std::optional<long long> wholeSeconds(double seconds) {
  // The limit keeps the cast and the later multiplication by 5760 inside long long.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) return std::nullopt;
  return static_cast<long long>(std::trunc(seconds));
}

}  // namespace

std::optional<pie_angles> loop_segment_pie(double trackSeconds, double loopStart,
                                           double loopSeconds) {
  if (!(trackSeconds > 0) || !(loopSeconds > 0)) return std::nullopt;
  const auto t = wholeSeconds(trackSeconds), s = wholeSeconds(loopStart),
             d = wholeSeconds(loopSeconds);
  // A track under a second has no whole second to divide by.
  if (!t || !s || !d || *t < 1) return std::nullopt;
  // A loop of 30 s at 60 s in a 240 s track gives e = 1440, start 0 and span 1440 - 2160 = -720.
  const long long e = *s * 5760 / *t;
  long long start = 1440 - e;
  long long span = e - (*s * 5760 + *d * 5760) / *t;
  if (std::llabs(span) < 60) span = -60;
  if (start % 60 != 0) start = start - start % 60 + 90;
  if (span % 60 != 0) span = span - span % 60;
  if (*s == 0) start += 30;
  // -4320 is twelve o'clock one full turn on, so the pie ends there.
  if (start > -4320 && start + span < -4320) span = -4320 - start;
  return pie_angles{int(std::clamp(start, -1000000LL, 1000000LL)),
                    int(std::clamp(span, -1000000LL, 1000000LL))};
}

std::optional<minute_circles> minute_circles_of(double trackSeconds) {
  if (!(trackSeconds > 0) || !std::isfinite(trackSeconds)) return std::nullopt;
  minute_circles circles;
  int rest = 0;
  if (trackSeconds <= 360) {
    const int whole = int(std::trunc(trackSeconds));
    circles.whole = whole / 60;
    rest = whole % 60;
  } else {
    circles.whole = 6;
  }
  // One second is 5760 / 60 = 96 units.
  if (rest > 0) circles.rest = pie_angles{1440, -96 * rest};
  return circles;
}

std::vector<loop_arc> loop_arcs_of(double trackSeconds, double loopStart, double loopSeconds,
                                   int frames) {
  std::vector<loop_arc> arcs;
  if (!(trackSeconds > 0) || !(loopSeconds > 0) || frames <= 0) return arcs;
  if (loopSeconds < 1) loopSeconds = 1;
  const auto track = wholeSeconds(trackSeconds * 60);
  const auto s = wholeSeconds(loopStart), d = wholeSeconds(loopSeconds);
  if (!track || !s || !d || *s < 0) return arcs;
  // Seconds per circle.
  const long long per = trackSeconds > 360 ? *track / 360 : 60;
  if (per <= 0) return arcs;
  // With 60 s circles, a 90 s loop from 50 s gives o = 0, g = 50, k = 2 and r = 20: a cut circle,
  // a whole one, then 20 s.
  const long long o = *s / per, g = *s % per, k = (g + *d) / per, r = (g + *d) % per;
  const auto angleOf = [per](double offset) {
    return int(std::trunc((90.0 - 360.0 * offset / double(per)) * 16.0));
  };
  const auto spanOf = [per](double seconds) {
    return int(std::max(-5760.0, std::trunc(-16.0 * 360.0 * seconds / double(per))));
  };
  if (k == 0) {
    if (o < frames) arcs.push_back({int(o), pie_angles{angleOf(double(g)), spanOf(double(*d))}});
    return arcs;
  }
  if (o + k - 1 >= frames) return arcs;
  arcs.push_back({int(o), pie_angles{angleOf(double(g)),
                                     int(std::trunc(-5760.0 + 5760.0 * double(g) / double(per)))}});
  for (long long c = o + 1; c <= o + k - 1; ++c) arcs.push_back({int(c), std::nullopt});
  if (r >= 1 && o + k < frames) arcs.push_back({int(o + k), pie_angles{1440, spanOf(double(r))}});
  return arcs;
}

}  // namespace dj::view
