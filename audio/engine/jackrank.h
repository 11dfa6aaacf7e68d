#pragma once

#include "platform/sound/soundapi.h"

namespace dj::audio {

// Control threads, after starting the JACK client (its device selected) or
// freeing it: tells the thread scheduler the real-time priority the server
// gives its clients while ours runs, and that no server is in use once it
// is gone, so the audio and controller threads rank beside the server's
// clients only while there is one.
void followJackServer(const snd_lowlatency_api& ll);

}  // namespace dj::audio
