#pragma once

#include "app/settingsrecords.h"
#include "settings/settingspanel.h"

namespace dj {

// The mixer and crossfader-curve page.
class settings_mixer_ui : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_mixer_ui(QWidget* parent = nullptr);
  ~settings_mixer_ui() override;

  // The page's current mixer settings.
  const cfg_mixer& mixerSettings() const { return m_settings; }

 signals:
  void MixerValuesChanged(cfg_mixer values);

 private:
  cfg_mixer m_settings;
};

}  // namespace dj
