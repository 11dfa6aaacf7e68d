/*
 * Checks the text form of control_value in both directions, and the record itself.
 * parse_control_value() takes out a temporary marker, recognises keywords, ranges, signed and
 * plain numbers, and keeps whatever else it gets as CV_string. format_control_value() writes a
 * record back, choosing keyword, sign or prefix by its kind. Some details do not survive the trip,
 * such as a keyword's integer or the sign of a negative set value. The later cases check copying,
 * boxing in a QVariant and the table of kinds.
 */
#include "app/controlvalue.h"

#include <gtest/gtest.h>

#include <QMetaType>

using namespace dj;

TEST(ControlValue, DefaultRecord) {
  const control_value v;
  EXPECT_EQ(v.kind, CV_auto);
  EXPECT_EQ(v.value, 0);
  // valid starts out false and parsing sets it, which tells a parsed record from an untouched one.
  EXPECT_FALSE(v.temporary || v.valid || v.pressed);
  EXPECT_TRUE(v.text.isEmpty());
  EXPECT_FALSE(v.payload.isValid());
}

// A sign picks the kind and is cut from the text, so "-2.5" is a decrement by positive 2.5, and a
// negative number never parses as CV_set. Keywords keep their whole text, and a suffix that is no
// integer counts as 0, as in "cut:x". Empty text means set to 0, which is why "temporary" alone,
// once its marker is removed, gives CV_set.
TEST(ControlValue, ParseEveryForm) {
  struct Case {
    const char* text;
    int kind;
    double value;
    bool temporary;
    const char* rest;  // the text left after parsing
  } cases[] = {
      // keywords, with and without an integer
      {"reset", CV_reset, 0, false, "reset"},
      {"auto", CV_auto, 0, false, "auto"},
      {"auto:3", CV_auto, 3, false, "auto:3"},
      {"cut", CV_cut, 0, false, "cut"},
      {"cut:x", CV_cut, 0, false, "cut:x"},
      {"boost:-2", CV_boost, -2, false, "boost:-2"},
      {"Reset", CV_string, 0, false, "Reset"},  // keywords are case-sensitive
      {"resets", CV_string, 0, false, "resets"},
      // signed numbers
      {"+5", CV_increment, 5, false, "5"},
      {"+0.25", CV_increment, 0.25, false, "0.25"},
      {"-2.5", CV_decrement, 2.5, false, "2.5"},
      {"12", CV_set, 12, false, "12"},
      {"-3", CV_decrement, 3, false, "3"},
      {"-1e-06", CV_decrement, 1e-06, false, "1e-06"},  // as a tiny step is written
      {"+2.5e-05", CV_increment, 2.5e-05, false, "2.5e-05"},
      {"0", CV_set, 0, false, "0"},
      {"", CV_set, 0, false, ""},
      {"+abc", CV_string, 0, false, "abc"},
      {"-", CV_string, 0, false, ""},
      {"play", CV_string, 0, false, "play"},
      // numbers no control takes are text
      {"nan", CV_string, 0, false, "nan"},
      {"inf", CV_string, 0, false, "inf"},
      {"+inf", CV_string, 0, false, "inf"},
      // temporary markers: one kind of marker is removed
      {"temporary", CV_set, 0, true, ""},
      {"play temporary", CV_string, 0, true, "play"},
      {"temporary_5", CV_set, 5, true, "5"},
      {"_temporary+1", CV_increment, 1, true, "1"},
      {"temporary boost", CV_boost, 0, true, "boost"},
      {"Temporary", CV_string, 0, false, "Temporary"},
      {"temporary_temporary", CV_string, 0, true, "temporary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const control_value v = parse_control_value(c.text);
    EXPECT_EQ(v.kind, c.kind);
    // The comparison is exact: the parser must reach the same double as the literal in the table.
    EXPECT_EQ(v.value, c.value);
    EXPECT_EQ(v.temporary, c.temporary);
    // Holds for every row, since text that fits no other form is still accepted as a string.
    EXPECT_TRUE(v.valid);
    // The text has no form for pressed; whoever handles the press or release sets it on the parsed
    // record.
    EXPECT_FALSE(v.pressed);
    EXPECT_EQ(v.text, c.rest);
  }
}

// After "range:" the text is split at "-" and must give exactly two numbers. "-1-2" splits into an
// empty piece, 1 and 2, so negative bounds cannot be written. A failed range becomes a string with
// both bounds 0, yet the prefix stays cut off; only an unrecognised prefix such as "Range:" is
// kept.
TEST(ControlValue, ParseRanges) {
  struct Case {
    const char* text;
    int kind;
    float low, high;
    const char* rest;
  } cases[] = {
      {"range:0.5-2", CV_range, 0.5f, 2, "0.5-2"}, {"range:10-200", CV_range, 10, 200, "10-200"},
      {"range:-1-2", CV_string, 0, 0, "-1-2"},  // three pieces
      {"range:1-x", CV_string, 0, 0, "1-x"},       {"range:", CV_string, 0, 0, ""},
      {"Range:1-2", CV_string, 0, 0, "Range:1-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const control_value v = parse_control_value(c.text);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.range_min, c.low);
    EXPECT_EQ(v.range_max, c.high);
    EXPECT_EQ(v.text, c.rest);
  }
}

// Numbers are written with six significant digits, so 1234567 becomes "1.23457e+06", and range
// bounds with three, so 1.23456 becomes "1.23". The marker " temporary" goes after whatever text
// the kind gives, even an empty one.
TEST(ControlValue, FormatEveryKind) {
  auto make = [](int kind, double value, bool temporary = false) {
    control_value v;
    v.kind = kind;
    v.value = value;
    v.temporary = temporary;
    return v;
  };
  // For a string the text field is what gets written, so it has to be filled in by hand here.
  control_value text = make(CV_string, 0);
  text.text = "deck_panel";
  control_value range = make(CV_range, 0);
  range.range_min = 0.5f;
  range.range_max = 1.23456f;
  struct Case {
    control_value v;
    const char* text;
  } cases[] = {
      {make(CV_reset, 4), "reset"},
      {make(CV_auto, 3), "auto"},  // the keyword's integer is not written
      {make(CV_cut, 0), "cut"},
      {make(CV_boost, 0, true), "boost temporary"},
      {make(CV_increment, 5), "+5"},
      {make(CV_increment, 1.0 / 3), "+0.333333"},
      {make(CV_decrement, 2.5), "-2.5"},
      {make(CV_set, 16383), "16383"},
      {make(CV_set, 1234567), "1.23457e+06"},
      {make(CV_set, -3), "-3"},
      {make(CV_temporary, 9), ""},
      {make(CV_temporary, 9, true), " temporary"},
      {text, "deck_panel"},
      {range, "range:0.5-1.23"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_control_value(c.v), c.text) << c.text;
}

// Lists only texts that are already in the written form; "auto:3", for example, would come back as
// "auto".
TEST(ControlValue, TextFormRoundTrips) {
  for (const char* text : {"reset", "auto", "cut", "boost", "+5", "-2.5", "12", "0", "play",
                           "range:0.5-2", "+1 temporary", "boost temporary", "deck_panel", "-1e-06"}) {
    EXPECT_EQ(format_control_value(parse_control_value(text)), text);
  }
  // Negative set values do not survive the text form: "-3" reads back as a
  // decrement by 3.
  control_value set;
  set.kind = CV_set;
  set.value = -3;
  const control_value back = parse_control_value(format_control_value(set));
  EXPECT_EQ(back.kind, CV_decrement);
  EXPECT_EQ(back.value, 3);
}

TEST(ControlValue, CopiesEveryFieldAndTravelsAsAMetatype) {
  control_value v = parse_control_value("+2 temporary");
  // The fields set here and below get values other than their defaults, so a copy that skipped one
  // would be noticed.
  v.pressed = true;
  v.value2 = 7;
  v.payload = QStringList{"a", "b"};
  const control_value copy = v;
  EXPECT_EQ(copy.kind, CV_increment);
  EXPECT_TRUE(copy.pressed && copy.temporary && copy.valid);
  EXPECT_EQ(copy.value2, 7);
  EXPECT_EQ(copy.payload.toStringList(), (QStringList{"a", "b"}));

  const QVariant boxed = QVariant::fromValue(v);
  // The type is known to QVariant by its name with the namespace, whatever shorter names are
  // registered besides.
  EXPECT_STREQ(boxed.typeName(), "dj::control_value");
  EXPECT_EQ(boxed.value<control_value>().payload, v.payload);
}

// Assignment over a stored value replaces everything, also with nothing:
// the target ends with the source's pressed flag and without its own text
// and payload.
TEST(ControlValue, AssignmentOverwritesFlagTextAndPayload) {
  control_value target = parse_control_value("boost");
  target.pressed = true;
  target.text = "old";
  target.payload = 5;
  // Its text is empty and its payload invalid, so the assignment has to clear the target's "old"
  // and 5 rather than keep them.
  control_value source;
  source.kind = CV_set;
  source.value = 3;
  target = source;
  EXPECT_FALSE(target.pressed);
  EXPECT_EQ(target.kind, CV_set);
  EXPECT_EQ(target.value, 3);
  EXPECT_TRUE(target.text.isEmpty());
  EXPECT_FALSE(target.payload.isValid());

  // The target's flag is false by now, so a true afterwards can only come from this source.
  control_value pressed;
  pressed.pressed = true;
  target = pressed;
  EXPECT_TRUE(target.pressed);
}

// Row n describes kind n, so a kind can serve directly as an index; a new kind must keep that
// order. Set and string have empty tokens because their text starts with no prefix.
TEST(ControlValue, KindTable) {
  const auto kinds = control_kinds();
  // Fatal, because the loop below indexes ten rows.
  ASSERT_EQ(kinds.size(), 10u);
  const char* tokens[] = {"reset", "auto", "cut", "boost", "+", "-", "", "temporary", "", "range:"};
  const char* names[] = {"reset",     "auto", "cut",       "boost",  "increment",
                         "decrement", "set",  "temporary", "string", "range"};
  for (int kind = 0; kind < 10; ++kind) {
    EXPECT_EQ(kinds[kind].kind, kind);
    // Compares the characters, since the table holds C strings whose pointers may differ.
    EXPECT_STREQ(kinds[kind].token, tokens[kind]);
    EXPECT_STREQ(kinds[kind].name, names[kind]);
  }
}
