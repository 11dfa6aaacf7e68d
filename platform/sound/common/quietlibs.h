#pragma once

namespace dj::snd {

// ALSA and JACK print their own errors to stderr (missing cards, no server
// running) while devices are listed. A module that uses them silences both
// through their error hooks while it is initialised; quietLibsEnd puts the
// libraries' defaults back. Compiled into each module that needs it.
void quietLibsBegin();
void quietLibsEnd();

}  // namespace dj::snd
