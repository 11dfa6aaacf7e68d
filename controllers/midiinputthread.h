#pragma once

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "app/controlvalue.h"
#include "app/settingscategory.h"
#include "app/uiactions.h"
#include "controllers/midideviceinfo.h"

namespace dj::platform {
class MidiBackend;
class HidBackend;
}  // namespace dj::platform

namespace dj::midi {

class InputEvaluator;

// The input of one running controller: polls its MIDI port or HID device
// every millisecond while idle, reads all that waits and hands it to an
// InputEvaluator, whose actions leave through send_midi_action on this
// thread. Its bindings are the mapping store's for the device, taken again
// whenever the controller settings change. A device that does not open ends
// the thread at once.
class MidiInputThread : public QThread {
  Q_OBJECT
 public:
  using Clock = std::function<qint64()>;  // monotonic ms

  // clock counts the evaluator's ticks (default: the steady clock). Takes
  // the device's bindings from the mapping store.
  MidiInputThread(const MidiDeviceInfo& device, platform::MidiBackend* midi,
                  platform::HidBackend* hid, Clock clock = {});
  // Stops and joins the thread; closes what it opened.
  ~MidiInputThread() override;

  const console_id& id() const { return m_device.id; }
  bool opened() const { return m_opened.load(); }

 signals:
  void send_midi_action(dj::UIActionEnum action, int channel, dj::control_value value);
  void send_midi_input(dj::console_id id, int message, int timestamp);
  void midi_input_running();

 public slots:
  // Category 3: the bindings are taken again from the store when it holds
  // the device. GUI thread.
  void midi_settings_changed(SettingsCategory_enum category);

 protected:
  void run() override;

 private:
  class Sink;

  void runMidi(int stream);
  void runHid(int handle);
  // Sleeps up to ms, or until stop; false once stopping.
  bool idle(int ms);
  void advanceTicks();

  MidiDeviceInfo m_device;
  platform::MidiBackend* m_midi;
  platform::HidBackend* m_hid;
  Clock m_clock;
  std::unique_ptr<Sink> m_sink;
  std::unique_ptr<InputEvaluator> m_evaluator;
  qint64 m_nextTickMs = 0;
  std::atomic<bool> m_opened{false};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  // The last act of run(); see the destructor.
  std::atomic<bool> m_finished{false};
};

}  // namespace dj::midi
