#pragma once

#include <QBitmap>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QVariant>
#include <QWidget>
#include <array>

#include "app/settingscategory.h"
#include "audio/records/audioenums.h"
#include "audio/records/deckrecords.h"
#include "skin/controls/designgeometry.h"

namespace dj::model {
class visual;
}

namespace dj::view {

// One graphic that follows a value of the running system: a deck's level
// meter, the CPU and battery gauges, a deck's album-art disc, the
// sequencer's row marker, the analysis progress bar. The value (normally
// 0..1) comes from the engine's meters and positions, the state values the
// main window relays, or the library's cover notices; the display type says
// how it is drawn, and the view repaints only when the drawn result changes.
//
// Definition: image; direction; channel; display; source; factor;
// orientation; colour1; colour2.
class visual_view : public QWidget {
  Q_OBJECT
 public:
  enum Display { OnOff, Transparent, Linear, Rotation, Custom, LengthInCircles, LengthInSegments };
  enum Source {
    Beat,
    RotationSource,
    Arm,
    Level,
    LevelLeft,
    LevelRight,
    Cpu,
    Position,
    SamplePosition,
    Progress,
    ArrangerPosition,
    AlbumArt,
    Battery,
    ArrangerSelectedPosition,
    EqualizerOnOff,
    ArrangerOnOff,
    LoopOnOff,
    CueOnOff,
    SamplerOnOff,
    SequencerOnOff,
    FxOnOff,
  };
  enum Orientation { Horizontal, Vertical, Circle, Round, ProgressBar, HorizontalDouble };
  enum Direction { Up, Down, Left, Right, Cw, Ccw };

  visual_view(QWidget* parent, const QString& definition);
  // A visual from a skin description's record, with its pictures cut from
  // the skin's texture. It hears the engine's meters or positions as its
  // source asks, but no state relayed by a main window.
  visual_view(QWidget* parent, const model::visual& record, const QImage& texture);
  ~visual_view() override;

  int display() const { return m_display; }
  int source() const { return m_source; }
  int channel() const { return m_channel; }
  int orientation() const { return m_orientation; }
  double value() const { return m_value; }
  double track_length() const { return m_length; }
  int pad_number() const { return m_pad; }
  const QList<QImage>& frames() const { return m_frames; }
  const QList<QImage>& length_frames() const { return m_lengthFrames; }
  const QList<QImage>& loop_frames() const { return m_loopFrames; }
  const QImage& up_picture() const { return m_up; }
  const QImage& down_picture() const { return m_down; }
  const QPixmap& background_picture() const { return m_background; }
  const QBitmap& clip_mask() const { return m_clipMask; }
  const QBitmap& deck_mask() const { return m_deckMask; }
  int direction() const { return m_direction; }
  int factor() const { return m_factor; }
  double circle_offset() const { return m_circleOffset; }
  const QString& current_path() const { return m_path; }
  // The ten cue flags all visual views share (GUI thread only).
  static bool cue_flag(int index);
  static void clear_cue_flags();

 public slots:
  void resize_received(float zoom_x, float zoom_y);
  void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void received_audio_position_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void received_audio_visual_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void app_settings_changed(SettingsCategory_enum cat);
  void updateCoverForTrack(QString track, QSize resolution, QVariant data);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

  // Pictures only skin descriptions give (length circles, deck mask,
  // background); empty from a definition string.
  QList<QImage> m_lengthFrames, m_loopFrames;
  QBitmap m_deckMask;
  QBitmap m_clipMask;
  QPixmap m_background, m_shownBackground;

 private:
  void set_value(double value);  // takes a finite value, then the change test
  void change_test();
  void update_view() { update(); }
  void keep_first_frame();
  void request_cover_at_load();
  void move_to_selected_row();
  void press_at(QPoint at);
  void move_at(QPoint at);
  void release_at();
  void paint_linear(class QPainter& painter);
  void paint_rotation(QPainter& painter);
  void paint_custom(QPainter& painter);
  // A cover cut to a disc of 256 x 256.
  static QImage cover_disc(const QImage& cover);
  void paint_segments(QPainter& painter);
  void paint_circles(QPainter& painter);
  QImage masked(const QImage& picture, int start, int span) const;

  bool m_hasPictures = false;
  QColor m_colour1, m_colour2;
  DesignGeometry m_design;
  int m_channel = 0;
  int m_source = -1;
  int m_factor = 0;
  double m_circleOffset = 0.0;  // set only from a skin description's record
  double m_zoomX = 1.0, m_zoomY = 1.0;
  int m_selectedRow = 0;
  int m_display = -1;
  int m_orientation = ProgressBar;
  int m_direction = Up;
  QImage m_up, m_down, m_shownUp, m_shownDown;
  QList<QImage> m_frames;
  QImage m_minutes, m_shownMinutes, m_loopArcs, m_shownLoopArcs;
  QImage m_underLayer;
  QImage m_shownCoverDisc;
  int m_coverDiscFrame = -1;  // the frame m_shownCoverDisc was cut from, -1 before
  QColor m_backgroundColour{0, 0, 0};
  double m_value = 0.0;
  double m_length = 0.0;
  AUDIOSamples m_samples;
  int m_pad = 0;
  AUDIOLoop m_loop;
  bool m_dragArmed = false;
  bool m_arrowShown = false, m_openHandShown = false;
  QPoint m_pressPoint;
  QString m_path;
  std::array<bool, 4> m_eqAtDefault{true, true, true, true};
  bool m_touchActive = false, m_mouseActive = false;
  double m_last = -1.0;
};

}  // namespace dj::view
