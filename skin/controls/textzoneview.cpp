/*
 * Draws a line of live or fixed text for a deck, or holds an editable tempo field. Engine and
 * interface messages arrive in the slots, which store the values and call request_update();
 * painting then formats the current line and draws it. Text too wide for the zone runs as a
 * marquee on one timer shared by the zones, while fixed captions are shrunk to fit. Flags computed
 * from the formats decide which messages cause a repaint, so they must be computed again whenever
 * the current line changes. Alerts and notices also colour the background through timers of their
 * own.
 */
#include "skin/controls/textzoneview.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTime>
#include <cmath>
#include <limits>

#include "app/appsettings.h"
#include "app/clock.h"
#include "app/keynames.h"
#include "app/tracescope.h"
#include "skin/controls/definitionfields.h"
#include "skin/controls/designgeometry.h"
#include "skin/controls/viewwiring.h"
#include "skin/model/textzone.h"

namespace dj::view {

namespace {

// Infinity and NaN count as a failed conversion. On failure the result is 0.0, which is also a
// valid value, so callers must look at ok, and ok must not be null.
double realPayload(const QVariant& value, bool* ok) {
  const double v = value.toDouble(ok);
  if (!std::isfinite(v)) *ok = false;
  return *ok ? v : 0.0;
}

// Shared by the zones. g_marqueeClock remembers which manual clock was installed when the timer
// was made, null for none, so a change can be noticed.
common::EngineTimer* g_marquee = nullptr;
common::ManualTimerClock* g_marqueeClock = nullptr;

// The one marquee timer of every text zone, made on first use with the
// application as parent. A manual clock installed or removed since then
// gets a timer of its own, so tests step the marquee with their clock.
common::EngineTimer* marqueeTimer() {
  common::ManualTimerClock* clock = common::ManualTimerClock::installed();
  if (g_marquee && g_marqueeClock != clock) {
    delete g_marquee;
    g_marquee = nullptr;
  }
  if (!g_marquee) {
    g_marquee = new common::EngineTimer(qApp);
    g_marqueeClock = clock;
    // The application deletes the timer as its child, and the delete above does so too. Clearing
    // both pointers here keeps them from dangling either way.
    QObject::connect(g_marquee, &QObject::destroyed, [] {
      g_marquee = nullptr;
      g_marqueeClock = nullptr;
    });
    g_marquee->setSingleShot(false);
    // 66 ms gives about 15 marquee ticks a second.
    g_marquee->start(66);
  }
  return g_marquee;
}

}  // namespace

// Builds the zone from the numbered fields of a definition string. Field 11 is read first because
// a transient zone starts hidden until show_text_briefly() is called.
textzone_view::textzone_view(QWidget* parent, const QString& definition) : QWidget(parent) {
  const DefinitionFields fields(definition);
  m_transient = fields.integer(11) != 0;
  m_textVisible = !m_transient;
  make_timers();
  connect(&m_showTextTimer, &common::EngineTimer::timeout, this,
          &textzone_view::show_text_timer_timeout);

  m_editable = fields.integer(0) != 0;
  m_channel = fields.channel(1);
  m_upperCase = fields.integer(2) != 0;
  model::text_format line;
  line.format = fields.text(3);
  if (line.format == QLatin1String("%cpu")) {
    m_meterMode = 6;
    m_cpuLoad = 0.0f;
  }
  line.color = fields.colour(4);
  line.font = fields.font(5);
  bool ok = false;
  const int scroll = fields.integer(6, &ok);
  // A scroll or reset field that is missing or no number counts as switched on.
  line.scroll = ok ? scroll != 0 : true;
  const int reset = fields.integer(7, &ok);
  line.resetcounter = ok ? reset != 0 : true;
  line.align = model::text_align_from_name(fields.text(8));
  m_lines.append(line);

  bool okWidth = false, okHeight = false;
  const int width = fields.integer(9, &okWidth);
  const int height = fields.integer(10, &okHeight);
  // Unless both numbers can be read the design size is 0 x 0. The equal limits set below also
  // resize the widget, so fit_font() measures against the design height.
  m_designSize = okWidth && okHeight ? QSize(qMax(0, width), qMax(0, height)) : QSize(0, 0);
  setMaximumSize(m_designSize);
  setMinimumSize(m_designSize);

  if (m_meterMode == 6) ViewWiring::connect_visuals(this);

  // This can leave m_lines empty, which is why later code compares m_current with the size before
  // using it.
  m_lines.removeIf([](const model::text_format& f) { return f.format.isEmpty(); });
  m_current = 0;

  // Must come before the calls to present() and the test of m_needsPositions, which read the
  // flags.
  compute_flags();
  if (m_needsPositions) connect_positions_once();
  if (present(Alert)) m_alertText = tr("Ready...");

  fit_font();
  if (m_editable) create_entry_field();
  set_tips();

  m_image = QImage(m_designSize, QImage::Format_ARGB32_Premultiplied);
  m_dirty = true;

  // Wired last, when the lines, the flags and the entry field are there for the slots to use.
  ViewWiring::connect<ViewKind::TextZone>(this);
}

// Builds the zone from a skin record. Text is drawn at design size into m_image and stretched when
// painted, so resize_received() can scale the zone without choosing new fonts.
textzone_view::textzone_view(QWidget* parent, const model::textzone& record, const QImage& texture)
    : QWidget(parent) {
  Q_UNUSED(texture);  // a text zone has no pictures
  make_timers();
  m_scaledRendering = true;
  m_designSize = held_extent(QSize(qMax(0, record.width), qMax(0, record.height)));
  m_basePosition = design_in_parent(parent, record.geometry()).rect().topLeft();
  setGeometry(QRect(m_basePosition, m_designSize));

  m_lines = record.formats;
  for (model::text_format& line : m_lines) {
    QString& f = line.format;
    // Escapes written as two characters become the characters themselves. A backslash followed by
    // n thus turns into a line break, at which draw_lines() splits the text.
    f.replace(QLatin1String("\\n"), QLatin1String("\n"));
    f.replace(QLatin1String("\\r"), QLatin1String("\r"));
    f.replace(QLatin1String("\\t"), QLatin1String("\t"));
    f.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    f.replace(QLatin1String("%%"), QLatin1String("%"));
  }
  m_lines.removeIf([](const model::text_format& f) { return f.format.isEmpty(); });
  m_current = 0;
  // A record's channel of 0 or below is taken as 1.
  m_channel = qMax(1, record.channel);
  fit_font();
  m_editable = record.editable;
  if (m_editable) create_entry_field();
  m_upperCase = record.capslock || (m_current < m_lines.size() && m_lines[m_current].capslock);
  setObjectName(QStringLiteral("textzone_view"));

  compute_flags();
  if (m_needsPositions) connect_positions_once();
  if (present(Alert)) m_alertText = tr("Ready...");
  set_tips();
  m_image = QImage(m_designSize, QImage::Format_ARGB32_Premultiplied);
  m_dirty = true;
}

// Both constructors run this before anything can paint or reach a slot, because paintEvent() and
// the blink slot use m_alertTimer without a null check. The show, update, alert and notice timers
// fire once per start; the blink and recording timers repeat.
void textzone_view::make_timers() {
  m_showTextTimer.setSingleShot(true);
  m_showTextTimer.setInterval(1000);
  m_updateTimer = new common::EngineTimer(this);
  m_updateTimer->setSingleShot(true);
  m_updateTimer->setInterval(1000);
  connect(m_updateTimer, &common::EngineTimer::timeout, this, &textzone_view::update_time_timedout);
  m_counterStart = m_throttleStart = common::view_seconds();
  m_positions.deck = {0.0, 0.0};
  m_alertTimer = new common::EngineTimer(this);
  m_alertTimer->setSingleShot(true);
  m_alertTimer->setInterval(10000);
  m_blinkTimer = new common::EngineTimer(this);
  m_blinkTimer->setInterval(700);
  connect(m_alertTimer, &common::EngineTimer::timeout, this, &textzone_view::alert_time_timedout);
  m_noticeTimer = new common::EngineTimer(this);
  m_noticeTimer->setSingleShot(true);
  connect(m_noticeTimer, &common::EngineTimer::timeout, this,
          &textzone_view::notice_time_timedout);
  connect(m_blinkTimer, &common::EngineTimer::timeout, this,
          &textzone_view::blink_alert_time_timedout);
  m_recordingTimer.setInterval(1000);
  connect(&m_recordingTimer, &common::EngineTimer::timeout, this,
          &textzone_view::repaintAndIncrementRecordingTimer);
}

// Each tip carries its own line break, so joining them with nothing between gives one tip per
// line. The last break is then cut off: title and artist give two lines, not three.
void textzone_view::set_tips() {
  QStringList tips;
  if (present(Title)) tips << tr("Song Title\n");
  if (present(Author)) tips << tr("Artist Name\n");
  if (present(Album)) tips << tr("Album Name\n");
  if (present(PLeft) || present(Left)) tips << tr("Remaining Time\n");
  if (present(PSpent) || present(Spent)) tips << tr("Current Time\n");
  if (present(PBpm) || present(Bpm)) tips << tr("BPM for song\n");
  QString tip = tips.join(QString());
  if (tip.endsWith(QLatin1Char('\n'))) tip.chop(1);
  setToolTip(tip);
}

textzone_view::~textzone_view() = default;

// Turns false when marqueeTimer() has replaced the shared timer, which makes draw_lines() connect
// to the new one.
bool textzone_view::scroll_connected() const { return m_scrollTimer && m_scrollTimer == g_marquee; }

bool textzone_view::any_present(std::initializer_list<int> codes) const {
  for (int code : codes) {
    if (m_present[code]) return true;
  }
  return false;
}

// May be called any number of times. A click can bring up a line that needs positions long after
// construction, and a second connection would deliver each position twice.
void textzone_view::connect_positions_once() {
  if (m_positionsConnected) return;
  m_positionsConnected = true;
  ViewWiring::connect_positions(this);
}

// Lowers the font of the current line a step at a time until its height fits the zone. A font is
// sized either in points or in pixels and reports -1 for the other, so one of the two loops
// applies. The result is also kept as m_captionFont, the largest size fit_caption() may use.
void textzone_view::fit_font() {
  if (m_current >= m_lines.size()) return;
  QFont font = m_lines[m_current].font;
  // A zone lower than the smallest line keeps a 1-point (or 1-pixel) font.
  if (font.pointSize() > 0) {
    while (font.pointSize() > 1 && QFontMetrics(font).height() > height())
      font.setPointSize(font.pointSize() - 1);
  } else if (font.pixelSize() > 0) {
    while (font.pixelSize() > 1 && QFontMetrics(font).height() > height())
      font.setPixelSize(font.pixelSize() - 1);
  }
  m_lines[m_current].font = font;
  m_captionFont = font;
  fit_caption();
}

// Returns how far down the widget can be seen, counted from its own top. Each ancestor's rectangle
// is moved into the widget's coordinates and intersected. A zone 20 high at y 5 in a panel 18 high
// sees the panel as rows -5 to 12, so the result is 13. Entirely covered gives 0.
int textzone_view::shown_height(const QWidget* widget) {
  QRect shown = widget->rect();
  QPoint offset;
  for (const QWidget* w = widget; w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
    offset += w->pos();
    shown &= w->parentWidget()->rect().translated(-offset);
  }
  return shown.isEmpty() ? 0 : shown.bottom() + 1;
}

void textzone_view::fit_caption() {
  // A caption of fixed text wider than its zone is drawn smaller instead of
  // running as a marquee; only live texts (titles, names, news) scroll.
  if (m_lines.size() != 1 || m_lines[0].format.contains(QLatin1Char('%')) || width() <= 0) return;
  // Measured in capitals when it is drawn in capitals, since those are usually wider.
  const QString text = m_upperCase ? m_lines[0].format.toUpper() : m_lines[0].format;
  const QStringList captions = text.split(QLatin1Char('\n'));
  // Each line of the caption is measured by itself; one that is too wide is enough.
  const auto wider = [&](const QFont& f) {
    const QFontMetrics metrics(f);
    for (const QString& caption : captions)
      if (metrics.horizontalAdvance(caption) > width()) return true;
    return false;
  };
  // Starts from the height-fitted font rather than the last shrunk one, so a zone that becomes
  // wider gets its larger letters back.
  QFont font = m_captionFont;
  while (font.pointSize() > 1 && wider(font)) font.setPointSize(font.pointSize() - 1);
  while (font.pixelSize() > 1 && wider(font)) font.setPixelSize(font.pixelSize() - 1);
  // A form's panel smaller than its button shows only the top of the
  // caption's zone: the baseline stays a pixel above the edge it cuts.
  const int shown = shown_height(this);
  if (shown > 0 && shown < height() && QFontMetrics(font).ascent() >= shown) {
    // A size in points is turned into pixels so that the loop below can go down one pixel at a
    // time. With 13 rows shown it stops at an ascent of 12 or less.
    if (font.pixelSize() <= 0) font.setPixelSize(QFontInfo(font).pixelSize());
    while (font.pixelSize() > 1 && QFontMetrics(font).ascent() >= shown)
      font.setPixelSize(font.pixelSize() - 1);
  }
  // An unchanged font asks for no repaint, which keeps showEvent() and resizeEvent() cheap.
  if (font == m_lines[0].font) return;
  m_lines[0].font = font;
  request_update();
}

void textzone_view::create_entry_field() {
  m_entry = new QLineEdit(this);
  m_entry->move(0, 0);
  m_entry->setMinimumSize(m_designSize);
  // Six characters hold the longest tempo, 999.99.
  m_entry->setMaxLength(6);
  if (m_current < m_lines.size()) m_entry->setFont(m_lines[m_current].font);
  m_entry->setFrame(false);
  // 1.00 to 999.99, at most two decimals, digits and a point only.
  auto* validator = new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{0,2})?$")), this);
  // The validator lets through half-typed entries such as "12." and also "0"; bpmEdited() refuses
  // both.
  m_entry->setValidator(validator);
  set_entry_colours(Qt::transparent, Qt::white);
  connect(m_entry, &QLineEdit::returnPressed, this, &textzone_view::bpmEdited);
}

void textzone_view::set_entry_colours(const QColor& background, const QColor& text) {
  if (!m_entry) return;
  QPalette palette = m_entry->palette();
  palette.setBrush(QPalette::All, m_entry->backgroundRole(), background);
  palette.setColor(QPalette::All, QPalette::Text, text);
  m_entry->setPalette(palette);
}

// Every change of shown data comes through here. m_dirty makes a scaled zone redraw its image, as
// update() alone would paint the old one again. With an alert line it goes on to compare the text,
// so alert_shown is emitted once per new text and not at each marquee tick.
void textzone_view::request_update() {
  m_dirty = true;
  update();
  if (!present(Alert) || alert_text() == m_shownAlert) return;
  // Another text is formatted afresh and starts at its first letter.
  m_shownAlert = alert_text();
  m_formatted = false;
  m_scrollCounter = 0;
  emit alert_shown(m_shownAlert);
}

// For a transient zone, show_text_timer_timeout() hides the text again after the timer's 1000 ms.
void textzone_view::show_text_briefly() {
  if (!m_transient) return;
  m_showTextTimer.start();
  m_textVisible = true;
}

// --- Slots -----------------------------------------------------------------

void textzone_view::received_audio_visual_changed(AUDIOEnum, int, QVariant value) {
  if (m_meterMode != 6) return;
  const VisualsSource visuals = record<VisualsSource>(value);
  // Repaints on a changed load only, as these messages may repeat the same value.
  if (visuals.cpuLoad != m_cpuLoad) {
    m_cpuLoad = visuals.cpuLoad;
    request_update();
  }
}

void textzone_view::resize_received(float sx, float sy) {
  // Scales the unscaled base position and design size, not the current geometry, so rounding does
  // not add up over several resizes. An x of 15 at a factor of 1.5 becomes 22.
  setGeometry(int(m_basePosition.x() * double(sx)), int(m_basePosition.y() * double(sy)),
              int(double(sx) * m_designSize.width()), int(double(sy) * m_designSize.height()));
}

void textzone_view::received_audio_property_changed(AUDIOEnum property, int c, QVariant value) {
  // Analysis progress is handled first and for any channel. An alert line then sees the message,
  // and a true result from alert_property() ends it there. What is left must belong to this zone's
  // channel, with the exceptions in mine.
  const int id = property;
  if (id == AUDIO_ANALYSIS_PROGRESS) {
    const AudioAnalyzeData data = record<AudioAnalyzeData>(value);
    if (present(Alert)) alert_property(id, c, value);
    if (data.status == 2) analysis_result(c, data);
    return;
  }
  if (present(Alert) && alert_property(id, c, value)) return;
  // Pitch range and arranger title pass for any channel, and the title is compared with the
  // channel again in its case. A sampler list belongs to the thousands of the channel: a zone on
  // channel 2003 takes the list sent for 2.
  const bool mine = c == m_channel || id == AUDIO_PITCH_RANGE || id == AUDIO_ARRANGER_TITLE ||
                    (id == AUDIO_SAMPLER_LIST && c == m_channel / 1000);
  if (!mine) return;
  bool ok = false;
  switch (id) {
    case AUDIO_RECORDER_STATE:
      recorder_state(value);
      break;
    case AUDIO_LENGTH: {
      const double length = record<AUDIOLength>(value).length;
      if (std::isfinite(length) && any_present({PTime, Time, PLeft, Left})) {
        m_lengthSeconds = length;
        request_update();
      }
      break;
    }
    case AUDIO_CUE_SET: {
      const AudioCue cue = record<AudioCue>(value);
      // A cue without a finite time is ignored and an older one with its index stays.
      if (!std::isfinite(cue.time)) break;
      bool found = false;
      // A known index gets the new time in place, so m_cues holds an index once and the removal
      // below can stop at its first match.
      for (AudioCue& stored : m_cues) {
        if (stored.index == cue.index) {
          stored.time = cue.time;
          found = true;
        }
      }
      if (!found) m_cues.append(cue);
      request_update();
      break;
    }
    case AUDIO_CUE_REMOVED: {
      const int index = value.toInt();
      for (qsizetype i = 0; i < m_cues.size(); ++i) {
        if (m_cues[i].index == index) {
          m_cues.removeAt(i);
          break;
        }
      }
      request_update();
      break;
    }
    case AUDIO_FILE_LOADED:
    case AUDIO_UNLOADED:
      // Load and unload alike drop what belonged to the last track, so its cues, loop, pitch and
      // key do not show under the next one.
      m_loopBeats = 0.0f;
      m_positions = AudioSongPos();
      m_cues.clear();
      m_timeSignature = QStringLiteral("-");
      m_tempoRatio = 1.0;
      m_pitch = 0.0f;
      m_gain = 0.0f;
      m_key = AUDIOKeyResults();
      // An editable zone draws no text of its own in paintEvent(), so the new text has to be put
      // into the entry field.
      if (m_editable) {
        if (m_entry && m_current < m_lines.size())
          m_entry->setText(format_text(m_lines[m_current].format));
      } else if (any_present({Pitch, Level, Loop, PCue, PToCue, PFromCue, PTime, PSpent, PLeft,
                              PitchRange, TimeSignature})) {
        request_update();
      }
      break;
    case AUDIO_MEDIA_INFO:
      m_media = record<AudioMediaInfo>(value);
      m_lengthSeconds = std::isfinite(m_media.lengthSeconds) ? m_media.lengthSeconds : 0.0;
      if (m_editable) {
        if (m_entry && m_current < m_lines.size())
          m_entry->setText(format_text(m_lines[m_current].format));
        request_update();
      } else if (any_present({Title, Author, Album})) {
        request_update();
      }
      break;
    case AUDIO_KEY_RESULTS:
      // Stored even if the current line does not show it, because a click may bring up a line that
      // does.
      m_key = record<AUDIOKeyResults>(value);
      if (m_group[KeyGroup]) request_update();
      break;
    case AUDIO_PITCH:
      m_pitch = float(record<AudioProp>(value).value);
      if (m_group[PitchGroup]) {
        // A pitch change is what makes a transient zone visible.
        show_text_briefly();
        request_update();
      }
      break;
    case AUDIO_TEMPO_RATE: {
      const double ratio = realPayload(value, &ok);
      // A ratio of zero, below zero or not finite is dropped and the last good one stays.
      if (ok && ratio > 0.0) {
        m_tempoRatio = ratio;
        if (m_group[TempoGroup]) request_update();
      }
      break;
    }
    case AUDIO_GAIN:
      m_gain = float(record<AudioProp>(value).value);
      if (present(Level)) request_update();
      break;
    case AUDIO_BPM_RESULTS:
      m_bpm = record<AUDIOBPMResults>(value);
      // The time signature counts beats per bar in quarter notes.
      if (present(Bpm) || present(TimeSignature)) {
        // A signature of 3 shows as "3/4", and -1, for none, as "-".
        m_timeSignature = m_bpm.timeSignature == -1
                              ? QStringLiteral("-")
                              : QString::number(m_bpm.timeSignature) + QStringLiteral("/4");
        request_update();
      }
      if (m_editable && m_entry) m_entry->setText(number(m_bpm.bpm, 2));
      break;
    case AUDIO_EFFECT_LIST: {
      m_effects = record<AUDIOEffects>(value);
      if (m_effects.effects.isEmpty()) break;
      const int selected = m_effects.selected;
      // A selection outside the list gives an empty name instead of reading past its end.
      m_currentEffect = selected >= 0 && selected < m_effects.effects.size()
                            ? m_effects.effects[selected].name
                            : QString();
      if (present(Effect) || m_group[EffectGroup]) request_update();
      for (int k = 0; k < 3; ++k) {
        if (!present(PEffect1 + k) || k >= m_effects.order.size()) continue;
        // order[k] is the place in effects of the entry shown in slot k: with an order of 2, 0 the
        // first slot takes effects[2]. A short order or an entry out of range leaves the slot's
        // old value.
        const int entry = m_effects.order[k];
        if (entry < 0 || entry >= m_effects.effects.size()) continue;
        const double param = m_effects.effects[entry].knobs[0].value;
        if (param != m_effectParam[k]) {
          m_effectParam[k] = param;
          m_dirty = true;
        }
      }
      break;
    }
    case AUDIO_SAMPLER_LIST:
      m_samples = record<AUDIOSamples>(value);
      if (present(Sample)) request_update();
      break;
    case AUDIO_LOOP: {
      float beats = float(record<AUDIOLoop>(value).lengthBeats);
      if (!std::isfinite(beats) || beats <= 0.0f) beats = 0.0f;  // shows "<->"
      if (beats != m_loopBeats && present(Loop)) {
        m_loopBeats = beats;
        request_update();
      }
      break;
    }
    case AUDIO_PITCH_RANGE:
      m_pitchRangeIndex = value.toInt(&ok);
      // An unreadable range falls back to index 0.
      if (!ok) m_pitchRangeIndex = 0;
      if (m_group[PitchGroup]) request_update();
      break;
    case AUDIO_ARRANGER_TITLE:
      if (m_channel >= 10000 && m_channel == c) {
        m_sequencerSample = value.toString();
        if (present(ArrangerSample)) request_update();
      }
      break;
    case AUDIO_PITCH_BEND: {
      const double bend = realPayload(value, &ok);
      if (ok) {
        m_pitchBend = bend;
        if (m_group[PitchGroup]) request_update();
      }
      break;
    }
    case AUDIO_TAP_LISTENING:
      if (!m_group[BpmGroup]) break;
      m_tapListening = value.toBool();
      if (m_editable && m_entry) {
        // When listening ends, the field returns to the tempo last received in AUDIO_BPM_RESULTS
        // and to white text; while it lasts, the text is gray.
        if (!m_tapListening) {
          m_entry->setText(number(m_bpm.bpm, 2));
          set_entry_colours(Qt::transparent, Qt::white);
        } else {
          set_entry_colours(Qt::transparent, Qt::gray);
        }
      }
      break;
    case AUDIO_TAPPED_BPM: {
      // Taps count only between the start and the end of listening.
      if (!m_group[BpmGroup] || !m_tapListening) break;
      const double tapped = realPayload(value, &ok);
      if (m_editable && m_entry) {
        if (ok && tapped != 0.0) m_entry->setText(number(tapped, 2));
        // The timer is made at the first tap. Each tap colours the field for 100 ms, then
        // editTimerTimeout() puts back the gray of listening.
        if (!m_editTimer) {
          m_editTimer = new common::EngineTimer(this);
          m_editTimer->setSingleShot(true);
          m_editTimer->setInterval(100);
          connect(m_editTimer, &common::EngineTimer::timeout, this,
                  &textzone_view::editTimerTimeout);
        }
        m_editTimer->start();
        set_entry_colours(QColor(QStringLiteral("#1EEAEC")), Qt::gray);
      }
      m_dirty = true;
      break;
    }
    default:
      break;
  }
}

void textzone_view::received_audio_position_changed(AUDIOEnum, int c, QVariant value) {
  // The message holds both decks, so c may be either one; the zone picks its own by m_channel,
  // which must be 1 or 2 to index the array.
  if (!m_needsPositions || (c != 1 && c != 2) || (m_channel != 1 && m_channel != 2)) return;
  const double p = record<AudioSongPos>(value).deck[m_channel - 1];
  if (!std::isfinite(p) || p < 0.0) return;
  double& stored = m_positions.deck[m_channel - 1];
  // Redraw at most once per second of track time.
  if (std::abs(std::floor(p) - std::floor(stored)) >= 1.0) {
    // Keeps the whole second. From 61 a position of 61.9 changes nothing and 62.1 repaints. The
    // absolute difference lets a jump backwards repaint too.
    stored = std::floor(p);
    request_update();
  }
}

void textzone_view::scroll_timer_timedout() {
  ++m_scrollCounter;
  request_update();
}

void textzone_view::update_time_timedout() { request_update(); }

void textzone_view::alert_time_timedout() { clear_alert(); }

void textzone_view::blink_alert_time_timedout() {
  if (!m_notice.isEmpty()) return;  // a notice stays red
  // Once its time is over, an alert numbered 4 or higher stops blinking; one below 4 goes on.
  if (!m_alertTimer->isActive() && m_alertPriority >= 4) return;
  setPalette(m_blinkPhase ? QPalette(Qt::red) : QPalette(Qt::black));
  m_blinkPhase = !m_blinkPhase;
  request_update();
}

void textzone_view::received_ui_action(UIActionEnum action, int, control_value value) {
  if (action == UI_browser_displayTracks_number_duration && present(TotalInfo)) {
    m_totalInfo = value.text;
    request_update();
  }
  if (!present(Alert)) return;
  if (action == UI_database_error || action == UI_browser_error) {
    add_notice(value.text);
  } else if (action == UI_loading_files) {
    // An empty text means loading is over. Otherwise the message takes the line if the current
    // alert's number is 95 or more; lower numbers are more important and stay.
    if (value.text.isEmpty())
      clear_alert();
    else if (95 <= m_alertPriority)
      accept_alert(UIDJError{8, value.text, 95, 0});
    request_update();
  }
}

void textzone_view::bpmEdited() {
  if (!m_entry) return;
  const QString text = m_entry->text();
  static const QRegularExpression kBpm(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,2})?$"));
  bool ok = false;
  // Read in the C locale, so the point is the decimal sign whatever the system's language. The
  // pattern also wants a digit after the point, which the field's validator does not.
  const double bpm = QLocale::c().toDouble(text, &ok);
  // Only a tempo the engine can use: 1.00 to 999.99.
  if (!ok || !kBpm.match(text).hasMatch() || bpm < 1.0 || bpm > 999.99) return;
  control_value value;
  value.kind = CV_auto;
  // The path tells the receiver which track the tempo is for.
  value.text = m_media.path;
  value.payload = QVariant(bpm);
  emit do_action(UI_edit_bpm, m_channel, value);
}

void textzone_view::show_text_timer_timeout() {
  m_textVisible = false;
  request_update();
}

void textzone_view::repaintAndIncrementRecordingTimer() {
  // A more important alert keeps the line; the clock goes on under it.
  if (m_alertPriority != 97) {
    // Taken from the start time instead of adding one per tick, so late or missed ticks do not
    // make the clock run slow.
    m_recordingSeconds = int(common::view_seconds() - m_recordingStart);
    return;
  }
  show_recording_clock();
  request_update();
}

void textzone_view::editTimerTimeout() { set_entry_colours(Qt::transparent, Qt::gray); }

// --- Events ------------------------------------------------------------------

void textzone_view::mousePressEvent(QMouseEvent* event) {
  if (m_editable && m_entry && event->button() == Qt::LeftButton) m_entry->selectAll();
  if (m_current < m_lines.size()) {
    const double now = common::view_seconds();
    // A click restarts a counter that has run for a second or more, and otherwise moves to the
    // next line. With two lines, a click at 5 s sets it to zero, and another 0.4 s later shows the
    // second line. The modulo leads from the last line back to the first.
    if (m_lines[m_current].resetcounter && m_counterRunning && now - m_counterStart >= 1.0) {
      m_counterStart = now;
    } else if (!m_lines.isEmpty()) {
      m_current = (m_current + 1) % int(m_lines.size());
      // The new line may show other values, so its flags are worked out before the test for
      // positions.
      compute_flags();
      if (m_needsPositions) connect_positions_once();
    }
  }
  request_update();
  // With a single line there is nothing to switch, and the base class leaves the event unaccepted
  // so that it travels on.
  if (m_lines.size() == 1) QWidget::mousePressEvent(event);  // the parent takes it
}

void textzone_view::enterEvent(QEnterEvent*) {
  setCursor(Qt::ArrowCursor);
  request_update();
}

void textzone_view::resizeEvent(QResizeEvent* event) {
  // The layout form may give a caption another width than its definition.
  if (event->size().width() != event->oldSize().width() && !m_scaledRendering) fit_caption();
}

void textzone_view::showEvent(QShowEvent*) {
  // By now the form has sized the panels that may cut the zone.
  if (!m_scaledRendering) fit_caption();
}

// The line stands at its first letter for 7 ticks, moves step pixels a
// tick to its last, stands there 8 ticks, and comes back the same way.
int textzone_view::marquee_offset(int over, int counter, int step) {
  step = qMax(1, step);
  const int period = marquee_period(over, step);
  const int half = period / 2;
  int phase = period > 0 ? counter % period : 0;
  // The way back mirrors the way out. With over 10 and step 1 the period is 50: counter 17 gives
  // 10, counter 34 folds to 16 and gives 9, and counter 43 folds to 7 and gives 0.
  if (phase > half) phase = period - phase;
  // The bounds make the pauses: phases up to 7 stay at 0, and those past the last letter stay at
  // over.
  return qBound(0, (phase - 7) * step, over);
}

// Length of one run out and back, in ticks: the moves rounded up plus 15 of standing still,
// doubled. For over 10 and step 3 that is 2 * (4 + 15) = 38. It is at least 30.
int textzone_view::marquee_period(int over, int step) {
  step = qMax(1, step);
  return 2 * ((qMax(0, over) + step - 1) / step + 15);
}

void textzone_view::paintEvent(QPaintEvent*) {
  if (!m_editable && m_textVisible && m_current < m_lines.size()) {
    if (m_scaledRendering) {
      // The text is laid into the image again only after a change; other paints just stretch the
      // stored one. draw_lines() clears m_dirty.
      if (m_dirty) {
        m_image.fill(Qt::transparent);
        QPainter image(&m_image);
        draw_lines(image, m_designSize);
      }
      QPainter painter(this);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(rect(), m_image);
    } else {
      QPainter painter(this);
      draw_lines(painter, size());
    }
  }
  // A timed alert shows red from its first paint until the blink takes
  // over; a notice, all its time.
  if (present(Alert) && ((m_alertTimer->isActive() && !m_blinkPhase) || !m_notice.isEmpty()) &&
      (!autoFillBackground() || palette().color(QPalette::Window) != QColor(Qt::red))) {
    // The test for red above is needed because setPalette() asks for another paint, which would
    // otherwise go on without end.
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::red));
  }
}

// Draws the current line, split at its line breaks, and starts or stops the marquee according to
// whether something is too wide. m_current must be valid, which paintEvent() checks.
void textzone_view::draw_lines(QPainter& painter, const QSize& area) {
  m_dirty = false;
  const model::text_format& line = m_lines[m_current];
  painter.setPen(line.color);
  painter.setFont(line.font);
  int flags = Qt::TextExpandTabs;
  switch (line.align) {
    case 1:
      flags |= Qt::AlignRight;
      break;
    case 2:
      flags |= Qt::AlignHCenter;
      break;
    default:
      flags |= Qt::AlignLeft;
      break;
  }
  const QStringList texts = format_text(line.format).split(QLatin1Char('\n'));
  const QFontMetrics metrics(line.font);
  const int lineHeight = metrics.height();
  bool scrolled = false;
  bool firstScrollSeen = false;
  for (int i = 0; i < texts.size(); ++i) {
    int lineFlags = flags;
    QFont font = line.font;
    int top = i * lineHeight;
    // In a scaled zone tempo texts stand at the right whatever the line's alignment. When there
    // are two or more lines, the last one is set in a small font and moved up 8 pixels.
    if (m_scaledRendering && m_group[BpmGroup]) {
      lineFlags = (lineFlags & ~Qt::AlignHorizontal_Mask) | Qt::AlignRight;
      if (texts.size() >= 2 && i == texts.size() - 1) {
        font = QFont(QStringLiteral("Arial"), 9, QFont::Normal);
        top -= 8;
      }
    }
    painter.setFont(font);
    ShapedLine& shaped = shaped_line(i, texts[i], font);
    const int textWidth = shaped.advance;
    if (line.scroll && textWidth > area.width()) {
      if (!scrolled) {
        scrolled = true;
        // One connection serves the whole zone, however many of its lines are too wide.
        if (!scroll_connected()) {
          common::EngineTimer* timer = marqueeTimer();
          connect(timer, &common::EngineTimer::timeout, this, &textzone_view::scroll_timer_timedout,
                  Qt::UniqueConnection);
          m_scrollTimer = timer;
        }
      }
      // A text 260 wide in a zone of 200 has 60 pixels to travel. The lines share one counter, and
      // an alert moves by a step of its own.
      const int offset = marquee_offset(textWidth - area.width(), m_scrollCounter,
                                        present(Alert) ? kAlertMarqueeStep : 1);
      if (!firstScrollSeen) {
        firstScrollSeen = true;
        m_scrollOffset = offset;
      }
      // The box is as wide as the text, so right or centre alignment adds next to nothing to the
      // marquee's offset.
      draw_shaped(painter, QRect(-offset, top, textWidth, area.height()), lineFlags, shaped);
    } else {
      draw_shaped(painter, QRect(0, top, area.width(), area.height()), lineFlags, shaped);
    }
  }
  painter.setFont(line.font);
  // Entries of an earlier, longer text are dropped, since drawn_text() reports whatever is in
  // m_shaped.
  if (m_shaped.size() > std::size_t(texts.size())) m_shaped.resize(std::size_t(texts.size()));
  if (!scrolled) {
    // Once everything fits, the zone leaves the shared timer and is no longer repainted at each
    // tick. The counter goes back to 0, so the next long text starts at its first letter.
    if (m_scrollTimer) disconnect(m_scrollTimer, nullptr, this, nullptr);
    m_scrollTimer = nullptr;
    m_scrollCounter = 0;
    m_scrollOffset = 0;
  }
}

QString textzone_view::drawn_text() const {
  QStringList lines;
  for (const ShapedLine& line : m_shaped) lines << line.text;
  return lines.join(QLatin1Char('\n'));
}

// Keeps the layout of each line between paints and renews it when the text or the font differs, so
// a marquee tick only moves glyphs already laid out. Use the reference before asking for another
// line, as that may resize m_shaped.
textzone_view::ShapedLine& textzone_view::shaped_line(int index, const QString& text,
                                                      const QFont& font) {
  if (m_shaped.size() <= std::size_t(index)) m_shaped.resize(std::size_t(index) + 1);
  ShapedLine& line = m_shaped[std::size_t(index)];
  if (!line.ready || line.text != text || line.font != font) {
    line.ready = true;
    line.text = text;
    line.font = font;
    line.advance = QFontMetrics(font).horizontalAdvance(text);
    // -1 marks the aligning width as not measured yet; draw_shaped() fills it in when a line is
    // centred or right aligned.
    line.width = -1.0;
    line.glyphs = QStaticText(text);
    // Plain text, or a title containing something like <b> could be read as markup.
    line.glyphs.setTextFormat(Qt::PlainText);
    line.glyphs.prepare(QTransform(), font);
  }
  return line;
}

// Where the toolkit's drawText would put one line in `box` with `flags`
// (aligned left, right or centred, from the top), drawn from the glyphs
// laid out before. A tab takes the toolkit's own road, which expands it.
void textzone_view::draw_shaped(QPainter& painter, const QRect& box, int flags, ShapedLine& line) {
  if (line.text.contains(QLatin1Char('\t'))) {
    painter.drawText(box, flags, line.text);
    return;
  }
  qreal x = box.x();
  if (flags & (Qt::AlignRight | Qt::AlignHCenter)) {
    // The width the toolkit aligns by: its laid-out line's advance.
    if (line.width < 0) {
      QTextLayout layout(line.text, line.font);
      layout.beginLayout();
      QTextLine laid = layout.createLine();
      // So wide that the text stays on one line and its whole advance is measured.
      if (laid.isValid()) laid.setLineWidth(std::numeric_limits<int>::max() / 256);
      layout.endLayout();
      line.width = laid.isValid() ? laid.horizontalAdvance() : 0.0;
    }
    // In a box 200 wide, a line of 80 starts 120 further right when right aligned and 60 when
    // centred.
    x += flags & Qt::AlignRight ? box.width() - line.width : (box.width() - line.width) / 2;
  }
  // The point is the text's top left corner, not its baseline, so the box's top is used as it is.
  painter.drawStaticText(QPointF(x, box.y()), line.glyphs);
}

}  // namespace dj::view
