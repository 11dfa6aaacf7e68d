// The alert line of a text zone: the errors and state values that set it,
// how long it holds, and the recording clock it shows between alerts.
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTime>

#include "app/clock.h"
#include "skin/controls/textzoneview.h"

namespace dj::view {

// --- The alert line ----------------------------------------------------------

// The sources that set the alert, and what they do. A new alert wins over
// one of the same or a lesser importance (a smaller priority is more
// important): of two equal errors the newer is the one that holds. An
// error without a message is never shown: it would leave the line blank.
// Notices stand above all of it (see add_notice).
namespace {

// The code the recorder's errors carry.
constexpr int kRecordingErrorCode = 7;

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
  if (category == DJERROR_NOTICE) {
    add_notice(alert.message);
    return;
  }
  for (const AlertSource& source : kAlertSources) {
    if (source.category != int(category)) continue;
    if (alert.priority > m_alertPriority) return;
    accept_alert(alert);
    switch (source.effect) {
      case AlertEffect::Device:
        m_deviceAlert = true;
        setAutoFillBackground(true);
        setPalette(QPalette(Qt::red));
        m_blinkTimer->start();
        m_alertTimer->stop();
        m_alertTimeHeld = false;
        break;
      case AlertEffect::Controller:
        start_alert_time();
        m_blinkTimer->start();
        break;
      case AlertEffect::Timed:
        start_alert_time();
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
  m_deviceAlert = false;
}

// The line's own text again, or the recording clock while the recorder
// runs.
void textzone_view::clear_alert() {
  m_alert = UIDJError{9, QString(), 4096, 0};
  m_deviceAlert = false;
  m_alertTimeHeld = false;
  if (m_recordingTimer.isActive()) {
    show_recording_clock();
  } else {
    m_alertText = tr("Ready...");
    m_alertPriority = 4096;
  }
  if (present(Alert) && m_notice.isEmpty()) setAutoFillBackground(false);
  request_update();
}

void textzone_view::start_alert_time() {
  if (m_notice.isEmpty()) {
    m_alertTimer->start();
  } else {
    m_alertTimer->stop();
    m_alertTimeHeld = true;
  }
}

bool textzone_view::alert_timed() const { return m_alertTimer->isActive() || m_alertTimeHeld; }

// --- Notices -----------------------------------------------------------------

// A notice waits behind those before it; the first takes the line at once,
// over whatever it shows, and a timed alert shown then waits and has its
// whole time again afterwards. The same notice again while it stands or waits
// (a missing file clicked twice) is not shown twice.
void textzone_view::add_notice(const QString& text) {
  if (!present(Alert) || text.trimmed().isEmpty()) return;
  if (text == m_notice || m_notices.contains(text)) return;
  m_notices.append(text);
  if (m_notice.isEmpty()) {
    if (m_alertTimer->isActive()) {
      m_alertTimer->stop();
      m_alertTimeHeld = true;
    }
    show_next_notice();
  }
}

void textzone_view::show_next_notice() {
  m_notice = m_notices.takeFirst();
  setAutoFillBackground(true);
  setPalette(QPalette(Qt::red));
  m_scrollCounter = 0;
  const int ticks = alert_marquee_ticks();
  m_noticeTimer->start(qMax(m_noticeTimeMs, ticks * kMarqueeTickMs));
  request_update();
}

// A notice ends when its time is up and the marquee, if it runs, has shown
// it whole: a zone made narrower while it stood makes it stand longer.
void textzone_view::notice_time_timedout() {
  if (m_notice.isEmpty()) return;
  const int left = alert_marquee_ticks() - m_scrollCounter;
  if (left > 0 && scroll_connected()) {
    m_noticeTimer->start(left * kMarqueeTickMs);
    return;
  }
  emit notice_stood(m_notice);
  if (!m_notices.isEmpty()) {
    show_next_notice();
    return;
  }
  m_notice.clear();
  if (m_alertTimeHeld) {
    m_alertTimeHeld = false;
    m_alertTimer->start();
  }
  m_blinkPhase = false;
  if (m_deviceAlert || m_alertTimer->isActive()) {
    setPalette(QPalette(Qt::red));
  } else {
    setAutoFillBackground(false);
  }
  request_update();
}

int textzone_view::alert_marquee_ticks() {
  if (m_current >= m_lines.size() || !m_lines[m_current].scroll) return 0;
  const QFontMetrics metrics(m_lines[m_current].font);
  const QString text = m_upperCase ? alert_text().toUpper() : alert_text();
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n')))
    widest = qMax(widest, metrics.horizontalAdvance(line));
  const int over = widest - width();
  return over > 0 ? marquee_period(over, kAlertMarqueeStep) : 0;
}

QString textzone_view::recording_clock() const {
  return QTime(0, 0).addSecs(m_recordingSeconds).toString();
}

void textzone_view::show_recording_clock() {
  m_recordingSeconds = int(common::view_seconds() - m_recordingStart);
  m_alertText = QStringLiteral("Recording... ") + recording_clock();
  m_alertPriority = 97;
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
        m_deviceAlert = false;
        start_alert_time();
        request_update();
      } else if (data.status == 1 && m_alertPriority >= 100) {
        m_alertTimer->stop();
        m_alertTimeHeld = false;
        if (m_notice.isEmpty()) setAutoFillBackground(false);
        m_alertText = tr("Analyzing %1 (%2/%3)...")
                          .arg(QFileInfo(data.path).fileName())
                          .arg(data.done)
                          .arg(data.total);
        request_update();
      } else if (data.status == 2 && !alert_timed() && m_alertPriority >= 60) {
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
// the views' clock, so late ticks never make it fall behind. The clock
// runs while a more important alert holds the line, which returns to it
// when cleared. A recording error on the line (REC refused: no folder, no
// output) is stale once a recording runs, and goes.
void textzone_view::recorder_state(const QVariant& value) {
  const bool lineFree = m_alertPriority >= 97;
  if (record<AudioRecord>(value).recording == 1) {
    m_recordingStart = common::view_seconds();
    m_recordingSeconds = 0;
    m_recordingTimer.start();
    if (m_alert.code == kRecordingErrorCode && m_alertText == m_alert.message) {
      clear_alert();  // shows the clock
      return;
    }
    if (!lineFree) return;
    show_recording_clock();
  } else if (m_recordingTimer.isActive()) {
    m_recordingTimer.stop();
    m_recordingSeconds = int(common::view_seconds() - m_recordingStart);
    if (!lineFree) return;
    m_alertText = QStringLiteral("Stopped Recording ") + recording_clock();
    m_alertPriority = 4096;
  } else {
    return;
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

}  // namespace dj::view
