#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace dj::platform {

// A wake-up that one thread sleeps on and any thread gives. Wakes given
// while the sleeper is awake are kept as one, for its next wait.
//
// A wait goes to sleep at once. std::counting_semaphore's timed wait (in
// libstdc++) first spins, giving the processor up again and again: some ten
// system calls per wait, which for a thread that looks for work every few
// milliseconds were thousands a second, each a trip into the kernel beside
// the audio threads.
//
// give() never locks or waits; it makes a system call only when the
// sleeper is asleep.
class Wakeup {
 public:
  void give() noexcept {
    if (m_state.exchange(kGiven, std::memory_order_acq_rel) == kAsleep)
      futex(FUTEX_WAKE_PRIVATE, 1, nullptr);
  }

  // The sleeper's thread only. Takes a wake already given, or sleeps until
  // one comes or `timeout` passed; true when it took one. It can return
  // false early (a signal), so a caller looks at its work either way.
  bool waitFor(std::chrono::nanoseconds timeout) noexcept {
    uint32_t state = kIdle;
    if (!m_state.compare_exchange_strong(state, kAsleep, std::memory_order_acq_rel)) {
      // An exchange, not a store: a give() landing in between is read too,
      // so what it published is seen by the caller's look at its work.
      m_state.exchange(kIdle, std::memory_order_acq_rel);
      return true;  // given
    }
    const auto ns = std::max<int64_t>(timeout.count(), 0);
    timespec relative{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    // Returns at once when a give() came between the exchange and here.
    futex(FUTEX_WAIT_PRIVATE, kAsleep, &relative);
    return m_state.exchange(kIdle, std::memory_order_acq_rel) == kGiven;
  }

  // Sleeps until a wake is given.
  void wait() noexcept {
    while (!waitFor(std::chrono::hours(1))) {
    }
  }

  // Takes a wake already given, without sleeping.
  bool take() noexcept {
    uint32_t state = kGiven;
    return m_state.compare_exchange_strong(state, kIdle, std::memory_order_acq_rel);
  }

 private:
  static constexpr uint32_t kIdle = 0;
  static constexpr uint32_t kGiven = 1;
  static constexpr uint32_t kAsleep = 2;

  long futex(int op, uint32_t value, const timespec* timeout) noexcept {
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_state), op, value, timeout, nullptr,
                     0);
  }

  std::atomic<uint32_t> m_state{kIdle};
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
};

}  // namespace dj::platform
