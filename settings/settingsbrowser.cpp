#include "settings/settingsbrowser.h"

namespace dj {

settings_browser::settings_browser(QWidget* parent) : settings_panel(Settings_Browser, parent) {}

settings_browser::~settings_browser() = default;

}  // namespace dj
