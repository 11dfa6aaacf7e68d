#include "platform/system/fatalsignals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

namespace {

// Writes past a file-size limit of 4 KB into a new file: the write is cut
// at the limit and the next one fails; reports how.
void writePastTheFileSizeLimit(const char* path) {
  dj::platform::set_fatal_signal_filter(&reportSignal);
  const rlimit limit{4096, RLIM_INFINITY};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::_Exit(3);
  char block[8192] = {};
  const ssize_t first = ::write(fd, block, sizeof block);
  const ssize_t second = ::write(fd, block, sizeof block);
  const int error = errno;
  std::fprintf(stderr, "wrote %zd, then %zd (%s)\n", first, second,
               second < 0 && error == EFBIG ? "EFBIG" : "other");
  std::_Exit(0);
}

}  // namespace

// A write past the file-size limit fails with EFBIG, as on a full disk, so
// the writer can say why; the program is not killed by SIGXFSZ.
TEST(FatalSignals, AWritePastTheFileSizeLimitFailsAndTheProgramGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = testing::TempDir() + "fatalsignals-fsize.bin";
  EXPECT_EXIT(writePastTheFileSizeLimit(path.c_str()), testing::ExitedWithCode(0),
              "wrote 4096, then -1 \\(EFBIG\\)");
  std::remove(path.c_str());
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
