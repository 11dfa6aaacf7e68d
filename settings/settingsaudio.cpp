#include "settings/settingsaudio.h"

namespace dj::audio {

settings_audio::settings_audio(QWidget* parent) : settings_panel(Settings_Audio, parent) {}

settings_audio::~settings_audio() = default;

}  // namespace dj::audio
