#pragma once

#include "platform/realtime/nonblocking.h"

namespace dj::audio {

// Lets control threads read objects the mixing thread also uses (an effect
// kit, a chain snapshot) while another control thread may replace them.
//
// A RenderGuard marks the calling thread as reading, exactly as a render is
// marked (no lock, no allocation), and retireAfterRenders() frees a replaced
// object only once every reader that might still hold it has left. Without a
// bound sound layer there is no render and the object goes at once.
class RenderGuard {
 public:
  RenderGuard() noexcept DJ_NONBLOCKING;
  ~RenderGuard() DJ_NONBLOCKING;
  RenderGuard(const RenderGuard&) = delete;
  RenderGuard& operator=(const RenderGuard&) = delete;

  // Control thread: runs fn(arg) once no render or guard begun before the
  // call is still running.
  static void retireAfterRenders(void (*fn)(void*), void* arg);
  template <class T>
  static void retireDelete(T* object) {
    if (object) retireAfterRenders([](void* p) { delete static_cast<T*>(p); }, object);
  }

 private:
  bool m_entered = false;
};

}  // namespace dj::audio
