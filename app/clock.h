#pragma once

#include <cstdint>
#include <functional>

struct timeval;
struct timezone;

namespace dj::common {

// Seconds since the program started, on a monotonic clock: it never jumps
// when the system time is changed.
double seconds_since_start();

// The views' clock: an installed ManualTimerClock's time, so tests step
// the views' timers and readings together, otherwise seconds_since_start().
// GUI thread (a manual clock serves one thread).
double view_seconds();

// Wall-clock time since 1970-01-01 UTC; for dates only, never durations.
void time_of_day(struct timeval* tv, struct timezone* tz);

// Battery charge in percent; 100 when the machine has no battery or says
// nothing. powerSupplyRoot is where the kernel lists its power supplies.
float battery_percent(const char* powerSupplyRoot = "/sys/class/power_supply");

}  // namespace dj::common
