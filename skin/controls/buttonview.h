#pragma once

#include <QBitmap>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QVariant>

#include "app/controlvalue.h"
#include "app/enginetimer.h"
#include "app/settingscategory.h"
#include "app/uiactions.h"
#include "audio/records/audioenums.h"
#include "audio/records/deckrecords.h"
#include "audio/records/trackinfo.h"
#include "skin/controls/designgeometry.h"
#include "skin/model/controlaction.h"

class QMenu;
class QAction;
template <typename T>
class QFutureWatcher;

namespace dj::model {
class button;
}

namespace dj::view {

class textzone_view;

// The skin's push button, drawn from state pictures. A press sends its
// binding (and a momentary value sends again, released, on release); the
// engine's state lights it; a few actions ask with a menu or a file dialog
// first; a caption text zone may sit on it.
//
// Definition: image; channel; action; value; text; colour; font; textW;
// textH; textX; textY; align.
class button_view : public QPushButton {
  Q_OBJECT
 public:
  button_view(QWidget* parent, const QString& definition);
  // A button from a skin description's record, its pictures and masks cut
  // from the skin's texture. Without a texture it has only its geometry.
  // It is wired to no main window: it sends nothing and hears no engine.
  button_view(QWidget* parent, const model::button& record, const QImage& texture);
  ~button_view() override;

  // The action whose engine state lights the button (the drop zone asks).
  UIActionEnum state_action() const { return m_state.action; }

  const model::control_action& binding(int which) const;  // 0 state, 1 left, 2 right, 3 double
  bool gesture_pending() const { return m_gesture; }
  double zoom_factor() const { return m_zoom; }
  textzone_view* caption() const { return m_caption; }
  bool step_highlight() const { return m_highlight; }
  // 0 normal, 1 hover, 2 pressed, 3 selected, 4 selected hover, 5 selected
  // pressed, 6 custom.
  const QImage& state_image(int which) const;
  const QBitmap& mask_bitmap() const { return m_mask; }
  const QImage& colour_mask() const { return m_colourMask; }
  QMenu* popup_menu() const { return m_samplePopup; }
  const DesignGeometry& design_geometry() const { return m_design; }

  static bool is_engine_lit(UIActionEnum action);
  static bool is_unlearnable(UIActionEnum action);

 signals:
  void do_action(dj::UIActionEnum action, int channel, dj::control_value value);
  void send_error(dj::DJErrorEnum category, int channel, QVariant value);

 public slots:
  void loadSample(QAction* action);
  void resize_received(float sx, float sy);
  void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void received_private_ui_action(dj::UIActionEnum action, int channel, dj::control_value value);
  void app_settings_changed(SettingsCategory_enum category);
  void pitch_timer_timedout();
  void midi_signal_timer_timedout();

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void press(QMouseEvent* event, bool doubleClick);
  void release(QMouseEvent* event);
  // Ends a pending gesture without its pointer's release (the pointer left,
  // the touch was cancelled, the window lost focus): a momentary value
  // still gets its release, once.
  void abandon_gesture();
  void send(const model::control_action& binding);
  bool press_step(model::control_action& binding);  // false: stop without sending
  void deck_type_menu(const model::control_action& binding);
  void effect_choice(model::control_action& binding);
  void loop_length_menu(model::control_action& binding);
  bool sample_menu(model::control_action& binding);
  void sample_popup();
  void show_sample_popup(const QStringList& paths);
  bool file_dialog(model::control_action& binding);
  bool learn_mode() const;
  void apply_table_b(int property, int channel, const QVariant& value);
  void apply_table_c(int property, int channel, const QVariant& value);
  void apply_table_d(int property, const QVariant& value);
  QPoint menu_position() const;
  void make_timers();

  QImage m_normal, m_hover, m_pressed, m_selected, m_selectedHover, m_selectedPressed, m_custom;
  QPixmap m_overlay;
  QBitmap m_mask;
  QImage m_colourMask;
  model::control_action m_state, m_left, m_right, m_double;
  bool m_gesture = false;
  int m_gestureButton = 0;  // 1 left, 2 right
  bool m_gestureLearn = false;
  std::array<bool, 2> m_deckPlaying{};
  bool m_highlight = false;
  textzone_view* m_caption = nullptr;
  DesignGeometry m_design;
  AUDIOEffects m_effects;
  AUDIOSamples m_samples;
  QMenu* m_samplePopup = nullptr;
  QFutureWatcher<QStringList>* m_sampleListing = nullptr;  // while the files are looked at
  AudioMediaInfo m_media;
  common::EngineTimer m_repeatTimer;
  common::EngineTimer m_lampTimer;
  double m_zoom = 1.0;
  bool m_underMouse = false;
};

}  // namespace dj::view
