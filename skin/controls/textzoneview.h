#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QStaticText>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>
#include <array>
#include <vector>

#include "app/controlvalue.h"
#include "app/enginetimer.h"
#include "app/uiactions.h"
#include "audio/records/audioenums.h"
#include "audio/records/deckrecords.h"
#include "audio/records/enginerecords.h"
#include "audio/records/trackinfo.h"
#include "skin/model/textformat.h"

class QLineEdit;

namespace dj::model {
class textzone;
}

namespace dj::view {

// A text of the skin: a label, a deck's read-out (title, times, BPM, key,
// pitch, loop), a pad's or sequencer row's sample, the CPU load, the clock,
// the status line, or a deck's BPM entry field. Its line is a template in
// which "%" codes stand for live values (format_text).
//
// Definition: editable; channel; upper-case; format; colour; font; scroll;
// resetcounter; align; width; height; transient.
class textzone_view : public QWidget {
  Q_OBJECT
 public:
  textzone_view(QWidget* parent, const QString& definition);
  // A zone from a skin description's record, drawn scaled. Its lines are
  // the record's non-empty formats with the escapes backslash-n, -r, -t,
  // a doubled backslash and "%%" turned into what they stand for. It is wired to no main window and
  // hears no meters.
  textzone_view(QWidget* parent, const model::textzone& record, const QImage& texture);
  ~textzone_view() override;

  // The text to draw for a template: one pass over it, left to right; the
  // values put in are never read again as codes.
  QString format_text(const QString& format);
  // Milliseconds as " h:mm:ss" ("-" in front of a negative time); 100
  // hours or more give "--:--:--".
  static QString format_time(qint64 ms);
  // Seconds, truncated to milliseconds; "--:--:--" for a number that is not
  // finite or too large to be a time.
  static QString format_seconds(double seconds);

  // The template codes, in their fixed order; their texts are in
  // textzoneview_format.cpp.
  static constexpr int kCodeCount = 58;
  enum Code {
    Alert,
    Title,
    Author,
    Album,
    FullHour,
    Hour,
    Counter,
    PitchRange,
    Pitch,
    Key,
    PKey,
    TimeSignature,
    Time,
    PTime,
    BTime,
    Spent,
    PSpent,
    BSpent,
    BLeft,
    Left,
    PLeft,
    NameCue,
    Cue,
    PCue,
    BCue,
    ToCue,
    PToCue,
    BToCue,
    FromCue,
    PFromCue,
    BFromCue,
    Start,
    PStart,
    End,
    PEnd,
    ToStart,
    PToStart,
    FromStart,
    PFromStart,
    FromEnd,
    PFromEnd,
    TotalInfo,
    Bpm,
    PBpm,
    Level,
    Comment,
    CurrentEffect,
    MainEffect,
    ArrangerSample,
    MainSample,
    Sample,
    Loop,
    Effect,
    PitchPercent,
    Cpu,
    PEffect1,
    PEffect2,
    PEffect3,
  };

  int channel() const { return m_channel; }
  bool scaled_rendering() const { return m_scaledRendering; }
  bool upper_case() const { return m_upperCase; }
  const model::text_formats& lines() const { return m_lines; }
  int current_line() const { return m_current; }
  bool text_visible() const { return m_textVisible; }
  bool is_present(int code) const { return m_present[code]; }
  int scroll_counter() const { return m_scrollCounter; }
  // The marquee offset of the first scrolling line at the last paint.
  int scroll_offset() const { return m_scrollOffset; }
  // The lines drawn at the last paint, a newline between two: what the
  // zone shows until it is drawn again.
  QString drawn_text() const;
  bool scroll_connected() const;
  // What "%alert" shows now: the standing notice, else the alert line.
  const QString& alert_text() const { return m_notice.isEmpty() ? m_alertText : m_notice; }
  // The notices that matter (the library's and the browser's reports, a
  // privilege refused) stand on the line one after the other, each for its
  // whole time: at least notice_time_ms, and long enough for the marquee
  // to show a wide one from its first letter to its last and back. While
  // one stands, the alert line (progress, alarms, the recording clock)
  // goes on underneath and a timed alert's time waits for its turn.
  bool notice_standing() const { return !m_notice.isEmpty(); }
  int notices_waiting() const { return int(m_notices.size()); }
  int notice_time_ms() const { return m_noticeTimeMs; }
  void set_notice_time_ms(int ms) { m_noticeTimeMs = qMax(0, ms); }
  QLineEdit* entry_field() const { return m_entry; }
  // The marquee: how far a line wider than its zone by over pixels is
  // moved left at tick counter.
  // The status line moves kAlertMarqueeStep pixels a tick, the other
  // zones one.
  static int marquee_offset(int over, int counter, int step = 1);
  // The ticks the marquee takes from the first letter to the last and back.
  static int marquee_period(int over, int step = 1);
  static constexpr int kAlertMarqueeStep = 3;
  static constexpr int kMarqueeTickMs = 66;
  // How far down from its top a widget shows inside its parents (0 when
  // they hide it all): a caption's baseline stays above that edge.
  static int shown_height(const QWidget* widget);

 signals:
  void do_action(dj::UIActionEnum action, int channel, dj::control_value value);
  // The status line now reads text (each change once).
  void alert_shown(const QString& text);
  // The notice text has stood its whole time on the line: it was read.
  void notice_stood(const QString& text);

 public slots:
  void received_audio_visual_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void resize_received(float sx, float sy);
  void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void received_audio_position_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void received_error(dj::DJErrorEnum category, int channel, QVariant value);
  void scroll_timer_timedout();
  void update_time_timedout();
  void alert_time_timedout();
  void notice_time_timedout();
  void blink_alert_time_timedout();
  void received_ui_action(dj::UIActionEnum action, int channel, dj::control_value value);
  void bpmEdited();
  void show_text_timer_timeout();
  void repaintAndIncrementRecordingTimer();
  void editTimerTimeout();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  enum Group {
    SampleGroup,
    EffectGroup,
    PositionGroup,
    TempoGroup,
    BpmGroup,
    PitchGroup,
    KeyGroup
  };

  void make_timers();
  void set_tips();
  bool present(int code) const { return m_present[code]; }
  // A payload of the expected record type, or the type's default.
  template <class T>
  static T record(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<T>() ? value.value<T>() : T();
  }
  // The alert line's sources and steps (textzoneview_alert.cpp).
  bool alert_property(int property, int channel, const QVariant& value);
  void recorder_state(const QVariant& value);
  void analysis_result(int channel, const AudioAnalyzeData& data);
  void accept_alert(const UIDJError& alert);
  void clear_alert();
  // A timed alert's time starts now, or once no notice stands.
  void start_alert_time();
  bool alert_timed() const;
  void add_notice(const QString& text);
  void show_next_notice();
  // The ticks the marquee needs for the alert text now, 0 when it fits.
  int alert_marquee_ticks();
  QString recording_clock() const;
  // The recording line with the time since the recorder started.
  void show_recording_clock();
  bool any_present(std::initializer_list<int> codes) const;
  void connect_positions_once();
  void fit_font();
  // Shrinks a fixed caption's font until it fits the zone's width.
  void fit_caption();
  void create_entry_field();
  void set_entry_colours(const QColor& background, const QColor& text);
  void show_text_briefly();
  // Marks the text for drawing again at the next paint, which the event
  // loop runs once for every view that changed.
  void request_update();
  void draw_lines(QPainter& painter, const QSize& area);
  // One line of text as last drawn: its width, and its glyphs laid out
  // once, so a repaint of text that did not change costs only the drawing.
  struct ShapedLine {
    bool ready = false;
    QString text;
    QFont font;
    int advance = 0;      // whole pixels, as the marquee counts them
    qreal width = -1.0;   // as the toolkit aligns the line; found when first needed
    QStaticText glyphs;
  };
  ShapedLine& shaped_line(int index, const QString& text, const QFont& font);
  static void draw_shaped(QPainter& painter, const QRect& box, int flags, ShapedLine& line);

  // The template and its codes (textzoneview_format.cpp).
  void compute_flags();
  static bool exactCode(int code);
  static bool numberedCode(int code);
  static QString number(double value, int decimals);
  bool live_template() const;
  QString code_value(int code, const QString& digits, bool& keep);
  QString cue_value(int code, int number) const;

  // Definition and presentation.
  bool m_scaledRendering = false;
  QSize m_designSize;
  QPoint m_basePosition;
  int m_channel = 0;
  int m_meterMode = 21;
  model::text_formats m_lines;
  QFont m_captionFont;  // the fixed caption's font fitted to the height
  int m_current = 0;
  int m_scrollCounter = 0;
  int m_scrollOffset = 0;
  QImage m_image;
  bool m_dirty = true;
  std::vector<ShapedLine> m_shaped;  // by line of the current text
  bool m_editable = false;
  bool m_upperCase = false;
  bool m_transient = false;
  bool m_textVisible = true;
  QLineEdit* m_entry = nullptr;
  bool m_tapListening = false;

  // The alert line.
  QString m_alertText;
  int m_alertPriority = 4096;
  bool m_deviceAlert = false;  // red until cleared
  bool m_alertTimeHeld = false;
  QString m_shownAlert;        // as alert_shown last told
  QStringList m_notices;       // waiting, oldest first
  QString m_notice;            // standing; empty when none
  int m_noticeTimeMs = 10000;
  common::EngineTimer* m_noticeTimer = nullptr;
  UIDJError m_alert{9, QString(), 4096, 0};
  bool m_blinkPhase = false;
  int m_recordingSeconds = 0;  // shown by the recording line
  QString m_totalInfo;

  // The engine's state, as far as the codes show it.
  std::array<double, 3> m_effectParam{};
  AudioMediaInfo m_media;
  double m_lengthSeconds = 0.0;
  AudioSongPos m_positions;
  QVector<AudioCue> m_cues;
  double m_tempoRatio = 1.0;
  float m_pitch = 0.0f;
  double m_pitchBend = 0.0;
  float m_gain = 0.0f;
  float m_cpuLoad = 0.0f;
  QString m_currentEffect;
  AUDIOEffects m_effects;
  float m_loopBeats = 0.0f;
  int m_pitchRangeIndex = 0;
  AUDIOSamples m_samples;
  AUDIOKeyResults m_key;
  AUDIOBPMResults m_bpm;
  QString m_timeSignature = QStringLiteral("-");
  QString m_sequencerSample;

  // Clocks, in view_seconds().
  double m_counterStart = 0.0;
  bool m_counterRunning = false;
  double m_throttleStart = 0.0;
  bool m_formatted = false;
  QString m_cachedFormat;
  QString m_cachedText;
  double m_recordingStart = 0.0;

  std::array<bool, kCodeCount> m_present{};
  std::array<bool, 7> m_group{};
  // The position group, or a distance to or from a cue: the deck's position
  // is stored.
  bool m_needsPositions = false;
  bool m_positionsConnected = false;
  QPointer<QObject> m_scrollTimer;  // the shared marquee timer while connected

  common::EngineTimer* m_updateTimer = nullptr;
  common::EngineTimer* m_alertTimer = nullptr;
  common::EngineTimer* m_blinkTimer = nullptr;
  common::EngineTimer m_showTextTimer;
  common::EngineTimer m_recordingTimer;
  common::EngineTimer* m_editTimer = nullptr;
};

}  // namespace dj::view
