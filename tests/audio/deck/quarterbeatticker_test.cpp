#include "audio/deck/quarterbeatticker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dj::audio {
namespace {

using Tick = QuarterBeatTicker::Tick;

// Looks at the clock every 0.1 ms from `from` to `to` seconds (exclusive) and
// collects the ticks, as the clock's thread would with a very short sleep.
std::vector<Tick> run(QuarterBeatTicker& ticker, double from, double to, long long beat = -1,
                      double beatTime = -1.0) {
  std::vector<Tick> ticks;
  const long long first = std::llround(from * 1e4), last = std::llround(to * 1e4);
  for (long long step = first; step < last; ++step)
    if (auto t = ticker.advance(double(step) / 1e4, beat, beatTime)) ticks.push_back(*t);
  return ticks;
}

TEST(QuarterBeatTicker, WithoutReportsTicksNegativeQuartersAtTheStartingPace) {
  QuarterBeatTicker ticker(0.0);
  const auto ticks = run(ticker, 0.0, 0.9);  // a tick of 1/6 s
  ASSERT_EQ(ticks.size(), 5u);
  const long long expected[] = {-4, -3, -2, -1, -4};
  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i].quarter, expected[i]);
    EXPECT_NEAR(ticks[i].time, (i + 1) / 6.0, 0.0002);
  }
}

// Tick intervals at a tempo and rate, with no report.
TEST(QuarterBeatTicker, IntervalIsAQuarterBeatOverTheRate) {
  struct Case {
    double beatSeconds, rate, interval;
  } cases[] = {
      {0.5, 1.0, 0.125},          // 120 BPM
      {0.5, 1.08, 0.125 / 1.08},  // pitched up 8 %
      {60.0 / 128, 1.0, 60.0 / 128 / 4},
      {0.5, 0.005, 0.125},          // rates at or below 0.01 are ignored
      {0.0, 2.0, 1.0 / 6.0 / 2.0},  // so is a beat length that is not positive
      {INFINITY, 1.0, 1.0 / 6.0},   // or not finite
  };
  for (const auto& c : cases) {
    QuarterBeatTicker ticker(0.0);
    ticker.setTiming(c.beatSeconds, c.rate);
    EXPECT_NEAR(ticker.intervalSeconds(), c.interval, 1e-12);
    const auto ticks = run(ticker, 0.0, 8.5 * c.interval);
    ASSERT_EQ(ticks.size(), 8u) << c.beatSeconds << " " << c.rate;
    for (size_t i = 1; i < ticks.size(); ++i)
      EXPECT_NEAR(ticks[i].time - ticks[i - 1].time, c.interval, 0.00015);
  }
}

// The clock's own beat starts at the tick that carried sub-tick 0; a report
// then pulls the next tick by an eighth of the difference, at most a tenth
// of the interval. The reported time is taken 0.1 s early.
TEST(QuarterBeatTicker, ReportsPullThePhaseGentlyTowardsTheBeat) {
  struct Case {
    const char* what;
    double reportAfterBeatStart;  // seconds, after allowing for the offset
    double nextTickDelay;         // after the last tick
  } cases[] = {
      {"on the beat", 0.0, 0.125},          {"20 ms late", 0.020, 0.1275},
      {"20 ms early", -0.020, 0.1225},      {"just before the next beat", 0.490, 0.125 - 0.00125},
      {"far late: limited", 0.200, 0.1375}, {"far early: limited", -0.200, 0.1125},
  };
  for (const auto& c : cases) {
    QuarterBeatTicker ticker(0.0);
    ticker.setTiming(0.5, 1.0);
    const auto first = run(ticker, 0.0, 0.126);
    ASSERT_EQ(first.size(), 1u);
    const double beatStart = first[0].time;
    const double reported = beatStart + c.reportAfterBeatStart + 0.1;
    const auto next = run(ticker, 0.126, 0.3, 10, reported);
    ASSERT_FALSE(next.empty()) << c.what;
    EXPECT_EQ(next[0].quarter, 41) << c.what;
    EXPECT_NEAR(next[0].time - beatStart, c.nextTickDelay, 0.00015) << c.what;
  }
}

TEST(QuarterBeatTicker, KnownBeatGivesFourQuartersPerBeatIndex) {
  QuarterBeatTicker ticker(0.0);
  ticker.setTiming(0.5, 1.0);
  // Two unknown ticks, then beat 10 is reported in phase with sub-tick 0.
  auto ticks = run(ticker, 0.0, 0.26);
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[0].quarter, -4);
  EXPECT_EQ(ticks[1].quarter, -3);
  const double reported = ticks[0].time + 0.1;
  ticks = run(ticker, 0.26, 0.76, 10, reported);
  ASSERT_EQ(ticks.size(), 4u);
  const long long expected[] = {42, 43, 40, 41};
  for (size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i].quarter, expected[i]);
  // The report is forgotten: back to negative quarters.
  ticks = run(ticker, 0.76, 0.88);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].quarter, -2);
}

// A steady stream of reports a little off the clock's phase: every tick
// stays within a tenth of its interval, and the phase converges.
TEST(QuarterBeatTicker, CorrectionNeverMovesATickByMoreThanATenth) {
  QuarterBeatTicker ticker(0.0);
  ticker.setTiming(0.5, 1.0);
  const double trackBeat0 = 0.21;  // the track's beats, 0.5 s apart, offset from the clock
  std::vector<Tick> ticks;
  long long beat = -1;
  double beatTime = -1.0;
  for (long long step = 0; step < 80000; ++step) {  // 8 s
    const double now = double(step) / 1e4;
    const long long crossed = std::llround(std::floor((now - trackBeat0) / 0.5));
    if (crossed >= 0 && crossed != beat) {
      beat = crossed;
      beatTime = trackBeat0 + 0.5 * double(crossed);
    }
    if (auto t = ticker.advance(now, beat, beatTime)) ticks.push_back(*t);
  }
  ASSERT_GT(ticks.size(), 60u);
  for (size_t i = 1; i < ticks.size(); ++i) {
    const double interval = ticks[i].time - ticks[i - 1].time;
    EXPECT_LE(std::fabs(interval - 0.125), 0.0125 + 0.00015) << i;
  }
  // The last beat-starting ticks sit 0.1 s before the track's beats.
  for (size_t i = ticks.size() - 8; i < ticks.size(); ++i) {
    if (ticks[i].quarter % 4 != 0) continue;
    const double phase = std::remainder(ticks[i].time + 0.1 - trackBeat0, 0.5);
    EXPECT_NEAR(phase, 0.0, 0.002) << ticks[i].time;
  }
}

}  // namespace
}  // namespace dj::audio

namespace dj::audio {
namespace {

// Ticks carry the time they fell due, whenever the clock is looked at; a
// look more than an interval late starts again from then.
TEST(QuarterBeatTicker, TicksCarryTheirDueTimeNotTheTimeOfTheLook) {
  QuarterBeatTicker ticker(0.0);
  ticker.setTiming(0.5, 1.0);  // a tick every 0.125 s
  std::vector<QuarterBeatTicker::Tick> ticks;
  for (double now = 0.015; now < 1.0; now += 0.015)
    if (auto t = ticker.advance(now, -1, -1.0)) ticks.push_back(*t);
  ASSERT_EQ(ticks.size(), 7u);
  for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i].time, 0.125 * (i + 1), 1e-9);

  const auto late = ticker.advance(1.5, -1, -1.0);  // far more than an interval late
  ASSERT_TRUE(late);
  EXPECT_EQ(late->time, 1.5);
  EXPECT_FALSE(ticker.advance(1.6, -1, -1.0));
  const auto next = ticker.advance(1.63, -1, -1.0);
  ASSERT_TRUE(next);
  EXPECT_NEAR(next->time, 1.625, 1e-9);
}

}  // namespace
}  // namespace dj::audio
