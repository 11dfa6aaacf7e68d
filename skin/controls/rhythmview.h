#pragma once

#include <QBitmap>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPointer>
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
#include "audio/records/deckrecords.h"
#include "skin/controls/designgeometry.h"
#include "skin/controls/rhythmcolumns.h"

namespace dj::view {

class animation_loop_thread;

namespace rhythm {
class cbg;
}

}  // namespace dj::view

namespace dj::model {
class rhythm;
}

namespace dj::view {

// A deck's scrolling waveform: a window of the loaded track around the play
// position, drawn as a symmetric waveform in the analysis colours, with the
// beat grid, everything outside an active loop dimmed, the hot cues, a
// blinking red wash in the last seconds of the track and the play marker in
// the middle. Dragging it scratches the deck; the zoom action changes how
// much of the track it shows. It also feeds the beat-phase strips of its deck.
//
// It reads the decks' positions from the engine itself, on the engine's
// position signal or, while smooth animation is on, on every tick of the
// shared animation clock; the read never waits for the engine.
//
// Definition: image; channel; cue font; cue colour; colour mode ("color" or
// "no_color").
class rhythm_view : public QWidget {
  Q_OBJECT
 public:
  rhythm_view(QWidget* parent, const QString& definition);
  // A view from a skin description's record, its pictures cut from the
  // skin's texture, with the two beat-phase strips its record describes
  // (siblings of the view, deleted with it). Wired to no main window.
  rhythm_view(QWidget* parent, const model::rhythm& record, const QImage& texture);
  ~rhythm_view() override;

  // The strips this view feeds, [view channel - 1][deck - 1]; set by the
  // main window, not owned.
  std::array<std::array<rhythm::cbg*, 2>, 2> beat_arrows{};

  // The peak mode's pictures, which only skin descriptions give: per deck,
  // three images (or, where an image is null, a fill colour) and an optional
  // background. They take effect at the next skin change (category 2).
  void set_peak_elements(int deck, const std::array<QImage, 3>& images,
                         const std::array<QColor, 3>& colours);

  // What the view holds, for its tests and the main window.
  int channel() const { return m_channel; }
  int colour_mode() const { return m_colourMode; }
  // The strips a view from a record made; null where its area is empty.
  rhythm::cbg* owned_strip(int deck) const;
  const QPixmap& background_pixmap() const { return m_backgroundPixmap; }
  const QImage& cue_image(int deck) const { return m_deck[deck - 1].cueImage; }
  const QImage& element_image(int deck, int which) const {
    return m_deck[deck - 1].elementImages[std::size_t(which)];
  }
  double zoom() const { return m_zoom; }
  const QVector<int>& deck_order() const { return m_deckOrder; }
  int active_deck() const { return m_activeDeck; }
  double position(int deck) const { return m_deck[deck - 1].position; }
  double tempo_rate(int deck) const { return m_deck[deck - 1].tempoRate; }
  const QVector<AudioCue>& cues(int deck) const { return m_deck[deck - 1].cues; }
  bool alert_on() const { return m_alertOn; }
  // The clock all views share while smooth animation is on, or null.
  static animation_loop_thread* animation_clock();

  // The zoom after a "zoom" action of kind with a value on the 0..32766
  // scale; other kinds leave it as it is.
  static double zoomed(double zoom, int kind, double value);

 signals:
  void do_action(dj::UIActionEnum action, int channel, dj::control_value value);

 public slots:
  void resize_received(float sx, float sy);
  void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void received_audio_position_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void received_anim_position_changed();
  void received_private_ui_action(dj::UIActionEnum action, int channel, dj::control_value value);
  void repaint_if_needed();
  void app_settings_changed(SettingsCategory_enum category);
  void song_end_alert_time_timedout();
  void song_end_duration_timedout();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct DeckState {
    double length = 0.0;
    AUDIOLength waveform;
    bool hasPeaks = false;  // a peak array was received, even an emptied one
    double position = -1.0;
    int offset = 0;
    double tempoRate = 1.0;
    AUDIOBPMResults grid;
    AUDIOLoop loop;
    QVector<AudioCue> cues;
    bool notPlaying = false;
    QImage cueImage;
    QBitmap mask;
    QFont labelFont;
    QColor labelColour;
    std::array<QImage, 3> elementImages;
    std::array<QColor, 3> elementColours;
    QPixmap maskOverlay;
    std::array<QImage, 3> peakImages;
  };

  bool shown(int deck) const { return m_channel <= 0 || m_channel == deck; }
  int addressed_deck() const { return m_channel > 0 ? m_channel : m_activeDeck; }
  double scale_of(int deck) const { return m_deck[deck - 1].tempoRate * m_zoom; }
  void read_positions();
  void feed_strips(int deck);
  void send_scratch(int kind, double value, bool pressed, bool learn);
  void rebuild_half_image(int width, int height);
  void render_skin();
  void paint_colour_mode(QPainter& painter);
  void paint_peak_mode(QPainter& painter);
  void paint_cues(QPainter& painter, bool peakMode);
  void paint_alert(QPainter& painter);
  bool any_shown_with_peaks() const;

  int m_channel = 0;
  int m_colourMode = -1;
  std::array<QPointer<rhythm::cbg>, 2> m_ownedStrips{};
  double m_zoom = 1.0;
  // Drawing order; the last is the front deck. The active deck (1) starts
  // in front, so its strips show as active before the first deck change.
  QVector<int> m_deckOrder{1, 0};
  int m_activeDeck = 1;
  bool m_synced = false;
  std::array<DeckState, 2> m_deck;
  QColor m_background{0, 0, 0};
  QImage m_backgroundPicture;  // as cut from the skin, for every rescale
  QPixmap m_backgroundPixmap;
  QImage m_half;
  std::vector<RhythmColumn> m_columns;
  QImage m_indicator, m_indicatorUnscaled;
  QImage m_shading, m_shadingScaled;
  DesignGeometry m_design;

  bool m_mouseHeld = false;
  QPoint m_pressPoint;

  double m_lastPaint = 0.0;  // view_seconds() of the last throttled paint
  common::EngineTimer m_repaintTimer;
  common::EngineTimer m_alertPeriodTimer;
  common::EngineTimer m_alertFlashTimer;
  bool m_alertOn = false;
  int m_alertSeconds = 30;
};

}  // namespace dj::view
