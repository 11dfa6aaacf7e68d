#include "settings/settingsgeneralui.h"

namespace dj {

settings_general_ui::settings_general_ui(QWidget* parent)
    : settings_panel(Settings_General, parent) {}

settings_general_ui::~settings_general_ui() = default;

}  // namespace dj
