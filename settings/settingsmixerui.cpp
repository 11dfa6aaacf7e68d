#include "settings/settingsmixerui.h"

namespace dj {

settings_mixer_ui::settings_mixer_ui(QWidget* parent) : settings_panel(Settings_Mixer, parent) {}

settings_mixer_ui::~settings_mixer_ui() = default;

}  // namespace dj
