#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace dj::test {

// Runs `body` in a new start of this test program that runs the current
// case alone, and fails the case when the body failed there. For what a
// process sets up once and keeps for good, which no fixture can undo (a
// library that stays mapped once loaded, Qt's connection to the session bus
// of the moment it was first used): the body sees none of what earlier cases
// of the program left behind. What the case does before the call runs in
// both processes (so a check that skips the case belongs there, and nothing
// that must be ended: the child ends without unwinding); the child prints
// the body's failures.
template <class Body>
void inFreshProcess(Body body) {
  // A new start of the program (not a fork): nothing of this process's
  // state comes along.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "")
      << "the case failed in its own process (its failures are printed above)";
}

}  // namespace dj::test
