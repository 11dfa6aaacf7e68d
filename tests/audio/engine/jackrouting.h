#pragma once

#include <QString>
#include <QVector>

#include "app/settingsmanager.h"
#include "audio/engine/audiorouting.h"

namespace dj::test {

// Makes the running JACK server the default output, as a user would pick it
// in the audio settings. Returns the server's name as the routing lists it,
// empty when the routing does not list one.
inline QString makeJackTheDefaultOutput() {
  using audio::AudioRouting;
  QVector<audio::AudioElement> list;
  AudioRouting::readRouting(list, true);
  QString jack;
  for (const auto& d : AudioRouting::outputDevices()) {
    if (d->type == 1) jack = d->name;
  }
  if (!jack.isEmpty()) settings_manager::instance()->setValue(0, "default-output", jack + ";");
  return jack;
}

}  // namespace dj::test
