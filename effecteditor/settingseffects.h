#pragma once

#include "settings/settingspanel.h"

namespace dj::audio {

class EffectConfig;

// The effects page of the settings window, shown only with "-debug": builds
// custom effects as chains of filters.
class settings_effects : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_effects(EffectConfig* config, QWidget* parent = nullptr);
  ~settings_effects() override;

 private:
  EffectConfig* m_config;
};

}  // namespace dj::audio
