#include "app/enginetimer.h"

#include "app/clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <vector>

using dj::common::EngineTimer;
using dj::common::ManualTimerClock;

namespace {

struct Fired {
  const char* name;
  double at;
};

}  // namespace

// On a manual clock timers fire only when time is advanced, in order of due
// time, and each sees its own due time as the clock's now.
TEST(EngineTimerTest, ManualClockFiresDueTimersInOrder) {
  ManualTimerClock clock;
  std::vector<Fired> fired;
  EngineTimer repeating;
  EngineTimer single;
  single.setSingleShot(true);
  QObject::connect(&repeating, &EngineTimer::timeout, [&] {
    fired.push_back({"repeat", clock.now()});
  });
  QObject::connect(&single, &EngineTimer::timeout, [&] {
    fired.push_back({"single", clock.now()});
  });
  repeating.start(200);
  single.start(300);

  clock.advanceTo(0.199);
  EXPECT_TRUE(fired.empty());
  clock.advanceTo(0.650);
  ASSERT_EQ(fired.size(), 4u);
  const std::vector<std::pair<std::string, double>> expected = {
      {"repeat", 0.2}, {"single", 0.3}, {"repeat", 0.4}, {"repeat", 0.6}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(fired[i].name, expected[i].first) << i;
    EXPECT_NEAR(fired[i].at, expected[i].second, 1e-9) << i;
  }
  EXPECT_FALSE(single.isActive());
  EXPECT_TRUE(repeating.isActive());
  EXPECT_DOUBLE_EQ(clock.now(), 0.650);
}

// A timeout may stop its own timer, restart another or delete one; a
// repeating timer of interval 0 fires once per advance instead of holding
// time still.
TEST(EngineTimerTest, TimeoutsMayChangeTimers) {
  ManualTimerClock clock;
  int ticks = 0;
  int zeroTicks = 0;
  auto* doomed = new EngineTimer;
  EngineTimer stopper;
  EngineTimer zero;
  QObject::connect(doomed, &EngineTimer::timeout, [&] { ++ticks; });
  QObject::connect(&stopper, &EngineTimer::timeout, [&] {
    stopper.stop();
    delete doomed;
    doomed = nullptr;
  });
  QObject::connect(&zero, &EngineTimer::timeout, [&] { ++zeroTicks; });
  doomed->start(100);
  stopper.start(250);
  zero.start(0);
  clock.advanceTo(1.0);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(doomed, nullptr);
  EXPECT_FALSE(stopper.isActive());
  EXPECT_EQ(zeroTicks, 1);
}

// Without a manual clock the timer is an ordinary event-loop timer.
TEST(EngineTimerTest, WithoutManualClockRunsOnTheEventLoop) {
  ASSERT_EQ(ManualTimerClock::installed(), nullptr);
  EngineTimer timer;
  timer.setSingleShot(true);
  int fired = 0;
  QObject::connect(&timer, &EngineTimer::timeout, [&] { ++fired; });
  timer.start(5);
  EXPECT_TRUE(timer.isActive());
  QElapsedTimer wait;
  wait.start();
  while (fired == 0 && wait.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer.isActive());
}

// A timer holds no QTimer until it first starts; then it takes the
// interval and the single shot set before.
TEST(EngineTimerTest, TheEventLoopsTimerIsMadeWhenItFirstStarts) {
  ASSERT_EQ(ManualTimerClock::installed(), nullptr);
  EngineTimer timer;
  timer.setInterval(5);
  timer.setSingleShot(true);
  timer.stop();
  EXPECT_FALSE(timer.isActive());
  EXPECT_TRUE(timer.findChildren<QTimer*>().isEmpty());
  int fired = 0;
  QObject::connect(&timer, &EngineTimer::timeout, [&] { ++fired; });
  timer.start();
  ASSERT_EQ(timer.findChildren<QTimer*>().size(), 1);
  EXPECT_EQ(timer.findChildren<QTimer*>().front()->interval(), 5);
  QElapsedTimer wait;
  wait.start();
  while (fired == 0 && wait.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer.isActive());  // single shot
}

// The views' clock reads an installed manual clock, and the monotonic
// clock without one.
TEST(EngineTimerTest, ViewSecondsFollowTheInstalledClock) {
  {
    dj::common::ManualTimerClock clock;
    clock.advanceTo(42.5);
    EXPECT_EQ(dj::common::view_seconds(), 42.5);
    clock.advanceTo(43.0);
    EXPECT_EQ(dj::common::view_seconds(), 43.0);
  }
  const double before = dj::common::seconds_since_start();
  const double now = dj::common::view_seconds();
  EXPECT_GE(now, before);
  EXPECT_LE(now, dj::common::seconds_since_start());
  EXPECT_NE(now, 43.0);
}
