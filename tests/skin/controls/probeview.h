#pragma once

// A small view made the way every skin view is, for testing what they
// share: definition "channel;action;value;colour;width;height". It fills
// itself with its colour, sends its binding on a left press and counts what
// reaches it.

#include <QColor>
#include <QVariant>
#include <QWidget>

#include "app/controlvalue.h"
#include "app/settingscategory.h"
#include "app/uiactions.h"
#include "audio/records/audioenums.h"
#include "skin/controls/designgeometry.h"
#include "skin/controls/viewwiring.h"

namespace dj::view {

class probe_view : public QWidget {
  Q_OBJECT
 public:
  probe_view(QWidget* parent, const QString& definition, ViewKind kind = ViewKind::Button);

  view_hub* hub = nullptr;
  UIActionEnum action = UI_nothing;
  int channel = 0;
  control_value value;
  QColor colour;
  DesignGeometry design;

  int states = 0, privates = 0, positions = 0, visuals = 0, errors = 0, uiActions = 0, settings = 0;
  QVariant lastState, lastPosition;

 signals:
  void do_action(dj::UIActionEnum action, int channel, dj::control_value value);
  void send_error(dj::DJErrorEnum category, int channel, QVariant value);

 public slots:
  void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void received_private_ui_action(dj::UIActionEnum action, int channel, dj::control_value value);
  void received_audio_position_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void received_audio_visual_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void received_error(dj::DJErrorEnum category, int channel, QVariant value);
  void received_ui_action(dj::UIActionEnum action, int channel, dj::control_value value);
  void app_settings_changed(SettingsCategory_enum category);
  void resize_received(float sx, float sy);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

// The family base of the test family.
class skin_probes : public probe_view {
 public:
  skin_probes(QWidget* parent, const QString& definition) : probe_view(parent, definition) {}
};

}  // namespace dj::view
