#pragma once

#include "settings/settingspanel.h"

namespace dj::audio {

// The recording page.
class settings_record_ui : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_record_ui(QWidget* parent = nullptr);
  ~settings_record_ui() override;
};

}  // namespace dj::audio
