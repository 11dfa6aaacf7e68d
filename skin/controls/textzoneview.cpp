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

// The template codes; a code's number is its position.
constexpr QLatin1String kCodes[textzone_view::kCodeCount] = {
    QLatin1String("%alert"),
    QLatin1String("%title"),
    QLatin1String("%author"),
    QLatin1String("%album"),
    QLatin1String("%fullhour"),
    QLatin1String("%hour"),
    QLatin1String("%counter"),
    QLatin1String("%pitchrange"),
    QLatin1String("%pitch"),
    QLatin1String("%key"),
    QLatin1String("%pkey"),
    QLatin1String("%timesignature"),
    QLatin1String("%time"),
    QLatin1String("%Ptime"),
    QLatin1String("%Btime"),
    QLatin1String("%spent"),
    QLatin1String("%Pspent"),
    QLatin1String("%Bspent"),
    QLatin1String("%Bleft"),
    QLatin1String("%left"),
    QLatin1String("%Pleft"),
    QLatin1String("%namecue"),
    QLatin1String("%cue"),
    QLatin1String("%Pcue"),
    QLatin1String("%Bcue"),
    QLatin1String("%tocue"),
    QLatin1String("%Ptocue"),
    QLatin1String("%Btocue"),
    QLatin1String("%fromcue"),
    QLatin1String("%Pfromcue"),
    QLatin1String("%Bfromcue"),
    QLatin1String("%start"),
    QLatin1String("%Pstart"),
    QLatin1String("%end"),
    QLatin1String("%Pend"),
    QLatin1String("%tostart"),
    QLatin1String("%Ptostart"),
    QLatin1String("%fromstart"),
    QLatin1String("%Pfromstart"),
    QLatin1String("%fromend"),
    QLatin1String("%Pfromend"),
    QLatin1String("%totalinfo"),
    QLatin1String("%bpm"),
    QLatin1String("%Pbpm"),
    QLatin1String("%level"),
    QLatin1String("%comment"),
    QLatin1String("%currenteffect"),
    QLatin1String("%maineffect"),
    QLatin1String("%arranger_sample"),
    QLatin1String("%mainsample"),
    QLatin1String("%sample"),
    QLatin1String("%loop"),
    QLatin1String("%effect"),
    QLatin1String("%pitch_percent"),
    QLatin1String("%cpu"),
    QLatin1String("%peffect1_param1"),
    QLatin1String("%peffect2_param1"),
    QLatin1String("%peffect3_param1"),
};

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

// Codes compared with their letter case.
bool exactCode(int code) {
  return code == PitchPercent || code == Cpu || code == PEffect1 || code == PEffect2 ||
         code == PEffect3 || code == Sample;
}

// Codes that take the digits after them.
bool numberedCode(int code) {
  return code == Sample || code == Effect || (code >= NameCue && code <= BFromCue);
}

const int kPitchRanges[10] = {6, 8, 10, 12, 16, 20, 25, 33, 50, 100};
const char* const kLoopNames[9] = {"1/8", "1/4", "1/2", "1", "2", "4", "8", "16", "32"};

QString number(double value, int decimals) {
  return QString::number(value, 'f', decimals);  // QString::number ignores the locale
}

// A payload of the expected record type, or the type's default.
template <class T>
T record(const QVariant& value) {
  return value.metaType() == QMetaType::fromType<T>() ? value.value<T>() : T();
}
double realPayload(const QVariant& value, bool* ok) {
  const double v = value.toDouble(ok);
  if (!std::isfinite(v)) *ok = false;
  return *ok ? v : 0.0;
}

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
    QObject::connect(g_marquee, &QObject::destroyed, [] {
      g_marquee = nullptr;
      g_marqueeClock = nullptr;
    });
    g_marquee->setSingleShot(false);
    g_marquee->start(66);
  }
  return g_marquee;
}

}  // namespace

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
  line.scroll = ok ? scroll != 0 : true;
  const int reset = fields.integer(7, &ok);
  line.resetcounter = ok ? reset != 0 : true;
  line.align = model::text_align_from_name(fields.text(8));
  m_lines.append(line);

  bool okWidth = false, okHeight = false;
  const int width = fields.integer(9, &okWidth);
  const int height = fields.integer(10, &okHeight);
  m_designSize = okWidth && okHeight ? QSize(qMax(0, width), qMax(0, height)) : QSize(0, 0);
  setMaximumSize(m_designSize);
  setMinimumSize(m_designSize);

  if (m_meterMode == 6) ViewWiring::connect_visuals(this);

  m_lines.removeIf([](const model::text_format& f) { return f.format.isEmpty(); });
  m_current = 0;

  compute_flags();
  if (m_needsPositions) connect_positions_once();
  if (present(Alert)) m_alertText = tr("Ready...");

  fit_font();
  if (m_editable) create_entry_field();
  set_tips();

  m_image = QImage(m_designSize, QImage::Format_ARGB32_Premultiplied);
  m_dirty = true;

  ViewWiring::connect<ViewKind::TextZone>(this);
}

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
    f.replace(QLatin1String("\\n"), QLatin1String("\n"));
    f.replace(QLatin1String("\\r"), QLatin1String("\r"));
    f.replace(QLatin1String("\\t"), QLatin1String("\t"));
    f.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    f.replace(QLatin1String("%%"), QLatin1String("%"));
  }
  m_lines.removeIf([](const model::text_format& f) { return f.format.isEmpty(); });
  m_current = 0;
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
  connect(m_blinkTimer, &common::EngineTimer::timeout, this,
          &textzone_view::blink_alert_time_timedout);
  m_recordingTimer.setInterval(1000);
  connect(&m_recordingTimer, &common::EngineTimer::timeout, this,
          &textzone_view::repaintAndIncrementRecordingTimer);
}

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

bool textzone_view::scroll_connected() const { return m_scrollTimer && m_scrollTimer == g_marquee; }

void textzone_view::compute_flags() {
  m_present.fill(false);
  m_group.fill(false);
  if (m_current >= m_lines.size()) return;
  const QString& format = m_lines[m_current].format;
  for (int code = 0; code < kCodeCount; ++code)
    m_present[code] = format.contains(kCodes[code], Qt::CaseInsensitive);
  m_group[SampleGroup] = any_present({Sample, MainSample});
  m_group[EffectGroup] = any_present({CurrentEffect, MainEffect});
  m_group[PositionGroup] = any_present({PSpent, PLeft});
  m_needsPositions = m_group[PositionGroup] || any_present({ToCue, PToCue, FromCue, PFromCue});
  m_group[TempoGroup] = any_present({PBpm, PTime, PLeft, PCue, PToCue, PFromCue});
  m_group[BpmGroup] = any_present({Bpm, PBpm});
  m_group[PitchGroup] = any_present({Pitch, PitchRange});
  m_group[KeyGroup] = any_present({Key, PKey});
}

bool textzone_view::any_present(std::initializer_list<int> codes) const {
  for (int code : codes) {
    if (m_present[code]) return true;
  }
  return false;
}

void textzone_view::connect_positions_once() {
  if (m_positionsConnected) return;
  m_positionsConnected = true;
  ViewWiring::connect_positions(this);
}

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
  const QString text = m_upperCase ? m_lines[0].format.toUpper() : m_lines[0].format;
  const QStringList captions = text.split(QLatin1Char('\n'));
  const auto wider = [&](const QFont& f) {
    const QFontMetrics metrics(f);
    for (const QString& caption : captions)
      if (metrics.horizontalAdvance(caption) > width()) return true;
    return false;
  };
  QFont font = m_captionFont;
  while (font.pointSize() > 1 && wider(font)) font.setPointSize(font.pointSize() - 1);
  while (font.pixelSize() > 1 && wider(font)) font.setPixelSize(font.pixelSize() - 1);
  // A form's panel smaller than its button shows only the top of the
  // caption's zone: the baseline stays a pixel above the edge it cuts.
  const int shown = shown_height(this);
  if (shown > 0 && shown < height() && QFontMetrics(font).ascent() >= shown) {
    if (font.pixelSize() <= 0) font.setPixelSize(QFontInfo(font).pixelSize());
    while (font.pixelSize() > 1 && QFontMetrics(font).ascent() >= shown)
      font.setPixelSize(font.pixelSize() - 1);
  }
  if (font == m_lines[0].font) return;
  m_lines[0].font = font;
  request_update();
}

void textzone_view::create_entry_field() {
  m_entry = new QLineEdit(this);
  m_entry->move(0, 0);
  m_entry->setMinimumSize(m_designSize);
  m_entry->setMaxLength(6);
  if (m_current < m_lines.size()) m_entry->setFont(m_lines[m_current].font);
  m_entry->setFrame(false);
  // 1.00 to 999.99, at most two decimals, digits and a point only.
  auto* validator = new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{0,2})?$")), this);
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

void textzone_view::request_update() {
  m_dirty = true;
  update();
}

void textzone_view::show_text_briefly() {
  if (!m_transient) return;
  m_showTextTimer.start();
  m_textVisible = true;
}

// --- Slots -----------------------------------------------------------------

void textzone_view::received_audio_visual_changed(AUDIOEnum, int, QVariant value) {
  if (m_meterMode != 6) return;
  const VisualsSource visuals = record<VisualsSource>(value);
  if (visuals.cpuLoad != m_cpuLoad) {
    m_cpuLoad = visuals.cpuLoad;
    request_update();
  }
}

void textzone_view::resize_received(float sx, float sy) {
  setGeometry(int(m_basePosition.x() * double(sx)), int(m_basePosition.y() * double(sy)),
              int(double(sx) * m_designSize.width()), int(double(sy) * m_designSize.height()));
}

void textzone_view::received_audio_property_changed(AUDIOEnum property, int c, QVariant value) {
  const int id = property;
  if (id == AUDIO_ANALYSIS_PROGRESS) {
    const AudioAnalyzeData data = record<AudioAnalyzeData>(value);
    if (present(Alert)) alert_property(id, c, value);
    if (data.status == 2) analysis_result(c, data);
    return;
  }
  if (present(Alert) && alert_property(id, c, value)) return;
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
      if (!std::isfinite(cue.time)) break;
      bool found = false;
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
      m_loopBeats = 0.0f;
      m_positions = AudioSongPos();
      m_cues.clear();
      m_timeSignature = QStringLiteral("-");
      m_tempoRatio = 1.0;
      m_pitch = 0.0f;
      m_gain = 0.0f;
      m_key = AUDIOKeyResults();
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
      m_key = record<AUDIOKeyResults>(value);
      if (m_group[KeyGroup]) request_update();
      break;
    case AUDIO_PITCH:
      m_pitch = float(record<AudioProp>(value).value);
      if (m_group[PitchGroup]) {
        show_text_briefly();
        request_update();
      }
      break;
    case AUDIO_TEMPO_RATE: {
      const double ratio = realPayload(value, &ok);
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
      m_currentEffect = selected >= 0 && selected < m_effects.effects.size()
                            ? m_effects.effects[selected].name
                            : QString();
      if (present(Effect) || m_group[EffectGroup]) request_update();
      for (int k = 0; k < 3; ++k) {
        if (!present(PEffect1 + k) || k >= m_effects.order.size()) continue;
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
        if (!m_tapListening) {
          m_entry->setText(number(m_bpm.bpm, 2));
          set_entry_colours(Qt::transparent, Qt::white);
        } else {
          set_entry_colours(Qt::transparent, Qt::gray);
        }
      }
      break;
    case AUDIO_TAPPED_BPM: {
      if (!m_group[BpmGroup] || !m_tapListening) break;
      const double tapped = realPayload(value, &ok);
      if (m_editable && m_entry) {
        if (ok && tapped != 0.0) m_entry->setText(number(tapped, 2));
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
  if (!m_needsPositions || (c != 1 && c != 2) || (m_channel != 1 && m_channel != 2)) return;
  const double p = record<AudioSongPos>(value).deck[m_channel - 1];
  if (!std::isfinite(p) || p < 0.0) return;
  double& stored = m_positions.deck[m_channel - 1];
  // Redraw at most once per second of track time.
  if (std::abs(std::floor(p) - std::floor(stored)) >= 1.0) {
    stored = std::floor(p);
    request_update();
  }
}

// --- The alert line ----------------------------------------------------------

// The sources that set the alert, and what they do. A new alert wins over
// one of the same or a lesser importance (a smaller priority is more
// important): of two equal errors the newer is the one that holds. An
// error without a message is never shown: it would leave the line blank.
namespace {

enum class AlertEffect {
  None,
  ClearWhileBlinking,  // the device is back: clear a shown device alert
  Device,              // red until cleared, blinking below priority 4
  Controller,          // timed, blinking
  Kept,                // until replaced or cleared
  Timed,               // cleared after 10 s
};

struct AlertSource {
  int category;
  AlertEffect effect;
};

constexpr AlertSource kAlertSources[] = {
    {0, AlertEffect::Device}, {1, AlertEffect::Controller}, {5, AlertEffect::Kept},
    {7, AlertEffect::Kept},   {8, AlertEffect::Kept},       {6, AlertEffect::Timed},
    {10, AlertEffect::Timed},
};

}  // namespace

void textzone_view::received_error(DJErrorEnum category, int, QVariant value) {
  if (!present(Alert) || value.metaType() != QMetaType::fromType<UIDJError>()) return;
  const UIDJError alert = value.value<UIDJError>();
  if (category == 0 && alert.code == 9) {
    if (m_blinkTimer->isActive() && m_alertText != tr("Ready...")) clear_alert();
    return;
  }
  if (alert.message.trimmed().isEmpty()) return;
  for (const AlertSource& source : kAlertSources) {
    if (source.category != int(category)) continue;
    if (alert.priority > m_alertPriority) return;
    accept_alert(alert);
    switch (source.effect) {
      case AlertEffect::Device:
        setAutoFillBackground(true);
        setPalette(QPalette(Qt::red));
        m_blinkTimer->start();
        m_alertTimer->stop();
        break;
      case AlertEffect::Controller:
        m_alertTimer->start();
        m_blinkTimer->start();
        break;
      case AlertEffect::Timed:
        m_alertTimer->start();
        break;
      default:
        break;
    }
    request_update();
    return;
  }
}

void textzone_view::accept_alert(const UIDJError& alert) {
  m_alertPriority = alert.priority;
  m_alert = alert;
  m_alertText = alert.message;
}

void textzone_view::clear_alert() {
  m_alertText = tr("Ready...");
  m_alert = UIDJError{9, QString(), 4096, 0};
  m_alertPriority = 4096;
  if (present(Alert)) setAutoFillBackground(false);
  request_update();
}

QString textzone_view::recording_clock() const {
  return QTime(0, 0).addSecs(m_recordingSeconds).toString();
}

// The state values the alert line takes from any channel; false when the
// value is not one of them.
bool textzone_view::alert_property(int property, int c, const QVariant& value) {
  switch (property) {
    case AUDIO_PAUSED:
    case AUDIO_STOPPED_AT_START:
      // A load refused on a deck ends when that deck stops.
      if (m_alert.code == 8 && m_alert.deck == c) {
        m_alertTimer->stop();
        clear_alert();
      }
      return false;  // the deck's own views take them too
    case AUDIO_ANALYSIS_PROGRESS: {
      const AudioAnalyzeData data = record<AudioAnalyzeData>(value);
      if (data.status == 3 && data.error.priority <= m_alertPriority) {
        m_alertPriority = data.error.priority;
        m_alertText = data.error.message;
        m_alertTimer->start();
        request_update();
      } else if (data.status == 1 && m_alertPriority >= 100) {
        m_alertTimer->stop();
        setAutoFillBackground(false);
        m_alertText = tr("Analyzing %1 (%2/%3)...")
                          .arg(QFileInfo(data.path).fileName())
                          .arg(data.done)
                          .arg(data.total);
        request_update();
      } else if (data.status == 2 && !m_alertTimer->isActive() && m_alertPriority >= 60) {
        clear_alert();
      }
      return true;
    }
    case AUDIO_UPDATE_TRACK_INDEXES:
      if (m_alertPriority >= 95) {
        m_alertText = QStringLiteral("Scanning for audio files, please wait... ") +
                      value.toString() + QStringLiteral(" files found");
        m_alertPriority = 100;
        request_update();
      }
      return true;
    case AUDIO_TAGS_TO_READ:
      if (m_alertPriority >= 95) {
        // A count that is not a number reads as 0 and clears.
        const int remaining = value.toInt();
        if (remaining > 0) {
          m_alertText =
              QStringLiteral("Reading Tags...") + value.toString() + QStringLiteral(" remaining.");
          m_alertPriority = 100;
          request_update();
        } else {
          clear_alert();
        }
      }
      return true;
    case AUDIO_SCAN_FILES_FINISHED:
      clear_alert();
      return true;
    default:
      return false;
  }
}

// The recording line shows the time since the recorder started, read from
// the views' clock, so late ticks never make it fall behind.
void textzone_view::recorder_state(const QVariant& value) {
  if (m_alertPriority < 97) return;
  if (record<AudioRecord>(value).recording == 1) {
    m_recordingStart = common::view_seconds();
    m_recordingSeconds = 0;
    m_recordingTimer.start();
    m_alertText = QStringLiteral("Recording... ") + recording_clock();
    m_alertPriority = 97;
  } else if (m_recordingTimer.isActive()) {
    m_recordingTimer.stop();
    m_recordingSeconds = int(common::view_seconds() - m_recordingStart);
    m_alertText = QStringLiteral("Stopped Recording ") + recording_clock();
    m_alertPriority = 4096;
  }
  request_update();
}

// A finished analysis of the loaded track gives the deck's views its tempo.
void textzone_view::analysis_result(int c, const AudioAnalyzeData& data) {
  if (!(data.bpm > 0.0f) || c != m_channel || data.path != m_media.path) return;
  m_media.bpm = data.bpm;
  m_bpm.bpm = data.bpm;
  if (m_editable && m_entry && m_current < m_lines.size())
    m_entry->setText(format_text(m_lines[m_current].format));
  request_update();
}

void textzone_view::scroll_timer_timedout() {
  ++m_scrollCounter;
  request_update();
}

void textzone_view::update_time_timedout() { request_update(); }

void textzone_view::alert_time_timedout() { clear_alert(); }

void textzone_view::blink_alert_time_timedout() {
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
    // Shown whatever is showing, for ten seconds; the priority stays.
    m_alertText = value.text;
    m_alertTimer->start();
    request_update();
  } else if (action == UI_loading_files) {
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
  const double bpm = QLocale::c().toDouble(text, &ok);
  // Only a tempo the engine can use: 1.00 to 999.99.
  if (!ok || !kBpm.match(text).hasMatch() || bpm < 1.0 || bpm > 999.99) return;
  control_value value;
  value.kind = CV_auto;
  value.text = m_media.path;
  value.payload = QVariant(bpm);
  emit do_action(UI_edit_bpm, m_channel, value);
}

void textzone_view::show_text_timer_timeout() {
  m_textVisible = false;
  request_update();
}

void textzone_view::repaintAndIncrementRecordingTimer() {
  m_recordingSeconds = int(common::view_seconds() - m_recordingStart);
  m_alertText = QStringLiteral("Recording... ") + recording_clock();
  request_update();
}

void textzone_view::editTimerTimeout() { set_entry_colours(Qt::transparent, Qt::gray); }

// --- Events ------------------------------------------------------------------

void textzone_view::mousePressEvent(QMouseEvent* event) {
  if (m_editable && m_entry && event->button() == Qt::LeftButton) m_entry->selectAll();
  if (m_current < m_lines.size()) {
    const double now = common::view_seconds();
    if (m_lines[m_current].resetcounter && m_counterRunning && now - m_counterStart >= 1.0) {
      m_counterStart = now;
    } else if (!m_lines.isEmpty()) {
      m_current = (m_current + 1) % int(m_lines.size());
      compute_flags();
      if (m_needsPositions) connect_positions_once();
    }
  }
  request_update();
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

int textzone_view::marquee_offset(int over, int counter) {
  const int half = over + 15;
  const int period = 2 * half;
  int phase = period > 0 ? counter % period : 0;
  if (phase > half) phase = period - phase;
  return qBound(0, phase - 7, over);
}

void textzone_view::paintEvent(QPaintEvent*) {
  if (!m_editable && m_textVisible && m_current < m_lines.size()) {
    if (m_scaledRendering) {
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
  // A timed alert shows red from its first paint until the blink takes over.
  if (m_alertTimer->isActive() && present(Alert) && !m_blinkPhase &&
      (!autoFillBackground() || palette().color(QPalette::Window) != QColor(Qt::red))) {
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::red));
  }
}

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
        if (!scroll_connected()) {
          common::EngineTimer* timer = marqueeTimer();
          connect(timer, &common::EngineTimer::timeout, this, &textzone_view::scroll_timer_timedout,
                  Qt::UniqueConnection);
          m_scrollTimer = timer;
        }
      }
      const int offset = marquee_offset(textWidth - area.width(), m_scrollCounter);
      if (!firstScrollSeen) {
        firstScrollSeen = true;
        m_scrollOffset = offset;
      }
      draw_shaped(painter, QRect(-offset, top, textWidth, area.height()), lineFlags, shaped);
    } else {
      draw_shaped(painter, QRect(0, top, area.width(), area.height()), lineFlags, shaped);
    }
  }
  painter.setFont(line.font);
  if (m_shaped.size() > std::size_t(texts.size())) m_shaped.resize(std::size_t(texts.size()));
  if (!scrolled) {
    if (m_scrollTimer) disconnect(m_scrollTimer, nullptr, this, nullptr);
    m_scrollTimer = nullptr;
    m_scrollCounter = 0;
    m_scrollOffset = 0;
  }
}

textzone_view::ShapedLine& textzone_view::shaped_line(int index, const QString& text,
                                                      const QFont& font) {
  if (m_shaped.size() <= std::size_t(index)) m_shaped.resize(std::size_t(index) + 1);
  ShapedLine& line = m_shaped[std::size_t(index)];
  if (!line.ready || line.text != text || line.font != font) {
    line.ready = true;
    line.text = text;
    line.font = font;
    line.advance = QFontMetrics(font).horizontalAdvance(text);
    line.width = -1.0;
    line.glyphs = QStaticText(text);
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
      if (laid.isValid()) laid.setLineWidth(std::numeric_limits<int>::max() / 256);
      layout.endLayout();
      line.width = laid.isValid() ? laid.horizontalAdvance() : 0.0;
    }
    x += flags & Qt::AlignRight ? box.width() - line.width : (box.width() - line.width) / 2;
  }
  painter.drawStaticText(QPointF(x, box.y()), line.glyphs);
}

// --- Formatting -----------------------------------------------------------------

QString textzone_view::format_time(qint64 ms) {
  if (ms == std::numeric_limits<qint64>::min()) return QStringLiteral("--:--:--");
  const bool negative = ms < 0;
  if (negative) ms = -ms;
  const qint64 s = ms / 1000;
  const qint64 seconds = s % 60;
  const qint64 hours = s / 3600;
  const qint64 minutes = (s - hours * 3600) / 60;
  if (hours >= 100) return QStringLiteral("--:--:--");
  QString text = negative ? QStringLiteral("-") : QStringLiteral(" ");
  text += QString::number(hours);
  text += minutes < 10 ? QStringLiteral(":0") : QStringLiteral(":");
  text += QString::number(minutes);
  text += seconds < 10 ? QStringLiteral(":0") : QStringLiteral(":");
  text += QString::number(seconds);
  return text;
}

QString textzone_view::format_seconds(double seconds) {
  // 100 hours and more show as "--:--:--" anyway; beyond that the product
  // would not fit the integer.
  if (!std::isfinite(seconds) || std::abs(seconds) >= 360000.0) return QStringLiteral("--:--:--");
  return format_time(qint64(seconds * 1000.0));
}

bool textzone_view::live_template() const {
  return m_editable || m_group[PositionGroup] || m_group[BpmGroup] || m_group[PitchGroup] ||
         present(PEffect1) || present(Title) || present(Author) || present(PTime) ||
         m_group[KeyGroup];
}

QString textzone_view::cue_value(int code, int number) const {
  const AudioCue* found = nullptr;
  for (const AudioCue& cue : m_cues) {
    if (cue.index == number && cue.index != 0) found = &cue;
  }
  if (!found) return QStringLiteral("not set");
  if (code == BCue || code == BToCue || code == BFromCue) return QStringLiteral("not implemented");
  const double pos = found->time;
  double cur = (m_channel == 1 || m_channel == 2) ? m_positions.deck[m_channel - 1] : 0.0;
  switch (code) {
    case NameCue:
      return QStringLiteral("Cue ") + QString::number(number);
    case Cue:
      return format_seconds(pos);
    case PCue:
      return format_seconds(pos / m_tempoRatio);
    case ToCue:
      return format_seconds(pos - cur);
    case PToCue:
      return format_seconds((pos - cur) / m_tempoRatio);
    case FromCue:
      return format_seconds(cur - pos);
    case PFromCue:
      return format_seconds((cur - pos) / m_tempoRatio);
    default:
      return QString();
  }
}

QString textzone_view::format_text(const QString& format) {
  if (!live_template()) {
    const double now = common::view_seconds();
    // The cache answers only for the same template, and never before the
    // first formatting.
    if (m_formatted && format == m_cachedFormat && now - m_throttleStart < 0.1) {
      m_updateTimer->stop();
      m_updateTimer->start(1000);
      return m_cachedText;
    }
    m_throttleStart = now;
  }

  if (m_media.title.isEmpty()) m_media.title = QFileInfo(m_media.fileName).baseName();
  if (present(FullHour) || present(Hour)) m_updateTimer->start(1000);
  if (present(Counter)) {
    if (!m_counterRunning && m_current < m_lines.size() && m_lines[m_current].resetcounter)
      m_counterStart = common::view_seconds();
    m_counterRunning = true;
  } else {
    m_counterRunning = false;
  }

  // The first numbered sampler code (written exactly) picks the pad.
  int sampleNumber = -1;
  if (m_group[SampleGroup] && !m_samples.entries.isEmpty()) {
    const qsizetype at = format.indexOf(QLatin1String("%sample"), 0, Qt::CaseSensitive);
    if (at >= 0) {
      QString digits = format.mid(at + 7, 1);
      if (at + 8 < format.size() && format[at + 8].isDigit()) digits += format[at + 8];
      bool ok = false;
      const int n = digits.toInt(&ok);
      if (ok && n >= 1 && n <= 4 && n <= m_samples.entries.size()) sampleNumber = n;
    }
  }
  // "%Pbpm___" asks for the BPM alone: the underscores go and no second
  // line is added.
  const bool bpmMarker = format.contains(QLatin1String("%Pbpm___"), Qt::CaseSensitive);

  QString out;
  out.reserve(format.size() + 32);
  const qsizetype size = format.size();
  qsizetype i = 0;
  while (i < size) {
    const QChar ch = format[i];
    if (ch != QLatin1Char('%')) {
      if (bpmMarker && ch == QLatin1Char('_') && format.mid(i, 3) == QLatin1String("___")) {
        i += 3;
        continue;
      }
      out += ch;
      ++i;
      continue;
    }
    // The longest code at this point.
    int best = -1;
    qsizetype bestLength = 0;
    const QStringView rest = QStringView(format).mid(i);
    for (int code = 0; code < kCodeCount; ++code) {
      const QLatin1String name = kCodes[code];
      if (name.size() <= bestLength) continue;
      if (rest.startsWith(name, exactCode(code) ? Qt::CaseSensitive : Qt::CaseInsensitive)) {
        best = code;
        bestLength = name.size();
      }
    }
    if (best < 0) {
      out += ch;
      ++i;
      continue;
    }
    qsizetype end = i + bestLength;
    QString digits;
    if (numberedCode(best)) {
      const qsizetype maxDigits = best == Sample ? 2 : 9;
      while (end < size && format[end].isDigit() && digits.size() < maxDigits)
        digits += format[end++];
    }
    bool keep = false;
    QString value;
    if (best == Sample) {
      keep = digits.isEmpty() || digits.toInt() != sampleNumber || sampleNumber < 0;
      if (!keep) value = m_samples.entries[sampleNumber - 1].title;
    } else {
      value = code_value(best, digits, keep);
    }
    if (keep) {
      out += QStringView(format).mid(i, end - i);
    } else {
      out += value;
    }
    i = end;
  }

  // A second line with the pitch in percent under a scaled BPM read-out.
  if (m_group[BpmGroup] && present(PBpm) && m_bpm.bpm > 0.0 && m_scaledRendering && !bpmMarker) {
    const double p = (m_tempoRatio - 1.0) * 100.0;
    out += QLatin1Char('\n');
    if (p > 0.0) out += QLatin1Char('+');
    out += number(p, 1) + QLatin1Char('%');
  }
  if (m_upperCase) out = out.toUpper();
  m_formatted = true;
  m_cachedFormat = format;
  m_cachedText = out;
  return out;
}

// The value of one code; keep is set when the code stays as written.
QString textzone_view::code_value(int code, const QString& digits, bool& keep) {
  const bool deck = m_channel == 1 || m_channel == 2;
  const double spent = deck ? qMax(0.0, m_positions.deck[m_channel - 1]) : 0.0;
  const double ratio = m_tempoRatio;
  switch (code) {
    case Alert:
      return m_alertText;
    case Title:
      return m_media.title;
    case Author:
      return m_media.artist;
    case Album:
      return m_media.album;
    case FullHour:
      return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    case Hour:
      return QTime::currentTime().toString(QStringLiteral("h:mmAP"));
    case Counter: {
      const qint64 ms = qint64((common::view_seconds() - m_counterStart) * 1000.0);
      return QTime(0, 0)
          .addMSecs(int(ms % 86400000))
          .toString(QStringLiteral("hh:mm:ss:zzz"))
          .left(10);
    }
    case PitchRange:
      if (!present(PitchRange)) break;
      if (m_pitchRangeIndex < 0 || m_pitchRangeIndex > 9) return QString();
      return QString::number(kPitchRanges[m_pitchRangeIndex]);
    case Pitch:
      if (!present(PitchRange)) break;  // "%pitch" only beside "%pitchrange"
      return number(m_pitch, 2);
    case Key:
    case PKey:
      if (m_key.key == -1) return QStringLiteral(" - ");
      return key_name(m_key.key,
                      app_settings::published()->general_options.tonalityStandardNotation);
    case TimeSignature:
      return m_timeSignature;
    case Time:
      return format_seconds(m_lengthSeconds);
    case PTime:
      if (m_lengthSeconds >= 0.0) return format_seconds(m_lengthSeconds / ratio);
      return QString();
    case BTime:
    case BSpent:
    case BLeft:
      if (code != BTime && !(m_group[PositionGroup] && deck)) break;
      return QStringLiteral("not implemented");
    case Spent:
    case PSpent:
    case Left:
    case PLeft:
      if (!m_group[PositionGroup] || !deck) break;
      if (code == Spent) return format_seconds(spent);
      if (code == PSpent) return format_seconds(spent / ratio);
      if (code == Left) return format_seconds(m_lengthSeconds - spent);
      return format_seconds((m_lengthSeconds - spent) / ratio);
    case NameCue:
    case Cue:
    case PCue:
    case BCue:
    case ToCue:
    case PToCue:
    case BToCue:
    case FromCue:
    case PFromCue:
    case BFromCue: {
      bool ok = false;
      const int n = digits.toInt(&ok);
      return cue_value(code, ok ? n : 0);
    }
    case Start:
    case PStart:
    case End:
    case PEnd:
    case ToStart:
    case PToStart:
    case FromStart:
    case PFromStart:
    case FromEnd:
    case PFromEnd:
      return QStringLiteral("not implemented");
    case TotalInfo:
      return m_totalInfo;
    case Bpm:
      if (m_bpm.bpm <= 0.0) return QStringLiteral("-");
      return number(m_bpm.bpm, 2);
    case PBpm: {
      if (m_bpm.bpm <= 0.0) return QStringLiteral("-");
      const float v = float(m_bpm.bpm * ratio);
      const float bent = clamp_value(v * float(1.0 + m_pitchBend), 0.0f, 2.0f * v);
      return number(bent, 2);
    }
    case PitchPercent: {
      const double p = (ratio - 1.0) * 100.0;
      return (p > 0.0 ? QStringLiteral("+") : QString()) + number(p, 1) + QLatin1Char('%');
    }
    case Level:
      return number(m_gain, 1);
    case Comment:
      return m_media.comment;
    case CurrentEffect:
    case MainEffect:
      return m_currentEffect;
    case ArrangerSample:
      return m_sequencerSample.isEmpty() ? QStringLiteral("not loaded") : m_sequencerSample;
    case MainSample: {
      if (!m_group[SampleGroup] || m_samples.entries.isEmpty() || !deck) return QString();
      const int selected = m_samples.selected;
      if (selected < 1 || selected > m_samples.entries.size()) return QString();
      return m_samples.entries[selected - 1].title;
    }
    case Loop: {
      const float beats = m_loopBeats;
      if (beats >= 0.125f) {
        const float e = std::log2(8.0f * beats);
        if (e == std::floor(e) && e < 9.0f) return QString::fromLatin1(kLoopNames[int(e)]);
      }
      return QStringLiteral("<->");
    }
    case Effect: {
      if (digits.isEmpty()) return QStringLiteral("No effect");
      bool ok = false;
      const int n = digits.toInt(&ok);
      if (!ok || n <= 0 || n > m_effects.order.size()) return QStringLiteral(" ");
      const int entry = m_effects.order[n - 1];
      if (entry < 0 || entry >= m_effects.effects.size()) return QStringLiteral(" ");
      return m_effects.effects[entry].name;
    }
    case Cpu:
      return QString::number(qint64(m_cpuLoad * 100.0f)) + QLatin1Char('%');
    case PEffect1:
    case PEffect2:
    case PEffect3:
      return number(m_effectParam[code - PEffect1], 0);
    default:
      break;
  }
  keep = true;
  return QString();
}

}  // namespace dj::view
