#include "controllers/midiinputthread.h"

#include "controllers/hidhandleregistry.h"
#include "platform/controllers/hidbackend.h"
#include "platform/controllers/midibackend.h"

namespace dj::midi {

namespace {
constexpr int kInputBufferEvents = 512;
}

MidiInputThread::MidiInputThread(const MidiDeviceInfo& device, platform::MidiBackend* midi,
                                 platform::HidBackend* hid)
    : m_device(device), m_midi(midi), m_hid(hid) {}

MidiInputThread::~MidiInputThread() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  wait();
}

void MidiInputThread::run() {
  int stream = -1;
  if (m_device.id.hid) {
    stream = m_hid ? HidHandleRegistry::instance().open(*m_hid, m_device.id) : -1;
  } else if (m_midi) {
    stream = m_midi->openInput(m_device.inputPortIndex, kInputBufferEvents);
  }
  if (stream < 0) return;
  m_opened = true;
  emit midi_input_running();

  std::unique_lock lock(m_mutex);
  m_wake.wait(lock, [this] { return m_stop; });
  lock.unlock();

  if (m_device.id.hid)
    HidHandleRegistry::instance().close(*m_hid, m_device.id);
  else
    m_midi->close(stream);
}

}  // namespace dj::midi
