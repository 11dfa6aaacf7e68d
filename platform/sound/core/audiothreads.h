#pragma once

#include <sys/types.h>

#include "platform/realtime/nonblocking.h"

namespace dj::snd::coremodule {

// Device callback threads the host should schedule as real-time. A
// callback thread made by PortAudio cannot be set up before it runs, and a
// callback must not itself ask the system (that can mean a D-Bus round
// trip): each such thread announces its kernel id on its first callback,
// and a control thread takes the announcements and asks for its priority.

// Audio thread: announces the calling thread once in its life. One
// gettid() on the first call, later calls read a thread-local flag.
void announceAudioThread() DJ_NONBLOCKING;

// Control thread: takes one announced thread id; false when none is waiting.
bool takeAudioThread(pid_t& tid);

}  // namespace dj::snd::coremodule
