#pragma once

#include <cstdint>

namespace dj::snd::coremodule {

// How control threads change the audio graph while audio threads render it.
//
// A render (a device callback, a read of a graph channel) runs inside a
// guard that only stores an epoch number in a per-thread slot: no lock, no
// allocation. A control thread swaps in a new copy of whatever it changes
// (an input list, a hook list), then waits in synchronize() until every
// render that might still see the old copy has ended, and only then frees
// it. So a hook or input removed is never called once the removal returns.
//
// Staged switches: a switch (a mixer input's pause flag) carries the
// sequence number at which it takes effect; each render reads the visible
// sequence once, when it begins, so one render sees either all switches of a
// commit or none. Holding (the start-together lock) defers commits.
class GraphSync {
 public:
  // Audio thread: begin and end a render; nesting counts once.
  static void enter();
  static void leave();
  static bool insideRender();
  // Control thread: returns true once every render begun before the call
  // ended. From inside a render it returns false at once (renders never
  // wait); so it does after a bounded wait for a render that does not end
  // (a stalled device thread), which it warns of and then no longer waits
  // for. After false, nothing the graph dropped may be freed: retire it.
  static bool synchronize();
  // Control thread: whether the calling thread's last wait (its own
  // synchronize, or the one in a graph change: a hook removed, an input
  // unplugged) saw every render begun before it end. False while a stalled
  // render may still hold what that change dropped (a removed hook's
  // context): the caller retires it rather than freeing it.
  static bool settled();
  // Runs fn(arg) after a synchronize; from inside a render the call is kept
  // and run by the next retire or drain from outside one.
  static void retire(void (*fn)(void*), void* arg);
  // Control thread that must not wait: keeps fn(arg) for the next drain or
  // retire (from inside a render it is retire).
  static void defer(void (*fn)(void*), void* arg);
  static void drainRetired();

  static uint64_t stageBegin();
  static void stageEnd();
  static bool hold(bool on);
  // The sequence visible to the calling render (the newest outside one).
  static uint64_t renderSequence();

 private:
  static bool waitForRenders();
};

// Scoped render.
class RenderScope {
 public:
  RenderScope() { GraphSync::enter(); }
  ~RenderScope() { GraphSync::leave(); }
  RenderScope(const RenderScope&) = delete;
  RenderScope& operator=(const RenderScope&) = delete;
};

}  // namespace dj::snd::coremodule
