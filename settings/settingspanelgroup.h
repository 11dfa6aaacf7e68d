#pragma once

#include <QList>

#include "settings/settingspanel.h"

class QVBoxLayout;

namespace dj {

// Several pages shown as one page of the settings window. The group owns
// its members and passes every page operation on to them in the order they
// were added.
class settings_panel_group : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_panel_group(SettingsCategory_enum category, QWidget* parent = nullptr);
  ~settings_panel_group() override;

  void addPanel(settings_panel* page);

  void load_settings() override;
  void save_settings() override;
  bool apply_settings() override;
  void cancel_settings() override;
  void default_settings() override;

 private:
  QVBoxLayout* m_layout;
  QList<settings_panel*> m_panels;
};

}  // namespace dj
