#pragma once

#include <QMainWindow>
#include <QVariant>

#include "app/controlvalue.h"
#include "app/uiactions.h"
#include "audio/records/audioenums.h"

namespace dj::view {

// The main window as the skin's views see it. Every view walks its parents
// to the object named "resizable_skin", casts it to this class and connects
// to the signals and slots below; the views never see the real main window
// class, so the skin builds and is tested without it.
//
// The slots hold the least relay, which the main window overrides with its
// own routing: state values and errors are passed on to the views, and
// actions go on to the engine.
class view_hub : public QMainWindow {
  Q_OBJECT
 public:
  explicit view_hub(QWidget* parent = nullptr);
  ~view_hub() override;

 signals:
  // Actions for the engine.
  void send_ui_action(dj::UIActionEnum action, int channel, dj::control_value value);
  // Actions only the views hear (the zoom of the waveforms).
  void send_private_ui_action(dj::UIActionEnum action, int channel, dj::control_value value);
  // Every engine state value, on the GUI thread.
  void send_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  // Errors, for the views that show them.
  void send_error(dj::DJErrorEnum category, int channel, QVariant value);
  // The window's new size after every resize.
  void send_resize_event(int width, int height);

 public slots:
  virtual void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  virtual void received_error(dj::DJErrorEnum category, int channel, QVariant value);
  virtual void receive_action(dj::UIActionEnum action, int channel, dj::control_value value);
};

}  // namespace dj::view
