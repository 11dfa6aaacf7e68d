#pragma once

#include <utility>

namespace dj::audio {

// True while the JACK device shows a cycle inside its callback (its stop
// gave up waiting for a late one); says in the log that `owner`'s block is
// kept for good then. Control thread.
bool keepForJackCycle(const char* owner);

// What a JACK channel procedure reads, allocated apart from its owner. The
// device's stop waits for the cycle under way only so long: a server that
// died during a late cycle leaves that cycle inside the procedure after the
// stop returned, and the owner's close must not free what it still reads
// and writes. So the block the device was handed is freed once no cycle is
// inside; if one still is when the owner lets go, it is kept (a leak, said
// in the log) rather than freed under it.
template <class T>
class JackBlock {
 public:
  explicit JackBlock(const char* owner) : m_owner(owner), m_block(new T) {}
  ~JackBlock() { letGo(); }
  JackBlock(const JackBlock&) = delete;
  JackBlock& operator=(const JackBlock&) = delete;

  T* get() const { return m_block; }
  T* operator->() const { return m_block; }
  T& operator*() const { return *m_block; }

  // Control thread: the block as a channel procedure's argument.
  void* handToDevice() {
    m_handed = true;
    return m_block;
  }

  // Control thread, right after the device's stop and before anything
  // starts it again: whether the stop left a cycle inside (its wait gave
  // up). Only such a block may be kept; a cycle seen inside later, once the
  // server plays the other channels again, is an ordinary one.
  void noteStopped(bool cycleLeftInside) { m_late = m_late || cycleLeftInside; }

  // Control thread, once the procedure was taken off the device and the
  // owner freed what else the cycle could reach: lets go of the block the
  // device had (see above) and takes a fresh one. Nothing when the device
  // never had it.
  void renew() {
    if (!m_handed) return;
    letGo();
    m_block = new T;
    m_handed = false;
    m_late = false;
  }

 private:
  void letGo() {
    if (!m_handed || !m_late || !keepForJackCycle(m_owner)) delete m_block;
    m_block = nullptr;
  }

  const char* m_owner;
  T* m_block;
  bool m_handed = false;
  bool m_late = false;  // see noteStopped
};

}  // namespace dj::audio
