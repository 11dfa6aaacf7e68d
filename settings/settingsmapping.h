#pragma once

#include "settings/settingspanel.h"

namespace dj {

// The controller mapping page.
class settings_mapping : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_mapping(QWidget* parent = nullptr);
  ~settings_mapping() override;
};

}  // namespace dj
