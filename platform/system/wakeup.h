#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
  // one comes or `timeout` passed; true when it took one, false only when
  // the time ran out.
  bool waitFor(std::chrono::nanoseconds timeout) noexcept {
    uint32_t state = kIdle;
    if (!m_state.compare_exchange_strong(state, kAsleep, std::memory_order_acq_rel)) {
      // An exchange, not a store: a give() landing in between is read too,
      // so what it published is seen by the caller's look at its work.
      m_state.exchange(kIdle, std::memory_order_acq_rel);
      return true;  // given
    }
    const timespec deadline = deadlineAfter(timeout);
    // The sleep can end with no wake given: a signal, or the system call of
    // a give() meant for an earlier sleep, held up after its exchange while
    // that sleep already took the wake. Such an end sleeps again. A sleep
    // returns at once when a give() came between the exchange and here.
    while (m_state.load(std::memory_order_acquire) == kAsleep) {
      if (futex(FUTEX_WAIT_BITSET_PRIVATE, kAsleep, &deadline, FUTEX_BITSET_MATCH_ANY) == -1 &&
          errno == ETIMEDOUT)
        break;
    }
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

  // An absolute time on the monotonic clock, as FUTEX_WAIT_BITSET takes it;
  // waits are capped at a day.
  static timespec deadlineAfter(std::chrono::nanoseconds timeout) noexcept {
    constexpr int64_t kBillion = 1'000'000'000;
    const int64_t ns = std::clamp<int64_t>(timeout.count(), 0, 86'400 * kBillion);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t total = int64_t(now.tv_nsec) + ns % kBillion;
    return timespec{time_t(now.tv_sec + ns / kBillion + total / kBillion), long(total % kBillion)};
  }

  long futex(int op, uint32_t value, const timespec* timeout, uint32_t bits = 0) noexcept {
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_state), op, value, timeout, nullptr,
                     bits);
  }

  std::atomic<uint32_t> m_state{kIdle};
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
};

}  // namespace dj::platform
