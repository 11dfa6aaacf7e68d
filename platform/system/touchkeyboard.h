#pragma once

namespace dj::platform {

// The desktop's on-screen keyboard. This one drives "onboard" when it is
// installed: started once, detached, when it is first wanted, and then
// shown and hidden over its session-bus interface. Without onboard, or
// without a session bus, every call quietly does nothing; a bus call never
// waits longer than a second. Tests put a fake in its place.
class TouchKeyboard {
 public:
  TouchKeyboard() = default;
  virtual ~TouchKeyboard() = default;
  TouchKeyboard(const TouchKeyboard&) = delete;
  TouchKeyboard& operator=(const TouchKeyboard&) = delete;

  virtual void show();
  virtual void hide();
  virtual bool isVisible();

 private:
  bool m_started = false;
};

}  // namespace dj::platform
