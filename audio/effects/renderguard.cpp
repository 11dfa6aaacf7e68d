/*
 * Passes render marks and cleanup callbacks to the sound layer's core, and runs a callback on the
 * calling thread when no core is bound.
 */
#include "audio/effects/renderguard.h"

#include "platform/sound/soundapi.h"

namespace dj::audio {

RenderGuard::RenderGuard() noexcept {
  if (const snd_core_api* core = snd::api().core) {
    core->graphEnter();
    m_entered = true;
  }
}

RenderGuard::~RenderGuard() DJ_NONBLOCKING {
  // Leaves only if the constructor entered, so a core bound in between gets no unmatched
  // graphLeave.
  if (!m_entered) return;
  if (const snd_core_api* core = snd::api().core) core->graphLeave();
}

void RenderGuard::retireAfterRenders(void (*fn)(void*), void* arg) {
  if (const snd_core_api* core = snd::api().core) {
    core->graphRetire(fn, arg);
    return;
  }
  fn(arg);
}

void RenderGuard::retireLater(void (*fn)(void*), void* arg) {
  const snd_core_api* core = snd::api().core;
  // A core without graphDefer falls back to the waiting form.
  if (core && core->graphDefer) {
    core->graphDefer(fn, arg);
    return;
  }
  retireAfterRenders(fn, arg);
}

void RenderGuard::releaseAfterRemoval(void (*fn)(void*), void* arg) {
  if (removalUnsettled())
    retireAfterRenders(fn, arg);
  else
    fn(arg);
}

bool RenderGuard::removalUnsettled() {
  const snd_core_api* core = snd::api().core;
  return core && !core->graphSettled();
}

}  // namespace dj::audio
