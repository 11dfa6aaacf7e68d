#pragma once

#include <QThread>
#include <condition_variable>
#include <mutex>

namespace dj::midi {

class MidiController;

// Asks the hub twice a second whether the system's MIDI or HID device list
// changed, and says so with midiChanged() on every turn until the hub's
// rescan has taken the new list.
class MidiMonitorThread : public QThread {
  Q_OBJECT
 public:
  explicit MidiMonitorThread(MidiController* hub, int intervalMs = 500);
  // Stops and joins the thread.
  ~MidiMonitorThread() override;

 signals:
  void midiChanged();

 protected:
  void run() override;

 private:
  MidiController* m_hub;
  int m_intervalMs;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
};

}  // namespace dj::midi
