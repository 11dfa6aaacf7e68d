/*
 * Converts between a parameter's own range and the integer step scale, and computes what an action
 * value makes of a parameter. evaluate_control_value() chooses by kind and uses the plain or the
 * centred conversions for set, increment and decrement. It returns the new value and leaves
 * storing it to the caller. The two functions at the end stand apart and deal with power-of-two
 * factors and loop lengths.
 */
#include "app/controlparam.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/controlvalue.h"
#include "app/tracescope.h"

namespace dj {

namespace {

// value truncated toward zero; numbers beyond int (mapping files may hold
// anything) saturate instead of overflowing, and stay negatable.
int truncatedSteps(double value) {
  // The lower limit is -2147483647, not the smallest int, because evaluate_control_value() negates
  // the result for a decrement.
  constexpr double kLimit = std::numeric_limits<int>::max();
  // std::clamp would let NaN through, and converting NaN to int is undefined.
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

}  // namespace

double steps_to_delta(int steps, double min, double max) {
  const float fraction = static_cast<float>(steps / double(kStepMax));
  return fraction * (max - min);
}

double steps_to_value(int steps, double min, double max) {
  const float fraction = static_cast<float>(steps / double(kStepMax));
  return min + (max - min) * fraction;
}

double value_to_steps(double value, double min, double max) {
  if (max == min) return 0;
  return (value - min) / (max - min) * kStepMax;
}

// With min 0, default 1 and max 4, step 21844 lies a third of the way up the upper half and gives
// about 2, while step 5461 gives about 0.33.
double steps_to_value_centred(int steps, double min, double max, double default_value) {
  if (steps > kStepCentre) {
    const float fraction = static_cast<float>((steps - kStepCentre) / double(kStepCentre));
    return default_value + (max - default_value) * fraction;
  }
  if (steps == kStepCentre) return default_value;
  const float fraction = static_cast<float>(steps / double(kStepCentre));
  return min + (default_value - min) * fraction;
}

double value_to_steps_centred(double value, double min, double max, double default_value) {
  // When the default equals min or max, a value inside the range does not enter the half whose
  // span is zero, so neither division needs a check.
  if (value > default_value) {
    const float above = static_cast<float>(value - default_value);
    const float span = static_cast<float>(max - default_value);
    const float fraction = above / span;
    return kStepCentre + kStepCentre * double(fraction);
  }
  if (value < default_value) {
    const float below = static_cast<float>(value - min);
    const float span = static_cast<float>(default_value - min);
    const float fraction = below / span;
    return kStepCentre * double(fraction);
  }
  return kStepCentre;
}

double step_value_centred(int delta, double current, double min, double max, double default_value) {
  double position = value_to_steps_centred(current, min, max, default_value) + delta;
  position = std::clamp(position, 0.0, double(kStepMax));
  // The cast drops the fraction of a position between two steps: 100.7 moved by 5 lands on step
  // 105.
  return steps_to_value_centred(static_cast<int>(position), min, max, default_value);
}

double evaluate_control_value(const control_value& v, control_param* p, double autoTarget,
                              bool centred) {
  if (!p) return 0;
  const int n = truncatedSteps(v.value);
  double result = 0;
  switch (v.kind) {
    case CV_reset:
      result = p->default_value;
      break;
    case CV_auto:
      result = autoTarget == -1 ? p->current : autoTarget;
      break;
    case CV_cut:
      result = p->min;
      break;
    case CV_boost:
      result = p->max;
      break;
    case CV_increment:
    case CV_decrement: {
      const int steps = v.kind == CV_increment ? n : -n;
      if (centred) {
        result = step_value_centred(steps, p->current, p->min, p->max, p->default_value);
      } else {
        const float moved = static_cast<float>(p->current) +
                            static_cast<float>(steps_to_delta(steps, p->min, p->max));
        // Only relative moves are limited here; a set beyond the step scale goes past min or max.
        result = clamp_value(moved, static_cast<float>(p->min), static_cast<float>(p->max));
      }
      break;
    }
    case CV_set:
      result = centred ? steps_to_value_centred(n, p->min, p->max, p->default_value)
                       : steps_to_value(n, p->min, p->max);
      break;
    default:  // temporary, string, range: no number of their own
      result = 0;
      break;
  }
  if (v.temporary) {
    if (v.pressed) {
      // Saved on the first press only, so a repeated press does not replace the old value with the
      // temporary one.
      if (p->saved == -1) p->saved = p->current;
    } else {
      // A release ignores the value computed above and returns the saved one; without an earlier
      // press there is nothing to restore and the computed value stands.
      if (p->saved != -1) result = p->saved;
      p->saved = -1;
    }
  }
  return result;
}

float snap_power_of_two(float x, float reference) {
  // The loops below would never end on zero, negative or infinite input.
  if (!(x > 0) || !(reference > 0) || std::isinf(x) || std::isinf(reference)) return reference;
  if (reference == x) return reference;
  float low = reference;
  float high = reference;
  if (reference > x) {
    while (low > x) {
      high = low;
      low /= 2;
    }
  } else {
    while (high < x) {
      low = high;
      high *= 2;
    }
  }
  // low and high are now neighbouring powers around x. For x 3 and reference 1 they are 2 and 4,
  // equally far away, and the strict comparison picks 4.
  return (x - low < high - x) ? low : high;
}

bool is_loop_length(double beats) {
  static constexpr std::array<double, 11> kLengths = {
      1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1, 2, 4, 8, 16, 32};
  // Exact comparison works because powers of two have exact double values; a length that is
  // slightly off is not accepted.
  return std::find(kLengths.begin(), kLengths.end(), beats) != kLengths.end();
}

}  // namespace dj
