#pragma once

#include <QThread>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace dj::midi {

// Asks the hub twice a second whether the system's MIDI or HID device list
// changed (`changed`, MidiController::deviceListChanged), and says so with
// midiChanged() on every turn until the hub's rescan has taken the new list.
class MidiMonitorThread : public QThread {
  Q_OBJECT
 public:
  explicit MidiMonitorThread(std::function<bool()> changed, int intervalMs = 500);
  // Stops and joins the thread.
  ~MidiMonitorThread() override;

 signals:
  void midiChanged();

 protected:
  void run() override;

 private:
  std::function<bool()> m_changed;
  int m_intervalMs;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
};

}  // namespace dj::midi
