#pragma once

#include "app/controlvalue.h"
#include "app/uiactions.h"

namespace dj::model {

// What one gesture on a control sends: an action on a channel with a value.
// A plain record copied by value; a view may change its value in place (a
// menu choice), and the next gesture sends the changed value.
struct control_action {
  UIActionEnum action = UI_nothing;
  int channel = 0;
  control_value value;  // kind auto, every flag false, no text, no payload
};

}  // namespace dj::model
