#pragma once

#include <chrono>
#include <thread>

namespace dj::test {

// Spins (yielding) until `done` holds or `limit` passed; returns whether it
// holds. For a flag that another thread of the test sets: when that thread
// failed first it never comes, and the test must end with a failure rather
// than wait for ever.
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::yield();
  }
  return true;
}

}  // namespace dj::test
