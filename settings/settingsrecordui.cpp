#include "settings/settingsrecordui.h"

namespace dj::audio {

settings_record_ui::settings_record_ui(QWidget* parent) : settings_panel(Settings_Record, parent) {}

settings_record_ui::~settings_record_ui() = default;

}  // namespace dj::audio
