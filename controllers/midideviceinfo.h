#pragma once

#include <QList>
#include <QString>

#include "app/consoleid.h"

namespace dj::midi {

// One present controller: the input and output ports of one ALSA client
// that share a name, or one HID interface.
struct MidiDeviceInfo {
  QString interface;  // "ALSA" or "HID"
  bool hasInput = false;
  bool hasOutput = false;
  console_id id;
  // ALSA client * 256 + port of each side, -1 when absent; 0 for HID. Keys
  // only: the ports are opened by their indexes.
  int inputDeviceId = -1;
  int outputDeviceId = -1;
  // The MIDI layer's port indexes, -1 when absent (always for HID).
  int inputPortIndex = -1;
  int outputPortIndex = -1;
};

}  // namespace dj::midi
