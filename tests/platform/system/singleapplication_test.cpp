/*
 * Starts a child program several times as real processes and follows their output. The first
 * prints ready and stays, the second passes it a message and exits, and the first reports the
 * message and quits. Keys are compared separately, without any process.
 */
#include "platform/system/singleapplication.h"
#include "tests/support/buildtree.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace {

QByteArray readLineWithin(QProcess& process, int ms) {
  if (!process.canReadLine()) process.waitForReadyRead(ms);
  return process.readLine().trimmed();
}

}  // namespace

TEST(SingleApplication, SecondStartHandsOverAndExitsZero) {
  QProcess first;
  first.start(dj::test::buildFile(ORVATO_CHILD), {});
  ASSERT_TRUE(first.waitForStarted(5000));
  // Waiting for ready settles which child is the first instance before the second one starts.
  ASSERT_EQ(readLineWithin(first, 10000), "ready");

  QProcess second;
  second.start(dj::test::buildFile(ORVATO_CHILD), {});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(second.readAllStandardOutput().trimmed(), "sent:1");

  EXPECT_EQ(readLineWithin(first, 10000), "got:raise");
  ASSERT_TRUE(first.waitForFinished(10000));
  EXPECT_EQ(first.exitCode(), 0);

  // With the first one gone, the next start is the first again.
  QProcess third;
  third.start(dj::test::buildFile(ORVATO_CHILD), {});
  ASSERT_TRUE(third.waitForStarted(5000));
  EXPECT_EQ(readLineWithin(third, 10000), "ready");
  // No message comes to make this child quit, so it would run until its own 20 second timer.
  third.kill();
  third.waitForFinished(5000);
}

TEST(SingleApplication, KeysFollowTheDataFolder) {
  EXPECT_EQ(SingleApplication::keyForFolder("/home/a/Documents/Orvato 40"),
            SingleApplication::keyForFolder("/home/a/Documents/Orvato 40/"));
  EXPECT_NE(SingleApplication::keyForFolder("/home/a/Documents/Orvato 40"),
            SingleApplication::keyForFolder("/home/b/Documents/Orvato 40"));
}
