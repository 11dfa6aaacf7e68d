#include "platform/system/fatalsignals.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
