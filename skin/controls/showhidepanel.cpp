/*
 * Makes one widget visible or hidden as its deck's source mode changes, driven by a property
 * signal from the view hub.
 */
#include "skin/controls/showhidepanel.h"

#include "skin/controls/viewwiring.h"

namespace dj::view {

namespace {
constexpr int kExternalInput = 3;
}

show_hide_panel::show_hide_panel(QWidget* parent, int channel)
    : QWidget(parent), m_channel(channel) {
  // Where no hub is found nothing is connected, and the panel's visibility is left alone.
  if (view_hub* hub = ViewWiring::find_hub(this))
    connect(hub, &view_hub::send_audio_property_changed, this,
            &show_hide_panel::received_audio_property_changed);
}

void show_hide_panel::received_audio_property_changed(AUDIOEnum property, int channel,
                                                      QVariant value) {
  if (channel != m_channel || property != AUDIO_PANEL_MODE) return;
  setVisible(value.toInt() != kExternalInput);
}

}  // namespace dj::view
