#pragma once

#include "app/settingscategory.h"
#include "skin/model/viewhub.h"

namespace dj::view {

// The main window hub. The views reach it as a view_hub: the skin's
// actions leave through send_ui_action, the engine's state values and
// errors come in through the hub's slots and go on to the views.
class GUIView : public view_hub {
  Q_OBJECT
 public:
  explicit GUIView(QWidget* parent = nullptr);
  ~GUIView() override;

  // Announces the stored list of visible panels to the engine.
  virtual void show_visible_panels();

 public slots:
  virtual void app_settings_changed(SettingsCategory_enum category);
};

}  // namespace dj::view
