#pragma once

#include "settings/settingspanel.h"

namespace dj {

// The general options page.
class settings_general_ui : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_general_ui(QWidget* parent = nullptr);
  ~settings_general_ui() override;
};

}  // namespace dj
