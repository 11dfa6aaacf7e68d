#include "skin/model/viewhub.h"

namespace dj::view {

view_hub::view_hub(QWidget* parent) : QMainWindow(parent) {}

view_hub::~view_hub() = default;

void view_hub::received_audio_property_changed(AUDIOEnum property, int channel, QVariant value) {
  emit send_audio_property_changed(property, channel, value);
  // The engine's answer to a zoom sent from elsewhere reaches the views as
  // the zoom action itself.
  if (property == AUDIO_ZOOM && value.metaType() == QMetaType::fromType<control_value>())
    emit send_private_ui_action(UI_zoom, channel, value.value<control_value>());
}

void view_hub::received_error(DJErrorEnum category, int channel, QVariant value) {
  emit send_error(category, channel, value);
}

void view_hub::receive_action(UIActionEnum action, int channel, control_value value) {
  if (action == UI_nothing) return;
  emit send_ui_action(action, channel, value);
  if (action == UI_zoom) emit send_private_ui_action(action, channel, value);
}

}  // namespace dj::view
