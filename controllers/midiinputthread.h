#pragma once

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/controlvalue.h"
#include "app/uiactions.h"
#include "controllers/midideviceinfo.h"

namespace dj::platform {
class MidiBackend;
class HidBackend;
}  // namespace dj::platform

namespace dj::midi {

// The input of one running controller. For now it opens its port (by the
// present record's index) or its HID handle, says so with
// midi_input_running(), and holds it until it is deleted; a device that does
// not open ends the thread at once.
class MidiInputThread : public QThread {
  Q_OBJECT
 public:
  MidiInputThread(const MidiDeviceInfo& device, platform::MidiBackend* midi,
                  platform::HidBackend* hid);
  // Stops and joins the thread; closes what it opened.
  ~MidiInputThread() override;

  const console_id& id() const { return m_device.id; }
  bool opened() const { return m_opened.load(); }

 signals:
  void send_midi_action(dj::UIActionEnum action, int channel, dj::control_value value);
  void send_midi_input(dj::console_id id, int message, int timestamp);
  void midi_input_running();

 protected:
  void run() override;

 private:
  MidiDeviceInfo m_device;
  platform::MidiBackend* m_midi;
  platform::HidBackend* m_hid;
  std::atomic<bool> m_opened{false};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
};

}  // namespace dj::midi
