/*
 * Implements a test view that records what the shared view wiring delivers. The constructor reads
 * the definition into a binding, a colour and a size, then connects the view to a hub according to
 * its kind. From then on incoming signals only raise counters, with the last state and position
 * values kept for inspection, while a left press sends the stored binding out.
 */
#include "probeview.h"

#include <QMouseEvent>
#include <QPainter>

#include "skin/controls/definitionfields.h"

namespace dj::view {

probe_view::probe_view(QWidget* parent, const QString& definition, ViewKind kind)
    : QWidget(parent) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  const DefinitionFields fields(definition);
  channel = fields.channel(0);
  action = fields.action(1);
  value = fields.value(2);
  colour = fields.colour(3);
  const int width = fields.integer(4);
  const int height = fields.integer(5);
  // Unless both numbers are positive, no fixed size is set.
  if (width > 0 && height > 0) setFixedSize(width, height);
  setToolTip(DefinitionFields::tool_tip(action));
  // The kind is a template argument of connect, so it must be known at compile time; the switch
  // turns the runtime value into one. Kinds without a case are wired as Logo.
  switch (kind) {
    case ViewKind::Button:
      hub = ViewWiring::connect<ViewKind::Button>(this);
      break;
    case ViewKind::TextZone:
      hub = ViewWiring::connect<ViewKind::TextZone>(this);
      break;
    case ViewKind::SongPos:
      hub = ViewWiring::connect<ViewKind::SongPos>(this);
      break;
    case ViewKind::Visual:
      hub = ViewWiring::connect<ViewKind::Visual>(this);
      break;
    default:
      hub = ViewWiring::connect<ViewKind::Logo>(this);
      break;
  }
}

void probe_view::received_audio_property_changed(AUDIOEnum, int, QVariant value) {
  ++states;
  lastState = value;
}
void probe_view::received_private_ui_action(UIActionEnum, int, control_value) { ++privates; }
void probe_view::received_audio_position_changed(AUDIOEnum, int, QVariant value) {
  ++positions;
  lastPosition = value;
}
void probe_view::received_audio_visual_changed(AUDIOEnum, int, QVariant) { ++visuals; }
void probe_view::received_error(DJErrorEnum, int, QVariant) { ++errors; }
void probe_view::received_ui_action(UIActionEnum, int, control_value) { ++uiActions; }
void probe_view::app_settings_changed(SettingsCategory_enum) { ++settings; }

void probe_view::resize_received(float sx, float sy) { setGeometry(design.scaled(sx, sy)); }

void probe_view::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A definition without a valid colour paints black, so the white text stays readable.
  painter.fillRect(rect(), colour.isValid() ? colour : QColor(Qt::black));
  painter.setPen(Qt::white);
  painter.drawText(rect(), Qt::AlignCenter, action_name(action));
}

void probe_view::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit do_action(action, channel, value);
}

}  // namespace dj::view
