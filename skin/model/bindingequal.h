#pragma once

#include "app/controlvalue.h"
#include "skin/model/controlaction.h"

namespace dj::model {

// Whether two gesture values say the same thing, as a skin file compares
// them: the same kind and temporary flag and, for a string the same text,
// for any other kind the same number. A number that is not a number equals
// nothing. The second number, the range, the valid and pressed flags and
// the payload do not count.
bool values_equal(const control_value& a, const control_value& b);

// Same action, same channel and equal values. A record writes a gesture's
// value only when its binding is not equal to the main one, and changing
// the main value carries over to the gestures that were equal to it.
bool bindings_equal(const control_action& a, const control_action& b);

}  // namespace dj::model
