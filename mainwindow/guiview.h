#pragma once

#include <QVariant>
#include <QWidget>

#include "app/controlvalue.h"
#include "app/settingscategory.h"
#include "app/uiactions.h"
#include "audio/engine/audioenums.h"

namespace dj::dbase {
class PlaylistStore;
}

namespace dj::view {

// The main window hub: the skin's actions leave through send_ui_action, the
// engine's state values and errors come in through the two slots.
class GUIView : public QWidget {
  Q_OBJECT
 public:
  explicit GUIView(QWidget* parent = nullptr);
  ~GUIView() override;

  // Announces the stored list of visible panels to the engine.
  virtual void show_visible_panels();

  // The program's one playlist store: the library's playlist files are
  // written through it, off this thread. It goes with the window, so the
  // playlists saved before quitting are written before the library is
  // stored. Made on first use, on the library that is open then.
  dbase::PlaylistStore* playlistStore();

 signals:
  void send_ui_action(dj::UIActionEnum action, int channel, dj::control_value value);

 public slots:
  virtual void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  virtual void received_error(dj::DJErrorEnum category, int channel, QVariant value);
  virtual void app_settings_changed(SettingsCategory_enum category);

 private:
  dbase::PlaylistStore* m_playlistStore = nullptr;
};

}  // namespace dj::view
