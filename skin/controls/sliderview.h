#pragma once

#include <QAbstractSlider>
#include <QBitmap>
#include <QImage>
#include <QList>
#include <QRect>
#include <QVariant>

#include "app/controlvalue.h"
#include "app/settingscategory.h"
#include "app/uiactions.h"
#include "audio/records/audioenums.h"
#include "skin/controls/designgeometry.h"
#include "skin/model/controlaction.h"

namespace dj::model {
class slider;
}

namespace dj::view {

// The skin's continuous control: a fader, a knob drawn from a strip of
// frames, or a double-thumb range slider. Its range is fixed at 0..32766,
// the scale every continuous value travels on. A gesture (left or right
// press and drag, double click, wheel, touch) sends a binding with the new
// position; an engine value moves the slider and sends nothing back (the
// echo guard). While the mouse drags, the pointer is hidden and recentred
// on the slider's screen, so a drag never runs into the screen's edge; the
// release puts it back (a fader: on its thumb; a knob: where it was
// pressed).
//
// Definition: image; thumb or frame count; sensitivity; direction; action;
// channel; value; relative; type; left-click value; right-click value;
// double-click value. Missing fields read as empty; an unknown type reads
// as "horizontal", an unknown direction as "up".
class slider_view : public QAbstractSlider {
  Q_OBJECT
 public:
  enum Type { Horizontal = 0, Vertical, Circle, Round, Progress, HorizontalDouble };
  enum Direction { Up = 0, Down, Left, Right, Clockwise, CounterClockwise };

  slider_view(QWidget* parent, const QString& definition);
  // A slider from a skin description's record, its pictures and masks cut
  // from the skin's texture; wired to no main window.
  slider_view(QWidget* parent, const model::slider& record, const QImage& texture);
  ~slider_view() override;

  // For views that build on this one and for tests.
  const model::control_action& binding(int which) const;  // 0 main, 1 left, 2 right, 3 double
  int type() const { return m_type; }
  int direction() const { return m_direction; }
  int low_limit() const { return m_lowLimit; }
  int high_limit() const { return m_highLimit; }
  int engine_value() const { return m_engineValue; }
  int last_value() const { return m_lastValue; }
  int pitch_range_index() const { return m_pitchRangeIndex; }
  float sensitivity() const { return m_sensitivity; }
  bool dragging() const { return m_dragging; }
  QRect thumb_rect(int which) const { return which == 2 ? m_thumb2 : m_thumb1; }
  int frame_count() const { return int(m_frames.size()); }
  const QList<QImage>& frames() const { return m_frames; }
  const QList<QImage>& hover_frames() const { return m_hoverFrames; }
  const QImage& thumb_picture(int which) const {  // 0 normal, 1 hover, 2 pushed
    return which == 1 ? m_thumbHover : which == 2 ? m_thumbPushed : m_thumbNormal;
  }
  const QBitmap& click_mask() const { return m_clickMask; }
  const QBitmap& deck_mask() const { return m_deckMask; }
  float start_angle() const { return m_startAngle; }
  float end_angle() const { return m_endAngle; }

 signals:
  void do_action(dj::UIActionEnum action, int channel, dj::control_value value);

 public slots:
  void resize_received(float sx, float sy);
  void receive_value_changed(int value);
  void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void received_private_ui_action(dj::UIActionEnum action, int channel, dj::control_value value);
  void app_settings_changed(SettingsCategory_enum category);

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The scale every value is on, as the engine's.
  static constexpr int kTop = 32766;
  static int truncated(double value);
  void layout_thumbs();
  void press(QMouseEvent* event, bool double_click);
  void drag(QMouseEvent* event, bool first);
  void set_engine_value(int value);

  // The gesture's end: the binding sent once more, released (mouse and
  // touch alike), the pointer shown and put back.
  void release(QMouseEvent* event);
  // The binding a value goes out with: by the pressed button.
  model::control_action& gesture_binding();
  // Whether this gesture moves the pointer: a mouse gesture where the
  // platform lets us.
  bool warps() const;
  // Where the pointer is for this gesture: the system pointer, or the
  // event's own position where the pointer is not ours to move.
  QPoint pointer_at(const QMouseEvent* event) const;
  void warp(QPoint global);
  void hide_pointer();
  void show_pointer();
  // A relative drag that ran off one end: where the value wrapped to, one
  // pixel inside that end.
  void warp_to_wrapped(int wrapped, const QMouseEvent* event);
  bool learn_mode() const;
  // The engine's values (sliderview_engine.cpp).
  static bool scale_position(double value, int* position);
  void apply_engine_row(int kind, int property, int channel, const QVariant& value);
  void paint_placeholder(class QPainter& painter, const QString& text);

  DesignGeometry m_design;
  bool m_relative = false;
  int m_lastValue = 0;
  bool m_zoomAnnounced = false;
  QImage m_normal, m_selected;
  QList<QImage> m_frames, m_hoverFrames;
  // A definition's strip: the paths of m_frames, each decoded when first drawn.
  QStringList m_framePaths;
  QImage m_underLayer;
  QBitmap m_deckMask;
  QSize m_thumbSize;
  QImage m_thumbNormal, m_thumbHover, m_thumbPushed;
  float m_sensitivity = 1.0f;
  model::control_action m_main, m_left, m_right, m_double;
  int m_pressedButton = 0;  // 1 left, 2 right
  bool m_pressed = false;
  bool m_doubleClick = false;
  int m_type = Horizontal;
  int m_direction = Up;
  bool m_dragging = false;
  bool m_overThumb = false;  // the pointer is over the thumb
  QRect m_thumb1, m_thumb2;
  int m_grabbed = 1;  // which thumb and limit: 1 low, 2 high
  int m_lowLimit = 0;
  int m_highLimit = 32766;
  int m_engineValue = 0;
  bool m_echoGuard = false;
  float m_startAngle = 0.0f;
  float m_endAngle = 0.0f;
  QBitmap m_clickMask;
  QPoint m_pressPoint{-100000, -100000};
  QPoint m_pointerReference{-1, -1};
  double m_pitchBase = 0.0;
  double m_pitchBend = 0.0;
  int m_pitchRangeIndex = 0;
  bool m_touch = false;
  bool m_mouse = false;
  bool m_pointerHidden = false;  // this slider's own override cursor is set
  bool m_underMouse = false;
};

}  // namespace dj::view
