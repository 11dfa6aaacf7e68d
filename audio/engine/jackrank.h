#pragma once

#include "platform/sound/soundapi.h"

namespace dj::audio {

// Control threads, after starting the JACK client (its device selected) or
// freeing it: tells the thread scheduler the real-time priority the server
// gives its clients while ours runs, and that no server is in use once it
// is gone, so the audio and controller threads rank beside the server's
// clients only while there is one.
void followJackServer(const snd_lowlatency_api& ll);

// The engine's tick: a server whose clients' priority the ranks follow but
// whose client no longer runs (the server crashed or was stopped, with no
// start or free of ours to tell) leaves the ranks as without a server.
// Asks the device only while the ranks follow a server.
void followJackServerGone(const snd_lowlatency_api& ll);

}  // namespace dj::audio
