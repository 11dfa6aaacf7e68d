#pragma once

#include "app/controlvalue.h"
#include "app/uiactions.h"

namespace dj::view {

// What a skin control calls in place of performing its action while learn
// mode is on: the mapping editor (or the shortcut page) that started the
// learn takes the action, channel and value from control_learned.
void learn_action(UIActionEnum action, int channel, const control_value& value);

}  // namespace dj::view
