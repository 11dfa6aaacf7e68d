#pragma once

namespace dj {

struct control_value;

// A parameter an action acts on. Its owner (engine, deck, sampler) keeps it
// and stores every evaluated result back into current.
struct control_param {
  control_param() = default;
  control_param(double min, double max, double default_value)
      : min(min), max(max), default_value(default_value), current(default_value) {}

  double min = 0;
  double max = 0;
  double default_value = 0;
  double saved = -1;  // restored when a temporary action is released; -1 for none
  double current = 0;
};

// Sliders, controllers and the engine share one integer scale of positions.
inline constexpr int kStepMax = 32766;
inline constexpr int kStepCentre = 16383;

// The parameter's new value for the action value v. Changes nothing in p
// but its saved field (temporary values save on press, restore on release).
// autoTarget -1 means "no target": auto then keeps the current value. On the
// centred scale 16383 is the default, whatever its place between min and max.
double evaluate_control_value(const control_value& v, control_param* p, double autoTarget,
                              bool centred);

// Plain scale: 0 is min, 32766 is max. Not clamped.
double steps_to_delta(int steps, double min, double max);
double steps_to_value(int steps, double min, double max);
double value_to_steps(double value, double min, double max);  // 0 when max == min
// Centred scale: 0 is min, 16383 default, 32766 max, each half linear.
double steps_to_value_centred(int steps, double min, double max, double default_value);
double value_to_steps_centred(double value, double min, double max, double default_value);
// current moved by delta positions on the centred scale, kept inside 0..32766.
double step_value_centred(int delta, double current, double min, double max, double default_value);

// reference x 2^k nearest to x (the larger on a tie). Both must be positive
// and finite; otherwise reference comes back unchanged.
float snap_power_of_two(float x, float reference);

// Whether beats is one of the loop lengths 1/32, 1/16, ... 16, 32.
bool is_loop_length(double beats);

}  // namespace dj
