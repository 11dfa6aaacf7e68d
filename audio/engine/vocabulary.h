/*
 * Takes the control vocabulary from the application's headers when they can be found, and
 * otherwise declares a small set of the same names itself. The fallback also maps parameter values
 * onto a scale of 0 to 32766 steps, either straight across the range or with the default value in
 * the middle.
 */
#pragma once

// The control vocabulary the engine speaks: actions, control values and
// parameters.
#if __has_include("app/controlparam.h")
#include "app/controlparam.h"
#include "app/controlvalue.h"
#include "app/uiactions.h"
#else
// Until the vocabulary joins djcore: the few of its names the engine uses,
// with the same shapes.
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace dj {

struct control_param {
  control_param() = default;
  control_param(double min, double max, double default_value)
      : min(min), max(max), default_value(default_value), current(default_value) {}
  double min = 0;
  double max = 0;
  double default_value = 0;
  double saved = -1;
  double current = 0;
};

inline constexpr int kStepMax = 32766;
// Half of kStepMax, so both halves of the centred scale have 16383 steps.
inline constexpr int kStepCentre = 16383;

inline double value_to_steps(double value, double min, double max) {
  // An empty range would divide by zero. Values outside the range are not clamped and give steps
  // below 0 or above kStepMax.
  if (max == min) return 0;
  return (value - min) / (max - min) * kStepMax;
}

// Scales each side of the default on its own. With min 0, max 4 and default 1, the value 0.5 gives
// 8191.5 and 2.5 gives 24574.5. For a value within min to max neither divisor can be zero.
inline double value_to_steps_centred(double value, double min, double max, double default_value) {
  if (value > default_value) {
    const float fraction =
        static_cast<float>(value - default_value) / static_cast<float>(max - default_value);
    return kStepCentre + kStepCentre * double(fraction);
  }
  if (value < default_value) {
    const float fraction =
        static_cast<float>(value - min) / static_cast<float>(default_value - min);
    return kStepCentre * double(fraction);
  }
  return kStepCentre;
}

enum control_kind : int {
  CV_reset = 0,
  CV_auto = 1,
  CV_cut = 2,
  CV_boost = 3,
  CV_increment = 4,
  CV_decrement = 5,
  CV_set = 6,
  CV_temporary = 7,
  CV_string = 8,
  CV_range = 9,
};

struct control_value {
  int kind = CV_auto;
  double value = 0;
  double value2 = 0;
  bool temporary = false;
  bool valid = false;
  bool pressed = false;
  QString text;
  float range_min = 0;
  float range_max = 0;
  QVariant payload;
};

enum UIActionEnum : int {
  UI_nothing = 0,
  UI_close = 1,
  UI_effect_select = 46,
  UI_set_limits_param1 = 120,
};

}  // namespace dj

Q_DECLARE_METATYPE(dj::control_value)
Q_DECLARE_METATYPE(dj::UIActionEnum)
#endif
