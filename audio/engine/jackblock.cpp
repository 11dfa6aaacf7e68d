/*
 * Decides whether a block the JACK device was given must outlive its owner, by asking the device
 * for a cycle still inside.
 */
#include "audio/engine/jackblock.h"

#include <QtGlobal>

#include "platform/sound/soundapi.h"

namespace dj::audio {

bool keepForJackCycle(const char* owner) {
  const snd_lowlatency_api* ll = snd::api().lowlatency;
  // Without a low-latency interface no cycle can be inside, so the caller frees its block.
  if (!ll || !ll->cycleInside()) return false;
  qWarning(
      "A JACK cycle was still inside the %s when it closed (the server stopped during a late "
      "cycle): the memory it uses is kept, not freed.",
      owner);
  return true;
}

}  // namespace dj::audio
