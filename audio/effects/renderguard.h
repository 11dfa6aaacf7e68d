#pragma once

#include <utility>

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
    if (object) retireAfterRenders(&deleteAs<T>, object);
  }

  // As retireAfterRenders, without waiting: the engine's tick runs fn(arg)
  // once the renders have left (for the GUI thread's edits).
  static void retireLater(void (*fn)(void*), void* arg);
  template <class T>
  static void deleteLater(T* object) {
    if (object) retireLater(&deleteAs<T>, object);
  }

  // Control thread, once the hooks that read `arg` were removed (on this
  // thread): runs fn(arg) at once, or, when the wait in that removal gave
  // up on a stalled render (one that may still be inside such a hook), once
  // that render has returned. Adds no wait of its own.
  static void releaseAfterRemoval(void (*fn)(void*), void* arg);
  // True while the calling thread's last wait for renders left a stalled
  // one behind: what the hooks removed under it read must not change or go.
  static bool removalUnsettled();
  template <class T>
  static void deleteAfterRemoval(T* object) {
    if (object) releaseAfterRemoval(&deleteAs<T>, object);
  }

 private:
  template <class T>
  static void deleteAs(void* object) {
    delete static_cast<T*>(object);
  }

  bool m_entered = false;
};

// What a hook's renders read, allocated apart from its owner so that it can
// outlive it: the owner removes the hook, then lets go of the block (its
// destructor does) through deleteAfterRemoval, so a render stalled inside
// the hook keeps the block until it returns. An owner that hooks again
// after an unsettled removal takes a fresh block (replace): the stalled
// render may still write the old one.
template <class T>
class RenderBlock {
 public:
  template <class... Args>
  explicit RenderBlock(Args&&... args) : m_block(new T(std::forward<Args>(args)...)) {}
  ~RenderBlock() { RenderGuard::deleteAfterRemoval(m_block); }
  RenderBlock(const RenderBlock&) = delete;
  RenderBlock& operator=(const RenderBlock&) = delete;

  T* get() const { return m_block; }
  T* operator->() const { return m_block; }
  T& operator*() const { return *m_block; }

  // Control thread, after the hooks reading the block were removed.
  void replace(T* fresh) {
    RenderGuard::deleteAfterRemoval(m_block);
    m_block = fresh;
  }

 private:
  T* m_block;
};

}  // namespace dj::audio
