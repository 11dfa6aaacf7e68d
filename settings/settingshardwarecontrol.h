#pragma once

#include "settings/settingspanel.h"

namespace dj {

// The hardware control page: controllers and keyboard shortcuts, or, in its
// debugging form, the controllers' raw messages.
class settings_hardware_control : public settings_panel {
  Q_OBJECT
 public:
  enum Form { Ordinary, Debugging };
  explicit settings_hardware_control(Form form, QWidget* parent = nullptr);
  ~settings_hardware_control() override;

 public slots:
  // Re-reads the list of controllers.
  void update_midi_device_list();

 private:
  Form m_form;
};

}  // namespace dj
