/*
 * Checks the arithmetic that turns a control_value into a new value for a control_param. Controls
 * work in steps from 0 to 32766 with the middle at 16383, and evaluate_control_value() maps them
 * to the parameter's range, either evenly or with each half scaled on its own around the default.
 * It returns the result and leaves current to the caller; for temporary values it also keeps the
 * earlier value in saved. The remaining cases cover the step conversions, snapping to power-of-two
 * multiples, loop lengths and the search for a named parent.
 */
#include "app/controlparam.h"

#include <gtest/gtest.h>

#include <QObject>

#include "app/controlvalue.h"
#include "app/findparent.h"

using namespace dj;

namespace {

control_value value(int kind, double v = 0, bool temporary = false, bool pressed = false) {
  control_value cv;
  cv.kind = kind;
  cv.value = v;
  cv.temporary = temporary;
  cv.pressed = pressed;
  return cv;
}

}  // namespace

TEST(ControlParam, Construction) {
  const control_param plain;
  EXPECT_EQ(plain.min, 0);
  EXPECT_EQ(plain.max, 0);
  // -1 marks that no value is saved.
  EXPECT_EQ(plain.saved, -1);
  // The arguments are minimum, maximum and default, and current starts at the default.
  const control_param p(-1, 3, 0.5);
  EXPECT_EQ(p.current, 0.5);
  EXPECT_EQ(p.saved, -1);
}

TEST(ControlParam, EvaluateOnThePlainScale) {
  struct Case {
    const char* name;
    control_value v;
    double current;
    double autoTarget;
    double expected;
  } cases[] = {
      {"reset", value(CV_reset), 0.9, -1, 0.5},
      {"auto with target", value(CV_auto), 0.9, 0.25, 0.25},
      {"auto without target", value(CV_auto), 0.9, -1, 0.9},
      {"cut", value(CV_cut), 0.9, -1, 0},
      {"boost", value(CV_boost), 0.1, -1, 1},
      {"increment clamps", value(CV_increment, 3277), 0.95, -1, 1.0},
      {"decrement clamps", value(CV_decrement, 3277), 0.05, -1, 0.0},
      {"increment", value(CV_increment, 16383), 0.25, -1, 0.75},
      {"increment truncates steps", value(CV_increment, 16383.9), 0.25, -1, 0.75},
      {"negative increment", value(CV_increment, -16383), 0.75, -1, 0.25},
      {"set 0", value(CV_set, 0), 0.3, -1, 0},
      {"set middle", value(CV_set, 16383), 0.3, -1, 0.5},
      {"set top", value(CV_set, 32766), 0.3, -1, 1},
      {"set beyond the scale is not clamped", value(CV_set, 65532), 0.3, -1, 2},
      {"string", value(CV_string, 5), 0.3, -1, 0},
      {"range", value(CV_range, 5), 0.3, -1, 0},
      {"huge increment saturates", value(CV_increment, 1e300), 0.3, -1, 1},
      {"huge decrement saturates", value(CV_decrement, 1e300), 0.3, -1, 0},
  };
  for (const Case& c : cases) {
    control_param p(0, 1, 0.5);
    p.current = c.current;
    // The tolerance is finer than one step (about 0.00003 here), so a fraction of a step that was
    // not cut off would show.
    EXPECT_NEAR(evaluate_control_value(c.v, &p, c.autoTarget, false), c.expected, 1e-6) << c.name;
    EXPECT_EQ(p.current, c.current) << c.name;  // the owner stores the result
    EXPECT_EQ(p.saved, -1) << c.name;
  }
}

// With min 1 and max 0, clamping must use the smaller and the larger bound, not min and max as
// named. From 0.05, 3277 steps lead to -0.05, which stops at 0.
TEST(ControlParam, PlainIncrementOnAReversedRangeStaysBetweenTheBounds) {
  control_param p(1, 0, 0.5);
  p.current = 0.05;
  // The delta of a reversed range is negative: +3277 steps move down.
  EXPECT_FLOAT_EQ(evaluate_control_value(value(CV_increment, 3277), &p, -1, false), 0.0f);
  p.current = 0.95;
  // A decrement subtracts the negative delta and so moves up: 0.95 would become 1.05 and stops at
  // 1.
  EXPECT_FLOAT_EQ(evaluate_control_value(value(CV_decrement, 3277), &p, -1, false), 1.0f);
}

TEST(ControlParam, EvaluateOnTheCentredScale) {
  // The default sits off the middle of the range: each half maps on its own.
  struct Case {
    const char* name;
    control_value v;
    double current;
    double expected;
  } cases[] = {
      {"set 0 is the minimum", value(CV_set, 0), 0, -12},
      {"set 16383 is the default", value(CV_set, 16383), 0, 0},
      {"set 32766 is the maximum", value(CV_set, 32766), 0, 6},
      {"set in the lower half", value(CV_set, 8191.5), 0, -6.000366},
      {"set in the upper half", value(CV_set, 24574.5), 0, 2.999817},
      {"increment from the default", value(CV_increment, 16383), 0, 6},
      {"increment stops at the top", value(CV_increment, 30000), 3, 6},
      {"decrement stops at the bottom", value(CV_decrement, 40000), 3, -12},
      {"decrement crosses the default", value(CV_decrement, 16383), 3, -6.000366},
      {"cut", value(CV_cut), 3, -12},
      {"reset", value(CV_reset), 3, 0},
  };
  for (const Case& c : cases) {
    control_param p(-12, 6, 0);
    p.current = c.current;
    EXPECT_NEAR(evaluate_control_value(c.v, &p, -1, true), c.expected, 1e-4) << c.name;
  }
}

TEST(ControlParam, StepConversions) {
  EXPECT_DOUBLE_EQ(steps_to_value(16383, 0, 2), 1);
  EXPECT_DOUBLE_EQ(value_to_steps(1, 0, 2), 16383);
  // An empty range gives 0 steps instead of a division by zero.
  EXPECT_EQ(value_to_steps(5, 3, 3), 0);
  EXPECT_DOUBLE_EQ(value_to_steps(3, 0, 2), 49149);  // not clamped
  // A delta leaves out the minimum: a full scale downwards on 1..3 is -2.
  EXPECT_DOUBLE_EQ(steps_to_delta(-32766, 1, 3), -2);
  // Samples both ends and the steps around 16383, where the two halves meet.
  for (int steps : {0, 1, 8000, 16382, 16383, 16384, 30000, 32766}) {
    const double v = steps_to_value_centred(steps, -12, 6, 0);
    EXPECT_NEAR(value_to_steps_centred(v, -12, 6, 0), steps, 0.01) << steps;
  }
  EXPECT_EQ(value_to_steps_centred(0, -12, 6, 0), 16383);
  // One step down from the minimum stays at the minimum.
  EXPECT_DOUBLE_EQ(step_value_centred(-1, -12, -12, 6, 0), -12);
}

TEST(ControlParam, TemporaryValuesRestoreOnRelease) {
  control_param p(0, 1, 0.5);
  p.current = 0.4;
  // Press and release carry the same command and differ only in the pressed flag.
  const control_value press = value(CV_boost, 0, true, true);
  const control_value release = value(CV_boost, 0, true, false);

  EXPECT_EQ(evaluate_control_value(press, &p, -1, false), 1);
  EXPECT_EQ(p.saved, 0.4);
  p.current = 1;
  // A second press before the release keeps the first saved value.
  EXPECT_EQ(evaluate_control_value(press, &p, -1, false), 1);
  // Saving again would store the boosted 1, and the release could no longer return to 0.4.
  EXPECT_EQ(p.saved, 0.4);
  EXPECT_EQ(evaluate_control_value(release, &p, -1, false), 0.4);
  EXPECT_EQ(p.saved, -1);
  // A release without a press leaves the computed value.
  p.current = 0.4;
  // saved is back at -1, so there is nothing to restore and the boost result 1 comes back.
  EXPECT_EQ(evaluate_control_value(release, &p, -1, false), 1);

  // A present value of exactly -1 looks like "nothing saved".
  control_param q(-2, 2, 0);
  q.current = -1;
  EXPECT_EQ(evaluate_control_value(press, &q, -1, false), 2);
  q.current = 2;
  EXPECT_EQ(evaluate_control_value(release, &q, -1, false), 2);
}

// Candidates are the reference times a power of two, and the plain distance decides, not the
// ratio: 3000 is 952 from 2048 and 1096 from 4096, so 2048 wins. For an x of zero or below, or a
// zero reference, the reference itself is returned.
TEST(ControlParam, SnapToPowerOfTwoMultiples) {
  struct Case {
    float x, reference, expected;
  } cases[] = {
      {100, 64, 128},  // 28 away against 36
      {96, 64, 128},   // a tie goes to the larger
      {80, 64, 64},    {64, 64, 64},    {128, 64, 128},
      {20, 64, 16},    {24, 64, 32},  // tie below the reference
      {0.7f, 1, 0.5f}, {3000, 1, 2048}, {0.01f, 100, 0.01220703f},
      {0, 64, 64},     {-5, 64, 64},    {5, 0, 0},  // refused inputs
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(snap_power_of_two(c.x, c.reference), c.expected) << c.x << " " << c.reference;
}

// Accepted are the powers of two from 1/32 to 32. Doubles hold these exactly, so the comparison
// can be exact, and 0.03125001 fails.
TEST(ControlParam, LoopLengths) {
  for (double beats : {1.0 / 32, 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0})
    EXPECT_TRUE(is_loop_length(beats)) << beats;
  for (double beats : {0.0, 0.75, 3.0, 64.0, 1.0 / 64, -1.0, 0.03125001})
    EXPECT_FALSE(is_loop_length(beats)) << beats;
}

TEST(FindParentByName, WalksFromTheObjectItselfUpward) {
  // Declared from parent to child, so each child is destroyed first and leaves its parent's list;
  // the parent never deletes an object on the stack.
  QObject root;
  root.setObjectName("resizable_skin");
  QObject middle(&root);
  middle.setObjectName("deck1_panel_widget");
  QObject leaf(&middle);
  EXPECT_EQ(find_parent_by_name(&leaf, "resizable_skin"), &root);
  EXPECT_EQ(find_parent_by_name(&middle, "deck1_panel_widget"), &middle);
  EXPECT_EQ(find_parent_by_name(&root, "resizable_skin"), &root);
  EXPECT_EQ(find_parent_by_name(&leaf, "Resizable_skin"), nullptr);
  EXPECT_EQ(find_parent_by_name(&leaf, "absent"), nullptr);
  EXPECT_EQ(find_parent_by_name(nullptr, "resizable_skin"), nullptr);
}
