// The animation clock: ticks on the GUI thread at the published rate, never
// more than one waiting, and it ends at once whatever the GUI thread is
// doing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "app/appsettings.h"
#include "skin/controls/animationloopthread.h"

namespace {

using dj::view::animation_loop_thread;
using namespace std::chrono_literals;

void setFps(float fps) {
  dj::app_settings::update([fps](dj::published_settings& s) { s.target_fps = fps; });
}

// Until `done` or 10 s passed (false on the time-out), handling the GUI
// thread's events meanwhile, or not looking at them.
template <typename F>
bool waitFor(F done, bool handleEvents = true) {
  QElapsedTimer watchdog;
  watchdog.start();
  while (!done()) {
    if (watchdog.elapsed() > 10000) return false;
    if (handleEvents)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    else
      std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(AnimationClock, FramePeriodFollowsThePublishedRate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float fps;
    long long nanoseconds;
  } cases[] = {{60.0f, 16666667}, {30.0f, 33333333}, {144.0f, 6944444}, {0.0f, 16666667},
               {-5.0f, 16666667}, {nan, 16666667},   {inf, 16666667}};
  for (const auto& c : cases)
    EXPECT_EQ(animation_loop_thread::framePeriod(c.fps).count(), c.nanoseconds) << c.fps;
}

TEST(AnimationClock, TicksReachTheGuiThread) {
  setFps(60.0f);
  animation_loop_thread clock;
  int ticks = 0;
  bool onGuiThread = true;
  QObject::connect(&clock, &animation_loop_thread::update, [&] {
    ++ticks;
    onGuiThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
  });
  ASSERT_TRUE(waitFor([&] { return ticks >= 10; }));
  EXPECT_TRUE(onGuiThread);
}

TEST(AnimationClock, WhileATickIsPendingNoSecondIsPosted) {
  setFps(1000.0f);
  animation_loop_thread clock;
  int ticks = 0;
  QObject::connect(&clock, &animation_loop_thread::update, [&] { ++ticks; });
  // The GUI thread does not look at its events for a while: the clock keeps
  // its frames but posts only one tick.
  ASSERT_TRUE(waitFor([&] { return clock.skippedTicks() > 10; }, false));
  EXPECT_EQ(clock.postedTicks(), 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(ticks, 1);
  ASSERT_TRUE(waitFor([&] { return ticks >= 5; }));
  setFps(60.0f);
}

TEST(AnimationClock, EndsAtOnceWhileTheGuiThreadIsInsideATick) {
  setFps(60.0f);
  auto* clock = new animation_loop_thread;
  bool ended = false;
  // The tick handler switches smooth animation off: it deletes the clock
  // from inside the clock's own tick, as a settings change could.
  QObject::connect(clock, &animation_loop_thread::update, [&] {
    if (ended) return;
    ended = true;
    std::this_thread::sleep_for(50ms);  // the clock's frames pass meanwhile
    delete clock;
  });
  ASSERT_TRUE(waitFor([&] { return ended; })) << "the clock never ended";
  // A tick posted before the deletion died with the object.
  QCoreApplication::processEvents();
}

TEST(AnimationClock, DeletedWithATickPostedAndNotHandled) {
  setFps(500.0f);
  int ticks = 0;
  {
    animation_loop_thread clock;
    QObject::connect(&clock, &animation_loop_thread::update, [&] { ++ticks; });
    ASSERT_TRUE(waitFor([&] { return clock.skippedTicks() > 0; }, false));
    EXPECT_EQ(clock.postedTicks(), 1);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(ticks, 0);
  setFps(60.0f);
}

}  // namespace
