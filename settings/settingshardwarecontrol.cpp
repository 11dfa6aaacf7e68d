#include "settings/settingshardwarecontrol.h"

namespace dj {

settings_hardware_control::settings_hardware_control(Form form, QWidget* parent)
    : settings_panel(form == Debugging ? Settings_Midi : Settings_Keyboard, parent), m_form(form) {}

settings_hardware_control::~settings_hardware_control() = default;

void settings_hardware_control::update_midi_device_list() {}

}  // namespace dj
