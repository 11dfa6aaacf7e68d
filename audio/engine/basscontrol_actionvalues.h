#pragma once
// How the engine's action handlers read an action's value; shared by the
// basscontrol_*.cpp files that handle actions, and by nothing else.
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/controlparam.h"
#include "app/controlvalue.h"
#include "audio/records/basserror.h"

namespace dj::audio::action_values {

// value truncated toward zero; numbers beyond int saturate.
inline int wholeValue(double value) {
  constexpr double kLimit = std::numeric_limits<int>::max();
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

inline double clampSeconds(double t, double length) { return std::max(0.0, std::min(t, length)); }

inline bool isDecrement(const control_value& v) { return v.kind == CV_decrement; }

inline QVariant audioProp(const control_param& p) { return makeAudioPropVariant(p, false); }

}  // namespace dj::audio::action_values
