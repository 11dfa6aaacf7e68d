#pragma once

#include <QBitmap>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QVariant>
#include <QVector>
#include <QWidget>
#include <array>
#include <vector>

#include "app/controlvalue.h"
#include "app/enginetimer.h"
#include "app/settingscategory.h"
#include "app/uiactions.h"
#include "audio/records/audioenums.h"
#include "audio/records/audiopeak.h"
#include "audio/records/deckrecords.h"
#include "audio/records/enginerecords.h"
#include "skin/controls/designgeometry.h"

namespace dj::model {
class songpos;
}

namespace dj::view {

// The pictures of a song-position view that only skin descriptions give:
// the four song pictures of the "waveform" type (the part not played yet
// and the part played, each as the quiet and the loud outline), its
// background and the hot-cue markers' hovered variants. Any may be null.
struct songpos_pictures {
  QImage not_played_min, not_played_max, played_min, played_max;
  QImage background;
  QImage indicator;
  QImage cue, cue_hover, cue_pushed;
};

// Where a deck or a sampler pad stands in its whole track, as one of three
// types:
//  - "waveform_color": a bar of the whole track's waveform in the analysis
//    colours with a position marker (one per deck and per sampler pad);
//  - "circular": a ring filling clockwise in 96 steps with numbered hot-cue
//    markers (one per deck panel);
//  - "waveform": a bar built from the song pictures a skin description
//    gives, with hot cues, the loop, the played part and a blinking wash
//    in the last seconds of the track.
// Deck views seek on a click or a drag, jump to a hot cue on a press on its
// marker, rename or delete a cue from the marker's menu and drag the loop
// away; pad views only display.
//
// Definition: image; type; channel; width; height; window (read, unused).
class songpos_view : public QWidget {
  Q_OBJECT
 public:
  enum Type { Waveform = 0, Circular = 1, WaveformColor = 2 };
  // Angles, like the painter's, in 1/16 degree.
  static constexpr int kStepAngle = 60;

  songpos_view(QWidget* parent, const QString& definition);
  // A view from a skin description's record, with its pictures cut from
  // the skin's texture. It hears the engine's positions but is wired to no
  // main window; its composed pictures wait for the first skin notice or
  // resize.
  songpos_view(QWidget* parent, const model::songpos& record, const QImage& texture);
  ~songpos_view() override;

  // The design size of a bar; none for the other types.
  QSize sizeHint() const override;

  // Gives the pictures of a view built from a skin description; they take
  // effect at once.
  void set_pictures(const songpos_pictures& pictures);

  // What the view holds, for its tests and the main window.
  int type() const { return m_type; }
  int channel() const { return m_channel; }
  bool deck_view() const { return m_deckView; }
  double track_length() const { return m_length; }
  double position() const;
  int last_column() const { return m_lastColumn; }
  int last_step() const { return m_lastStep; }
  int entries_ready() const { return m_entriesReady; }
  bool analysis_running() const { return m_analysisRunning; }
  const QImage& waveform_image() const { return m_waveformImage; }
  // After a resize, how long the whole-track waveform waits before it is
  // drawn again at the new size.
  static constexpr int kRedrawAtSizeMs = 40;
  bool redraw_pending() const { return m_redrawAtSize.isActive(); }
  const QVector<AudioCue>& cues() const { return m_cues; }
  int hovered_cue() const { return m_hoveredCue; }
  const AUDIOLoop& loop() const { return m_loop; }
  QRect loop_band() const { return m_loopBand; }
  bool alert_on() const { return m_alertOn; }
  bool from_skin_description() const { return m_fromDescription; }
  // Whether the type's pictures are all there to draw with.
  bool draws_pictures() const { return m_imagesOk; }
  const songpos_pictures& pictures() const { return m_pictures; }
  const QImage& ring_normal() const { return m_ringNormal; }
  const QImage& ring_selected() const { return m_ringSelected; }
  const QImage& cue_mask() const { return m_cueMask; }
  // The marker's column in the view, or a negative value when none shows.
  double marker_x() const;
  // The ring's step as it would be painted now (type 1).
  int painted_step() const;

  // The angle, in degrees from 0 up to 360 and counter-clockwise on the
  // screen, by which the line from the centre of size to its top middle
  // turns to reach the line from the centre to point; 0 when either line
  // has no length.
  static double ring_angle(QSizeF size, QPointF point);

  // Redraws the whole-track waveform (type 2) from the arrays up to the
  // entries ready; returns the last colour drawn (0 when nothing was).
  std::uint32_t draw_waveform();

 signals:
  void do_action(dj::UIActionEnum action, int channel, dj::control_value value);

 public slots:
  void resize_received(float sx, float sy);
  void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void received_audio_position_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void app_settings_changed(SettingsCategory_enum category);
  void song_end_alert_time_timedout();
  void song_end_duration_timedout();

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void start_common();
  void redraw_at_size();
  void pointer_press(QPoint at);
  void pointer_move(QPoint at);
  void pointer_release(QPoint at);
  void hover(QPoint at);
  void send(UIActionEnum action, const control_value& value);
  void reset_track();
  void take_length(const AUDIOLength& record);
  void take_chunk(const AudioPeak& chunk);
  void analysis_done();
  void draw_last_column(std::uint32_t colour);
  void draw_column(QPainter& painter, int column, float height, std::uint32_t colour);
  void reset_accumulators(int width);
  void accumulate_type0(double time, float left, float right);
  void flush_type0_columns(int upTo);
  void rebuild_masks();
  void rebuild_composites();
  void drop_cue_layer() { m_cueLayer = QImage(); }
  bool full_turn_at(double angle) const;
  int ring_step_of(double angle) const;
  QRect cue_marker_rect(const AudioCue& cue) const;
  QPolygonF cue_marker_polygon(const AudioCue& cue) const;
  void paint_ring(QPainter& painter);
  void paint_ring_cues(QPainter& painter);
  void paint_type0(QPainter& painter);
  void paint_type2(QPainter& painter);
  void paint_missing(QPainter& painter);
  void check_alert();
  QSize marker_size() const;

  int m_type = -1;
  int m_channel = 1;
  bool m_fromDescription = false;  // built from a skin description's record
  bool m_deckView = true;
  DesignGeometry m_design;
  AudioSongPos m_positions;
  double m_length = 0.0;
  QVector<AudioCue> m_cues;
  int m_hoveredCue = -1;
  AUDIOLoop m_loop;
  QRect m_loopBand;
  QColor m_loopColour{0, 250, 0, 200};
  int m_lastColumn = 0;
  int m_lastStep = 0;

  bool m_pressed = false;
  bool m_dragging = false;
  bool m_loopDrag = false;
  // Whether the drag's last point lay in the ring's second half (past 6
  // o'clock clockwise), from where 12 o'clock is a full turn.
  bool m_secondHalf = false;
  QPoint m_dragPoint, m_pressPoint;
  bool m_touchMode = false;
  bool m_mouseHeld = false;
  bool m_notPlaying = false;

  bool m_alertOn = false;
  int m_alertSeconds = 30;
  QRect m_alertArea;
  common::EngineTimer m_alertPeriodTimer;
  common::EngineTimer m_alertFlashTimer;

  // The whole-track analysis (type 2) and the chunks' columns (type 0).
  AUDIOLength m_waveform;
  int m_entriesReady = 0;
  bool m_analysisRunning = false;
  std::vector<float> m_accMin, m_accMax;
  int m_currentColumn = 0;
  QImage m_waveformImage;
  common::EngineTimer m_redrawAtSize;
  QImage m_indicator, m_indicatorUnscaled;

  // The ring (type 1).
  QImage m_ringNormal, m_ringSelected, m_hotcue;
  QImage m_cueMask;
  QBitmap m_mask;
  QPixmap m_maskOverlay;
  double m_markerRatioW = 0.0, m_markerRatioH = 0.0;
  QImage m_cueLayer;
  bool m_imagesOk = true;
  QPixmap m_emptyRing, m_filledRing;

  // The song pictures (type 0): the outlines the chunks draw, the four
  // composites and their copies masked by the outlines.
  songpos_pictures m_pictures;
  QPixmap m_background;
  QImage m_inner, m_outer;
  std::array<QPixmap, 4> m_composites;
  std::array<QPixmap, 4> m_masked;
};

}  // namespace dj::view
