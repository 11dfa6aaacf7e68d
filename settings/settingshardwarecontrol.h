#pragma once

#include <QList>
#include <memory>
#include <vector>

#include "controllers/consoleid.h"
#include "settings/settingspanel.h"

namespace dj {

class ControllerMapping;

// The hardware control page: controllers and keyboard shortcuts, or, in its
// debugging form, the controllers' raw messages. The debugging form decides
// which controllers run: the built-in identities and those stored under
// "midi-devices", each with its mapping, whenever the present devices
// change.
class settings_hardware_control : public settings_panel {
  Q_OBJECT
 public:
  enum Form { Ordinary, Debugging };
  explicit settings_hardware_control(Form form, QWidget* parent = nullptr);
  ~settings_hardware_control() override;

  // The identity patterns of the maker's own controllers.
  static QList<console_id> builtInControllers();

  const QList<console_id>& chosenControllers() const { return m_chosen; }

 public slots:
  // Debugging form: the configured controllers become the chosen ones that
  // are present (up to five), each with its mapping loaded; a mapping goes
  // with its bindings when its device does. Announces settings category 3
  // when the configured list changed.
  void update_midi_device_list();

 private:
  void loadControllerList();

  Form m_form;
  QList<console_id> m_chosen;
  std::vector<std::unique_ptr<ControllerMapping>> m_mappings;
};

}  // namespace dj
