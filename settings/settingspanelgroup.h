#pragma once

#include <QList>
#include <memory>

#include "app/settingspanel.h"

namespace Ui {
class settings_panel_group;
}

namespace dj {

// Several pages shown as one page of the settings window, one above the
// other, with a "Default" button below them. The group owns its members and
// passes every page operation on to them in the order they were added; a
// member's refusal is the group's.
class settings_panel_group : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_panel_group(QWidget* parent = nullptr);
  ~settings_panel_group() override;

  void add_panel(settings_panel* page);

  void load_settings() override;
  void save_settings() override;
  bool apply_settings() override;
  void cancel_settings() override;

 public slots:
  void default_settings() override;

 private:
  std::unique_ptr<Ui::settings_panel_group> m_form;
  QList<settings_panel*> m_panels;
};

}  // namespace dj
