#pragma once

#include <QHash>
#include <QList>
#include <QStringList>

#include "app/panelswitching.h"
#include "app/settingscategory.h"
#include "skin/model/viewhub.h"

class QCloseEvent;
class QKeyEvent;

namespace dj {
namespace dbase {
class PlaylistStore;
}
class Virtual_panel;
namespace common {
class SplashScreen;
}
}  // namespace dj

namespace dj::view {

class SkinShortcut;

// The main window hub. The views reach it as a view_hub: the skin's
// actions come in through receive_action, and the window handles its own
// (close, minimise, maximise, about, settings, the panel actions) and sends
// the rest on to the engine; the engine's state values and errors come in
// through the hub's slots and go on to the views. It keeps the registry of
// the switchable panels and asks before the program quits.
class GUIView : public view_hub {
  Q_OBJECT
 public:
  explicit GUIView(QWidget* parent = nullptr);
  // Stores the visible panels (setting "visible-panels").
  ~GUIView() override;

  // Sends the panel registry to the engine, which keeps the names and
  // groups for its own panel switching and answers with property 97.
  virtual void show_visible_panels();

  // The program's one playlist store: the library's playlist files are
  // written through it, off this thread. It goes with the window, so the
  // playlists saved before quitting are written before the library is
  // stored. Made on first use, on the library that is open then.
  dbase::PlaylistStore* playlistStore();

 public slots:
  void received_audio_property_changed(dj::AUDIOEnum property, int channel,
                                       QVariant value) override;
  void received_error(dj::DJErrorEnum category, int channel, QVariant value) override;
  void receive_action(dj::UIActionEnum action, int channel, dj::control_value value) override;
  // The keyboard settings (category 5) rebuild the keyboard shortcuts from
  // the shortcut list; other categories change nothing here.
  virtual void app_settings_changed(SettingsCategory_enum category);
  // A shortcut's key went down: its bindings' actions go to the engine,
  // pressed, in list order.
  void receive_keyboard_shortcut_press();

 protected:
  // The quit confirmation, for the close action and for a close from the
  // window manager (Alt+F4, the taskbar) alike.
  void closeEvent(QCloseEvent* event) override;
  // A key released without Shift, Ctrl, Alt or Meta held releases every
  // pressed shortcut: their momentary bindings send their release.
  void keyReleaseEvent(QKeyEvent* event) override;
  // Losing the active state releases every pressed shortcut, since the
  // key's release goes to another window.
  void changeEvent(QEvent* event) override;

  // Registers a group of panel objects: each under its name, then the
  // names of those not hidden as visible, then each name under its group.
  void registerPanels(const QList<Virtual_panel*>& group);

  // The panels by name; one name may stand for several objects, in
  // registration order. Not owned: the panels are the window's children.
  PanelsByName panels;
  // The panel names by group, one entry per registered object.
  PanelNamesByGroup panel_groups;
  // The names of the panels taken as visible, in the order they became so.
  QStringList visible_panels;
  dj::common::SplashScreen* about_splash = nullptr;
  bool deck_playing[2] = {false, false};
  // Set by the close action; a close from the window manager leaves it.
  bool close_requested_by_action = false;
  // The live keyboard shortcuts, one per distinct key, in creation order;
  // children of the window.
  QList<SkinShortcut*> shortcuts;

 private:
  void hidePanels(const control_value& value);
  void releasePressedShortcuts();

  dbase::PlaylistStore* m_playlistStore = nullptr;
};

}  // namespace dj::view
