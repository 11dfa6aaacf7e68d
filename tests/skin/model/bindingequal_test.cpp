// Gesture values and bindings compared as a skin file compares them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "skin/model/bindingequal.h"

namespace {

using namespace dj;
using dj::model::bindings_equal;
using dj::model::control_action;
using dj::model::values_equal;

// Fields not set here keep their default-constructed state, so two values built from the same
// arguments differ only where a test changes them afterwards.
control_value value_of(int kind, double number, const QString& text = {}, bool temporary = false) {
  control_value v;
  v.kind = kind;
  v.value = number;
  v.text = text;
  v.temporary = temporary;
  return v;
}

TEST(BindingEquality, Values) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* what;
    control_value a, b;
    bool equal;
  };
  // Both are CV_set 5 and then differ in five other fields, some set on one side and some on the
  // other; the last row expects them to be equal all the same.
  control_value rangeA = value_of(CV_set, 5), rangeB = value_of(CV_set, 5);
  rangeA.value2 = 1;
  rangeA.range_min = 0.5f;
  rangeA.valid = true;
  rangeB.pressed = true;
  rangeB.payload = QStringLiteral("/a.mp3");
  // The kind decides which field counts: the text for CV_string, the number for CV_set. A NaN
  // number therefore makes a CV_set value unequal even to its twin, while a CV_string value never
  // looks at it.
  const Row rows[] = {
      {"strings: same text, other numbers", value_of(CV_string, 1, "x"),
       value_of(CV_string, 2, "x"), true},
      {"strings: other text", value_of(CV_string, 1, "x"), value_of(CV_string, 1, "y"), false},
      {"set: same number, other texts", value_of(CV_set, 3, "a"), value_of(CV_set, 3, "b"), true},
      {"set: other numbers", value_of(CV_set, 3), value_of(CV_set, 4), false},
      {"other kinds", value_of(CV_set, 3), value_of(CV_increment, 3), false},
      {"temporary on one side", value_of(CV_auto, 0), value_of(CV_auto, 0, {}, true), false},
      {"temporary on both", value_of(CV_cut, 0, {}, true), value_of(CV_cut, 0, {}, true), true},
      {"NaN against itself", value_of(CV_set, nan), value_of(CV_set, nan), false},
      {"NaN against a number", value_of(CV_set, nan), value_of(CV_set, 0), false},
      {"NaN in a string's number", value_of(CV_string, nan, "t"), value_of(CV_string, nan, "t"),
       true},
      {"second number, range, flags and payload ignored", rangeA, rangeB, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(values_equal(row.a, row.b), row.equal) << row.what;
    // Equality must not depend on the order: a check of the temporary flag on the left side only
    // would pass one direction and fail here.
    EXPECT_EQ(values_equal(row.b, row.a), row.equal) << row.what << " (swapped)";
  }
}

TEST(BindingEquality, BindingsCompareActionChannelAndValue) {
  control_action main;
  main.action = UI_play_pause;
  main.channel = 1;
  main.value = parse_control_value("5");
  control_action same = main;
  EXPECT_TRUE(bindings_equal(main, same));
  // The pressed flag is no part of a binding's identity, so the copy still matches.
  same.value.pressed = true;
  EXPECT_TRUE(bindings_equal(main, same));

  // Each copy departs from main in one member, so a failed expectation names the member that was
  // not compared.
  control_action otherAction = main;
  otherAction.action = UI_pause;
  control_action otherChannel = main;
  otherChannel.channel = 2;
  control_action otherValue = main;
  // The sign must survive parsing: were "+5" read as the same kind and number as "5", these
  // bindings would be equal.
  otherValue.value = parse_control_value("+5");
  EXPECT_FALSE(bindings_equal(main, otherAction));
  EXPECT_FALSE(bindings_equal(main, otherChannel));
  EXPECT_FALSE(bindings_equal(main, otherValue));
}

}  // namespace
