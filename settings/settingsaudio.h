#pragma once

#include "settings/settingspanel.h"

namespace dj::audio {

// The audio devices and routing page.
class settings_audio : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_audio(QWidget* parent = nullptr);
  ~settings_audio() override;

 signals:
  // The audio routing was applied: the engine reopens its outputs.
  void settings_audio_changed();
};

}  // namespace dj::audio
