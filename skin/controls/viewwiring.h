#pragma once

#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include "app/appsettings.h"
#include "audio/engine/basscontrol.h"
#include "skin/model/viewhub.h"

namespace dj::view {

// Which rows of the connection table a view makes.
enum class ViewKind {
  Button,
  Slider,
  TextZone,
  DropZone,
  Rhythm,
  SongPos,
  Visual,
  Panel,
  BeatArrows,
  Logo,
};

// Connects a skin view to the main window, the engine and the settings hub
// when it is constructed. The main window is the first of the view and its
// ancestors named "resizable_skin", and only when it is a view_hub; any
// other object of that name, or none, leaves the view wholly unconnected
// and working on its own. The connections are typed, so a view lacking a slot
// its kind needs does not compile.
//
// State reaches the views from the engine through one queued connection to
// the hub, which re-emits it directly to every view. Positions and meters go
// from the engine straight to the views that draw them, queued.
class ViewWiring {
 public:
  static view_hub* find_hub(QObject* view);

  // Makes the rows of kind for view; returns the hub it found, or null.
  template <ViewKind K, class View>
  static view_hub* connect(View* view);

  // The engine rows a view makes on demand (the text zone, when its text
  // needs positions or meters); each returns the connection made.
  template <class View>
  static QMetaObject::Connection connect_positions(View* view) {
    return QObject::connect(audio::BassControl::instance(),
                            &audio::BassControl::send_audio_position_changed, view,
                            &View::received_audio_position_changed, Qt::QueuedConnection);
  }
  template <class View>
  static QMetaObject::Connection connect_visuals(View* view) {
    return QObject::connect(audio::BassControl::instance(),
                            &audio::BassControl::send_audio_visuals_changed, view,
                            &View::received_audio_visual_changed, Qt::QueuedConnection);
  }

 private:
  struct Rows {
    bool actions;    // view do_action -> hub receive_action
    bool privates;   // hub send_private_ui_action -> view
    bool state;      // hub send_audio_property_changed -> view
    bool errorsOut;  // view send_error -> hub received_error
    bool errorsIn;   // hub send_error -> view received_error
    bool uiActions;  // hub send_ui_action -> view received_ui_action
    bool positions;  // engine send_audio_position_changed -> view
    bool visuals;    // engine send_audio_visuals_changed -> view
    bool settings;   // settings hub settings_changed -> view
  };
  static constexpr Rows rows(ViewKind kind) {
    switch (kind) {
      case ViewKind::Button:
        return {true, true, true, true, false, false, false, false, true};
      case ViewKind::Slider:
        return {true, true, true, false, false, false, false, false, true};
      case ViewKind::TextZone:
        return {true, false, true, false, true, true, false, false, false};
      case ViewKind::DropZone:
        return {true, false, true, true, false, false, false, false, false};
      case ViewKind::Rhythm:
        return {true, true, true, false, false, false, false, false, true};
      case ViewKind::SongPos:
        return {true, false, true, false, false, false, true, false, true};
      case ViewKind::Visual:
        return {false, false, true, false, false, false, true, true, true};
      case ViewKind::Panel:
      case ViewKind::BeatArrows:
        return {false, false, false, false, false, false, false, false, true};
      case ViewKind::Logo:
        break;
    }
    return {false, false, false, false, false, false, false, false, false};
  }
};

template <ViewKind K, class View>
view_hub* ViewWiring::connect(View* view) {
  constexpr Rows r = rows(K);
  view_hub* hub = find_hub(view);
  if (!hub) return nullptr;
  if constexpr (r.settings) {
    QObject::connect(&app_settings::instance(), &app_settings::settings_changed, view,
                     &View::app_settings_changed);
  }
  if constexpr (r.positions) connect_positions(view);
  if constexpr (r.visuals) connect_visuals(view);
  if constexpr (r.actions) QObject::connect(view, &View::do_action, hub, &view_hub::receive_action);
  if constexpr (r.privates)
    QObject::connect(hub, &view_hub::send_private_ui_action, view,
                     &View::received_private_ui_action);
  if constexpr (r.state)
    QObject::connect(hub, &view_hub::send_audio_property_changed, view,
                     &View::received_audio_property_changed);
  if constexpr (r.errorsOut)
    QObject::connect(view, &View::send_error, hub, &view_hub::received_error);
  if constexpr (r.errorsIn)
    QObject::connect(hub, &view_hub::send_error, view, &View::received_error);
  if constexpr (r.uiActions)
    QObject::connect(hub, &view_hub::send_ui_action, view, &View::received_ui_action);
  return hub;
}

}  // namespace dj::view
