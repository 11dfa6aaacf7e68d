#include "platform/system/fatalsignals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace {

long reportSignal(int signal, siginfo_t* info, void*) {
  const char text[] = "filter ran for the signal\n";
  if (info && info->si_signo == signal) ::write(STDERR_FILENO, text, sizeof text - 1);
  return 0;
}

void crash(int signal) {
  dj::platform::set_fatal_signal_filter(&reportSignal);
  ::raise(signal);
}

}  // namespace

// The filter runs first, then the process still dies of the signal (so core
// dumps and the parent's view of the crash stay as they were).
TEST(FatalSignals, FilterRunsThenTheSignalEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal : {SIGSEGV, SIGABRT}) {
    EXPECT_EXIT(crash(signal), testing::KilledBySignal(signal), "filter ran for the signal")
        << signal;
  }
}

// A thread's own signal stack is there after the call, and a second call
// (or a stack the thread had already) is kept.
TEST(FatalSignals, AddSignalStackGivesTheThreadItsOwnStack) {
  stack_t first{};
  stack_t second{};
  std::thread worker([&] {
    dj::platform::add_signal_stack();
    sigaltstack(nullptr, &first);
    dj::platform::add_signal_stack();
    sigaltstack(nullptr, &second);
  });
  worker.join();
  EXPECT_FALSE(first.ss_flags & SS_DISABLE);
  EXPECT_GE(first.ss_size, 64u * 1024u);
  EXPECT_EQ(first.ss_sp, second.ss_sp);
}
