#pragma once

#include <QList>

#include "platform/controllers/midibackend.h"

namespace dj::platform {

// The ALSA sequencer's ports in PortMidi's order: clients ascending, client
// 0 and ports nobody can subscribe to left out, a port's output entry before
// its input entry. Empty when there is no sequencer. Any thread: each call
// opens its own sequencer handle.
QList<MidiPortInfo> listAlsaPorts();

// Routes alsa-lib's error messages to log (none: dropped). Process-wide.
void routeAlsaErrors(BackendLog log);

}  // namespace dj::platform
