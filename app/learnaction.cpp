/*
 * Passes the control's action, channel and value on through app_settings' control_learned signal.
 */
#include "app/learnaction.h"

#include "app/appsettings.h"

namespace dj::view {

void learn_action(UIActionEnum action, int channel, const control_value& value) {
  emit app_settings::instance().control_learned(action, channel, value);
}

}  // namespace dj::view
