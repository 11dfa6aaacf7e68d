/*
 * Turns drops on a rectangle of the skin into load or copy actions for one channel. Both
 * constructors call watch_drops, which hooks an application-wide filter, so eventFilter sees a
 * drag whichever widget it is over and hands it to the zone's own handlers when the pointer lies
 * inside the zone. dropEvent then picks drop_file or drop_text, which emit do_action. The playing
 * flag, kept by received_audio_property_changed, makes dropEvent refuse and emit send_error
 * instead.
 */
#include "skin/controls/dropzoneview.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "audio/records/enginerecords.h"
#include "skin/controls/buttonview.h"
#include "skin/controls/definitionfields.h"
#include "skin/controls/viewwiring.h"
#include "skin/model/dropzone.h"

namespace dj::view {

namespace {

bool offers_drop(const QMimeData* data) { return data && (data->hasUrls() || data->hasText()); }

}  // namespace

dropzone_view::dropzone_view(QWidget* parent, const QString& definition) : QWidget(parent) {
  const DefinitionFields fields(definition);
  m_channel = fields.channel(0);
  m_number = fields.integer(1);
  watch_drops(parent);
  ViewWiring::connect<ViewKind::DropZone>(this);
}

dropzone_view::dropzone_view(QWidget* parent, const model::dropzone& record) : QWidget(parent) {
  m_channel = record.channel;
  m_number = record.id;
  m_design = design_in_parent(parent, record.geometry());
  setGeometry(m_design.rect());
  watch_drops(parent);
  setObjectName(QStringLiteral("dropzone_view"));
}

void dropzone_view::watch_drops(QWidget* parent) {
  setAcceptDrops(true);
  qApp->installEventFilter(this);
  // Sits below its siblings so that they keep the mouse; drags still arrive through the filter.
  lower();
  // Drags over the widgets already drawn on the zone must reach those
  // widgets for the filter to see them; an effect toggle keeps its own.
  if (parent) {
    const QList<QWidget*> descendants = parent->findChildren<QWidget*>();
    for (QWidget* widget : descendants) {
      if (widget == this) continue;
      const auto* button = qobject_cast<const button_view*>(widget);
      if (button && button->state_action() == UI_toggle_effect) continue;
      widget->setAcceptDrops(true);
    }
  }
}

dropzone_view::~dropzone_view() { qApp->removeEventFilter(this); }

void dropzone_view::resize_received(float sx, float sy) { setGeometry(m_design.scaled(sx, sy)); }

// Follows the zone's own channel only; a property not listed here leaves the flag as it was.
void dropzone_view::received_audio_property_changed(AUDIOEnum property, int channel,
                                                    QVariant value) {
  Q_UNUSED(value);
  if (channel != m_channel) return;
  if (property == AUDIO_PLAYING)
    m_playing = true;
  else if (property == AUDIO_PAUSED || property == AUDIO_STOPPED_AT_START ||
           property == AUDIO_UNLOADED)
    m_playing = false;
}

// Returning true consumes the event; false lets it go on to its widget.
bool dropzone_view::eventFilter(QObject* watched, QEvent* event) {
  // Every event of the program passes here: the cheap tests come first.
  if (!isVisible()) return false;
  const QEvent::Type type = event->type();
  if (type == QEvent::DragLeave) {
    // A leave event has no position to test, so only the zone's own is taken.
    if (watched != this) return false;
    dragLeaveEvent(static_cast<QDragLeaveEvent*>(event));
    return true;
  }
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  // The application's filter also sees events sent to objects that are not widgets, for which the
  // cast below would be invalid.
  if (!watched->isWidgetType()) return false;
  auto* drop = static_cast<QDropEvent*>(event);
  // The position is relative to the watched widget, hence the way through global coordinates: (5,
  // 5) on a button placed at (40, 10) in the zone is (45, 15) here.
  const QPoint global = static_cast<QWidget*>(watched)->mapToGlobal(drop->position().toPoint());
  if (!rect().contains(mapFromGlobal(global))) return false;
  if (type == QEvent::DragEnter)
    dragEnterEvent(static_cast<QDragEnterEvent*>(event));
  else if (type == QEvent::DragMove)
    dragMoveEvent(static_cast<QDragMoveEvent*>(event));
  else
    dropEvent(drop);
  // Consumed even when the handler ignored it, so the widget under the pointer does not act on it
  // too.
  return true;
}

void dropzone_view::dragEnterEvent(QDragEnterEvent* event) {
  if (offers_drop(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

// Does not look at m_playing: a drag over a playing deck is still accepted, and the refusal comes
// at the drop.
void dropzone_view::dragMoveEvent(QDragMoveEvent* event) {
  if (offers_drop(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void dropzone_view::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

void dropzone_view::dropEvent(QDropEvent* event) {
  if (m_playing) {
    event->ignore();
    UIDJError error;
    error.code = 8;
    error.message = tr("Playing Deck %1, Stop deck to load a new Track!").arg(m_channel);
    error.priority = 95;
    error.deck = m_channel;
    emit send_error(DJErrorEnum(8), m_channel, QVariant::fromValue(error));
    return;
  }
  const QMimeData* data = event->mimeData();
  if (!data) return;
  // URLs go first because a file drag can offer text as well, and drop_text would ignore a path.
  if (data->hasUrls()) {
    event->acceptProposedAction();
    const QList<QUrl> urls = data->urls();
    // Of several dropped files only the first is loaded.
    if (!urls.isEmpty()) drop_file(urls.first());
  } else if (data->hasText()) {
    event->acceptProposedAction();
    drop_text(data->text());
  }
}

// Loads the file into the zone's deck, pad or sequencer row. Only a
// readable regular file is sent: a folder, a device, a pipe or another
// host's URL would reach the loader as a path it cannot decode.
void dropzone_view::drop_file(const QUrl& url) {
  const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
  const QFileInfo info(path);
  control_value value;
  value.valid = true;
  if (!url.isLocalFile() || !info.isFile() || !info.isReadable()) {
    value.kind = CV_auto;
    value.text = QStringLiteral("File %1 does not exist. Please relocate.").arg(path);
    emit do_action(UI_browser_error, m_channel, value);
    return;
  }
  value.kind = CV_string;
  value.text = path;
  UIActionEnum action = UI_load;
  // The higher range is tested first, since the second test would match it too: channel 2 sends
  // UI_load, 1003 UI_sample_load and 10002 UI_arranger_sample_load.
  if (m_channel > 9999) {
    action = UI_arranger_sample_load;
    value.payload = path;
  } else if (m_channel > 999) {
    action = UI_sample_load;
    value.payload = path;
  }
  emit do_action(action, m_channel, value);
}

// A deck's platter drags its deck number: dropped on a pad, the pad copies
// from that deck. Other text is taken and ignored.
void dropzone_view::drop_text(const QString& text) {
  bool ok = false;
  const int deck = text.toInt(&ok, 10);
  if (!ok || (deck != 1 && deck != 2)) return;
  if (m_channel <= 1000 || m_channel >= 10000) return;
  control_value value;
  value.kind = CV_auto;
  value.valid = true;
  value.value = m_channel;
  // The deck is the action's channel and the pad travels as the value: "2" dropped on pad 1003
  // sends channel 2 with value 1003.
  emit do_action(UI_drag2sample, deck, value);
}

}  // namespace dj::view
