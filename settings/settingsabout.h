#pragma once

#include "settings/settingspanel.h"

namespace dj {

namespace common {
class updateChecker;
}

// The about page, with the button that fetches a newer version.
class settings_about : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_about(common::updateChecker* checker, QWidget* parent = nullptr);
  ~settings_about() override;

 signals:
  void set_apply_button_enable(bool enable);

 public slots:
  void show_update_button(QString version);
  void hide_update_button();
  void update_progress_bar(qint64 done, qint64 total);
  void error_received(QString message);

 private:
  common::updateChecker* m_checker;
};

}  // namespace dj
