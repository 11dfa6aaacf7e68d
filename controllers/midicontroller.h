#pragma once

#include <QObject>
#include <QVariant>

#include "app/controlvalue.h"
#include "app/uiactions.h"
#include "audio/engine/audioenums.h"
#include "controllers/consoleid.h"

namespace dj::midi {

// The hub of the MIDI and HID controllers: their actions go to the engine
// through send_midi_action, the engine's state values and meters come back
// for the controllers' lights and displays.
class MidiController : public QObject {
  Q_OBJECT
 public:
  static MidiController* instance();
  static void deleteInstance();

  // Looks for controllers and opens them.
  void init();

  // How a controller is shown; its ports are found by this name.
  static QString deviceDisplayName(const console_id& id) { return dj::deviceDisplayName(id); }

 signals:
  void send_midi_action(dj::UIActionEnum action, int channel, dj::control_value value);
  void midi_device_changed();

 public slots:
  void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void receive_audio_visuals_changed(dj::AUDIOEnum property, int channel, QVariant value);

 private:
  MidiController();
  ~MidiController() override;
};

}  // namespace dj::midi
