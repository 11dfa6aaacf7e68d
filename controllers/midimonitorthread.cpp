/*
 * Polls a callback on its own thread and emits a signal on each turn it returns true, until the
 * destructor stops and joins the loop.
 */
#include "controllers/midimonitorthread.h"

#include <chrono>
#include <utility>

#include "platform/system/fatalsignals.h"

namespace dj::midi {

MidiMonitorThread::MidiMonitorThread(std::function<bool()> changed, int intervalMs)
    : m_changed(std::move(changed)), m_intervalMs(intervalMs) {}

MidiMonitorThread::~MidiMonitorThread() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  wait();
}

void MidiMonitorThread::run() {
  platform::add_signal_stack();
  std::unique_lock lock(m_mutex);
  while (!m_stop) {
    // The callback and the signal run without the mutex, so the destructor can set m_stop
    // meanwhile.
    lock.unlock();
    if (m_changed()) emit midiChanged();
    lock.lock();
    m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [this] { return m_stop; });
  }
}

}  // namespace dj::midi
