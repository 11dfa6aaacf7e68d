/*
 * Passes the priority of the JACK server's clients to the shared thread scheduler, where 0 stands
 * for no server.
 */
#include "audio/engine/jackrank.h"

#include "platform/system/threadscheduling.h"

namespace dj::audio {

void followJackServer(const snd_lowlatency_api& ll) {
  // Stays 0 if the client is stopped or its info cannot be read, which also clears a priority set
  // earlier.
  int priority = 0;
  snd_lowlatency_info info{};
  if (ll.isStarted() && ll.getInfo(&info)) priority = info.priority;
  platform::ThreadScheduler::shared().setJackClientPriority(priority);
}

void followJackServerGone(const snd_lowlatency_api& ll) {
  platform::ThreadScheduler& scheduler = platform::ThreadScheduler::shared();
  if (scheduler.jackClientPriority() > 0 && !ll.isStarted()) scheduler.setJackClientPriority(0);
}

}  // namespace dj::audio
