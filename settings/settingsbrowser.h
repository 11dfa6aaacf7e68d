#pragma once

#include "settings/settingspanel.h"

namespace dj {

// The library browser and genre colour page.
class settings_browser : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_browser(QWidget* parent = nullptr);
  ~settings_browser() override;
};

}  // namespace dj
