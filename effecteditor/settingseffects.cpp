#include "effecteditor/settingseffects.h"

namespace dj::audio {

settings_effects::settings_effects(EffectConfig* config, QWidget* parent)
    : settings_panel(Settings_Effects, parent), m_config(config) {}

settings_effects::~settings_effects() = default;

}  // namespace dj::audio
