#include "controllers/midioutputdevice.h"

#include "controllers/hidhandleregistry.h"
#include "platform/controllers/hidbackend.h"
#include "platform/controllers/midibackend.h"

namespace dj::midi {

MidiOutputDevice::MidiOutputDevice(const MidiDeviceInfo& device, platform::MidiBackend* midi,
                                   platform::HidBackend* hid)
    : m_device(device), m_midi(midi), m_hid(hid) {
  if (m_device.id.hid)
    m_handle = m_hid ? HidHandleRegistry::instance().open(*m_hid, m_device.id) : -1;
  else if (m_midi)
    m_handle = m_midi->openOutput(m_device.outputPortIndex);
}

MidiOutputDevice::~MidiOutputDevice() {
  if (m_handle < 0) return;
  if (m_device.id.hid)
    HidHandleRegistry::instance().close(*m_hid, m_device.id);
  else
    m_midi->close(m_handle);
}

void MidiOutputDevice::writeShort(int message) {
  if (m_handle >= 0 && !m_device.id.hid) m_midi->writeShort(m_handle, message);
}

}  // namespace dj::midi
