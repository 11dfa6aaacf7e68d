/*
 * Checks how processor times are read from text laid out like /proc/stat: parsed from a byte
 * array, read once by path, and read through an object that holds its file open between reads.
 * Clock ticks become units of 100 nanoseconds, and the kernel figure includes the idle one. Input
 * that cannot be read or parsed gives zeros rather than an error.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/system/cputimes.h"

namespace {

TEST(CpuTimes, ParsesTheSummaryLineInto100NanosecondUnits) {
  // user nice system idle iowait irq softirq steal guest guest_nice
  const QByteArray stat =
      "cpu  100 20 30 400 50 6 7 8 0 0\n"
      "cpu0 1 1 1 1 1 1 1 1 0 0\n";
  const auto t = dj::platform::parseCpuTimes(stat, 100);
  EXPECT_EQ(t.user, (100u + 20u) * 100000u);
  EXPECT_EQ(t.idle, (400u + 50u) * 100000u);
  // Idle and iowait count in the kernel figure too: 501 ticks at 100 per second, 100000 units
  // each, make 50100000.
  EXPECT_EQ(t.kernel, (30u + 400u + 50u + 6u + 7u + 8u) * 100000u);
}

TEST(CpuTimes, UnreadableOrMalformedInputGivesZeros) {
  for (const QByteArray& text : {QByteArray(), QByteArray("garbage\n"), QByteArray("cpu  x y\n")}) {
    const auto t = dj::platform::parseCpuTimes(text, 100);
    EXPECT_EQ(t.user + t.kernel + t.idle, 0u);
  }
  const auto missing = dj::platform::readCpuTimes("/nonexistent/stat");
  EXPECT_EQ(missing.kernel, 0u);
}

TEST(CpuTimes, AReaderKeepsItsFileOpenAndReadsItAfresh) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("stat");
  const auto write = [&](const QByteArray& text) {
    QFile file(path);
    // ReadWrite neither truncates nor replaces the file, so the descriptor the reader already
    // holds sees the new text.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(text);
  };
  write("cpu  100 0 0 400 0 0 0 0 0 0\n");
  dj::platform::CpuTimesReader reader(path);
  EXPECT_EQ(reader.read().user, 100u * 10'000'000u / sysconf(_SC_CLK_TCK));
  write("cpu  200 0 0 400 0 0 0 0 0 0\n");  // same length, written in place
  EXPECT_EQ(reader.read().user, 200u * 10'000'000u / sysconf(_SC_CLK_TCK));
  // Gone by its name, still read through the open descriptor.
  ASSERT_TRUE(QFile::remove(path));
  EXPECT_EQ(reader.read().user, 200u * 10'000'000u / sysconf(_SC_CLK_TCK));
  dj::platform::CpuTimesReader missing("/nonexistent/stat");
  EXPECT_EQ(missing.read().kernel, 0u);
  dj::platform::CpuTimesReader system;
  EXPECT_GT(system.read().kernel, 0u);
}

TEST(CpuTimes, TheRunningSystemReportsTime) {
  const auto t = dj::platform::readCpuTimes();
  EXPECT_GT(t.kernel + t.user, 0u);
  EXPECT_LE(t.idle, t.kernel);
}

}  // namespace
