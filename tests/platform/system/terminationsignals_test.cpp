#include "platform/system/terminationsignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <csignal>

namespace {

using dj::platform::TerminationSignals;

// Handles events until the spy has count signals or the time is up.
bool waitFor(QSignalSpy& spy, int count) {
  QDeadlineTimer deadline(5000);
  while (spy.count() < count && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return spy.count() >= count;
}

void signalTwice(int signal) {
  TerminationSignals termination;
  QSignalSpy spy(&termination, &TerminationSignals::received);
  ::raise(signal);
  if (!waitFor(spy, 1)) return;
  ::raise(signal);
}

}  // namespace

// Each signal reaches the owner's thread as a Qt signal; the process goes on.
TEST(TerminationSignals, EachSignalArrivesOnTheOwnersThread) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    TerminationSignals termination;
    ASSERT_TRUE(termination.isInstalled());
    QSignalSpy spy(&termination, &TerminationSignals::received);
    ASSERT_EQ(::raise(signal), 0);
    ASSERT_TRUE(waitFor(spy, 1)) << signal;
    EXPECT_EQ(spy.at(0).at(0).toInt(), signal);
  }
}

// The close path is under way after the first: the second ends the process.
TEST(TerminationSignals, ASecondSignalEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal : {SIGTERM, SIGINT}) {
    EXPECT_EXIT(signalTwice(signal), testing::KilledBySignal(signal), "") << signal;
  }
}

// After the object is gone the signals have their default action again.
TEST(TerminationSignals, DestroyingRestoresTheDefault) {
  { TerminationSignals termination; }
  struct sigaction current {};
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    ASSERT_EQ(sigaction(signal, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL) << signal;
  }
}
