#pragma once

#include <cstdint>

namespace dj::platform {

// Keeps the screen saver and suspend away while it is held: asks the
// desktop's screen saver service over the session bus to inhibit idleness.
// Without a session bus (or without the service) it silently holds nothing.
class WakeLock {
 public:
  explicit WakeLock(const char* reason);
  ~WakeLock();
  WakeLock(const WakeLock&) = delete;
  WakeLock& operator=(const WakeLock&) = delete;

  bool held() const { return m_cookie != 0; }

 private:
  std::uint32_t m_cookie = 0;
};

}  // namespace dj::platform
