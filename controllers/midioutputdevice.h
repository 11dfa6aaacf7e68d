#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QVariant>
#include <array>

#include "app/settingscategory.h"
#include "audio/records/audioenums.h"
#include "controllers/mappingrecords.h"
#include "controllers/midideviceinfo.h"

namespace dj::platform {
class MidiBackend;
class HidBackend;
}  // namespace dj::platform

namespace dj::midi {

// The maker's on/off message to one of its own controllers: 15 bytes of
// SysEx; the model text is read as hexadecimal (0B when empty).
QByteArray makerFeedbackSysEx(const QString& model, bool on);

// The output of one running controller: its lights follow the engine's
// state. It keeps the device's bindings that have an output, switches each
// one's output when a state value turns it on or off, and writes only on a
// change. Lives on the GUI thread; the engine's values reach it queued
// through the hub, and writes go through the back ends' own locks.
class MidiOutputDevice : public QObject {
  Q_OBJECT
 public:
  MidiOutputDevice(const MidiDeviceInfo& device, platform::MidiBackend* midi,
                   platform::HidBackend* hid);
  // Every light off, the maker's "off" message, the port closed; a vanished
  // port fails quietly.
  ~MidiOutputDevice() override;

  const console_id& id() const { return m_device.id; }
  bool opened() const { return m_handle >= 0; }
  // The MIDI channel of "{channel1}", from the identity reply; -1 for none.
  int baseChannel() const { return m_baseChannel; }
  // One raw short message (PortMidi byte order), for the debug tool.
  void writeShort(int message);

  // Switches one binding's selected output, when its state changes.
  void sendOutputState(bool on, MidiBinding& binding);
  // Asks the controller to send the state of all its controls (control
  // change 7F, value 7F, on the base channel); MIDI only, once per device.
  void requestControlsUpdate();
  bool controlsUpdateRequested() const { return m_updateRequested; }

  // The bindings the lights follow (for tests and the debug tools).
  const QList<MidiBinding>& outputBindings() const { return m_outputBindings; }

 public slots:
  void midi_settings_changed(SettingsCategory_enum category);
  void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void receive_audio_visuals_changed(dj::AUDIOEnum property, int channel, QVariant value);

 private:
  void applyRows(MidiBinding& binding, int property, int channel, const QVariant& value,
                 bool deck, bool unit);
  bool makerController(QString* model) const;

  MidiDeviceInfo m_device;
  platform::MidiBackend* m_midi;
  platform::HidBackend* m_hid;
  int m_handle = -1;
  int m_baseChannel = -1;
  bool m_updateRequested = false;
  QHash<int, QByteArray> m_reports;  // HID output reports by report id
  QList<MidiBinding> m_outputBindings;
  QList<MidiBinding> m_levelBindings;
  struct Meter {
    std::array<float, 4> recent{};
    int next = 0;
  };
  std::array<Meter, 2> m_meters;
};

}  // namespace dj::midi
