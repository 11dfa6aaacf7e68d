#include "settings/settingsmapping.h"

namespace dj {

settings_mapping::settings_mapping(QWidget* parent) : settings_panel(Settings_Mapping, parent) {}

settings_mapping::~settings_mapping() = default;

}  // namespace dj
