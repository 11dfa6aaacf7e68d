#pragma once

#include <QObject>

#include "controllers/midideviceinfo.h"

namespace dj::platform {
class MidiBackend;
class HidBackend;
}  // namespace dj::platform

namespace dj::midi {

// The output of one running controller. For now it opens its port (by the
// present record's index) or its HID handle and says whether that worked;
// it closes it when deleted.
class MidiOutputDevice : public QObject {
  Q_OBJECT
 public:
  MidiOutputDevice(const MidiDeviceInfo& device, platform::MidiBackend* midi,
                   platform::HidBackend* hid);
  ~MidiOutputDevice() override;

  const console_id& id() const { return m_device.id; }
  bool opened() const { return m_handle >= 0; }
  // One raw short message (PortMidi byte order), for the debug tool.
  void writeShort(int message);

 private:
  MidiDeviceInfo m_device;
  platform::MidiBackend* m_midi;
  platform::HidBackend* m_hid;
  int m_handle = -1;
};

}  // namespace dj::midi
