/*
 * Compares gesture values and whole bindings; the binding test runs the value test last, so its
 * rules for strings and NaN hold for both.
 */
#include "skin/model/bindingequal.h"

namespace dj::model {

bool values_equal(const control_value& a, const control_value& b) {
  if (a.kind != b.kind || a.temporary != b.temporary) return false;
  if (a.kind == CV_string) return a.text == b.text;
  return a.value == b.value;  // false for NaN on either side
}

bool bindings_equal(const control_action& a, const control_action& b) {
  return a.action == b.action && a.channel == b.channel && values_equal(a.value, b.value);
}

}  // namespace dj::model
