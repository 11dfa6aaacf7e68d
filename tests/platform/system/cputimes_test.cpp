#include <gtest/gtest.h>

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

TEST(CpuTimes, TheRunningSystemReportsTime) {
  const auto t = dj::platform::readCpuTimes();
  EXPECT_GT(t.kernel + t.user, 0u);
  EXPECT_LE(t.idle, t.kernel);
}

}  // namespace
