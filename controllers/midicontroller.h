#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <memory>
#include <thread>

#include "app/consoleid.h"
#include "app/controlvalue.h"
#include "app/settingscategory.h"
#include "app/uiactions.h"
#include "audio/records/audioenums.h"
#include "controllers/identityinquiry.h"
#include "controllers/midideviceinfo.h"

namespace dj::platform {
class MidiBackend;
class HidBackend;
}  // namespace dj::platform

namespace dj::midi {

class MidiInputThread;
class MidiOutputDevice;
class MidiMonitorThread;

// What the hub talks to: the MIDI and HID layers, the clock of the identity
// inquiry, the monitor's interval and how long after the first scan the
// status check runs. Empty members take the real ones.
struct ControllerBackends {
  std::shared_ptr<platform::MidiBackend> midi;
  std::shared_ptr<platform::HidBackend> hid;
  InquiryClock clock;
  int monitorIntervalMs = 500;
  int statusDelayMs = 3000;
};

// The hub of the MIDI and HID controllers. It finds the controllers plugged
// in (scans run on a worker thread, every port asked at once; the result is
// applied here), runs an input and an output for every configured controller
// that is present, relays their actions to the engine and the engine's state
// back to them, and rescans when the monitor sees the system's list change.
// Lives on the GUI thread.
class MidiController : public QObject {
  Q_OBJECT
 public:
  // Which layers the next instance() uses; call before it.
  static void setBackends(ControllerBackends backends);
  static MidiController* instance();
  // The hub when one was made, else null; creates nothing.
  static MidiController* existingInstance();
  static void deleteInstance();

  // Starts the monitor and the first scan; the configured controllers start
  // when it is done.
  void init();
  // Brings inputs and outputs in line with the configured controllers and
  // the present devices.
  void updateDevices();
  // Starts a scan when the system's device list changed since the last one;
  // true when one was started (or is running).
  bool scanDevices();
  // The present devices of the last scan; never waits.
  QList<MidiDeviceInfo> getMidiDevices() const { return m_present; }
  // Whether the device list differs from the one the last scan took. Any
  // thread.
  bool deviceListChanged();
  // Stops every input and output.
  void closeAll();
  bool scanRunning() const { return m_scanRunning; }

  // The identities of the running inputs and opened outputs, in order.
  QList<console_id> runningInputs() const;
  QList<console_id> openOutputs() const;

  // How a controller is shown; its ports are found by this name.
  static QString deviceDisplayName(const console_id& id) { return dj::deviceDisplayName(id); }

  platform::MidiBackend* midiBackend() const { return m_backends.midi.get(); }
  platform::HidBackend* hidBackend() const { return m_backends.hid.get(); }
  // The shared handle of a HID controller (-1 when it does not open), and
  // its release (true when that closed it).
  int openHidDevice(const console_id& id);
  bool closeHidDevice(const console_id& id);

 signals:
  void send_midi_action(dj::UIActionEnum action, int channel, dj::control_value value);
  void midi_device_changed();
  void send_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void send_audio_visuals_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void send_midi_input(dj::console_id id, int message, int timestamp);

 public slots:
  void midi_settings_changed(SettingsCategory_enum category);
  void receiveMIDIDevChanged();
  void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void receive_audio_visuals_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void update_all_controls();
  void receive_RAW_midi_message(dj::console_id id, int message);
  void CheckMidiStatus();

 private:
  explicit MidiController(ControllerBackends backends);
  ~MidiController() override;

  QByteArray fingerprint();
  QList<MidiDeviceInfo> scan();  // on the worker
  void applyScan(const QList<MidiDeviceInfo>& devices);
  void startScan();

  struct InputEntry {
    console_id id;
    MidiInputThread* thread;
  };

  ControllerBackends m_backends;
  QMutex m_scanMutex;
  QByteArray m_storedPrint;
  QTimer m_statusTimer;
  bool m_statusTimerStarted = false;
  QList<InputEntry> m_inputs;
  QList<MidiOutputDevice*> m_outputs;
  QList<MidiDeviceInfo> m_present;
  MidiMonitorThread* m_monitor = nullptr;
  std::thread m_scanWorker;
  bool m_scanRunning = false;
  bool m_scanAgain = false;
};

}  // namespace dj::midi
