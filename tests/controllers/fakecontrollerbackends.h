#pragma once

#include <atomic>
#include <memory>

#include "controllers/midicontroller.h"
#include "platform/controllers/fakehidbackend.h"
#include "platform/controllers/fakemidibackend.h"

namespace dj::midi {

// Layers for a hub on fake ports: the MIDI ports given, a fake HID layer, the
// identity inquiry on virtual time (each pause moves ms on by 20, so a silent
// port costs nothing) and a monitor that never turns while a test runs.
inline ControllerBackends fakeControllerBackends(std::shared_ptr<platform::FakeMidiBackend> midi,
                                                 std::atomic<qint64>& ms) {
  ControllerBackends backends;
  backends.midi = std::move(midi);
  backends.hid = std::make_shared<platform::FakeHidBackend>();
  backends.clock.seconds = [&ms] { return ms.load() / 1000.0; };
  backends.clock.pause = [&ms] { ms += 20; };
  backends.monitorIntervalMs = 3600000;
  return backends;
}

}  // namespace dj::midi
