#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <span>

namespace dj {

// What an action does with the parameter it addresses.
enum control_kind : int {
  CV_reset = 0,      // back to the default
  CV_auto = 1,       // the matching value (for the pitch: the other deck's BPM)
  CV_cut = 2,        // the minimum
  CV_boost = 3,      // the maximum
  CV_increment = 4,  // up by value steps
  CV_decrement = 5,  // down by value steps
  CV_set = 6,        // to value on the 0..32766 step scale
  CV_temporary = 7,  // never produced by parsing: "temporary" sets the flag instead
  CV_string = 8,     // the text itself
  CV_range = 9,      // range_min..range_max
};

// The value that travels with every action. Skins, controller mappings and
// keyboard shortcuts store it in its text form (parse/format below).
struct control_value {
  int kind = CV_auto;
  double value = 0;
  double value2 = 0;       // carried along unchanged
  bool temporary = false;  // holds only while the key, button or pad is pressed
  bool valid = false;
  bool pressed = false;  // temporary actions: true on press, false on release
  QString text;          // what is left of the text after parsing
  float range_min = 0;
  float range_max = 0;
  QVariant payload;  // an extra value some actions carry (names, a file path)
};

// One row of the kind table: token is the text form ("" for set and string),
// name and description are labels for editors.
struct control_kind_info {
  int kind;
  const char* token;
  const char* name;
  const char* description;
};
std::span<const control_kind_info> control_kinds();

// Text form: "reset", "auto", "cut", "boost" (optionally ":" and an integer),
// "+n" (increment), "-n" (decrement), "n" (set), "range:a-b"; anything else
// is a string. One "temporary" marker ("temporary", "_temporary",
// "temporary_", "temporary " or " temporary") makes the action momentary.
// Every text gives a valid value.
control_value parse_control_value(const QString& text);
// The inverse. A negative set value reads back as a decrement: "-3".
QString format_control_value(const control_value& value);

// Field by field, the payload included.
bool sameControlValue(const control_value& a, const control_value& b);

}  // namespace dj

Q_DECLARE_METATYPE(dj::control_value)
