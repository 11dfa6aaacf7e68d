// The engine on a manual clock, as an offline render runs it: its monitor
// ticks only when the clock is advanced, at the clock's times.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <vector>

#include "app/enginetimer.h"
#include "audio/engine/basscontrol.h"

namespace dj::audio {
namespace {

TEST(EngineOnManualClock, MonitorTicksOnlyWhenTheClockAdvances) {
  common::ManualTimerClock clock;
  BassControl::MonitorSources sources;
  sources.cpuTimes = [] { return platform::CpuTimes{}; };
  BassControl::setMonitorSources(sources);
  BassControl* engine = BassControl::instance();
  std::vector<double> ticks;  // engine thread, read after a blocking call
  QObject::connect(
      engine, &BassControl::send_audio_visuals_changed, engine,
      [&](AUDIOEnum id, int, QVariant) {
        if (id == AUDIO_VISUALS) ticks.push_back(clock.now());
      },
      Qt::DirectConnection);

  QElapsedTimer wall;
  wall.start();
  while (wall.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QMetaObject::invokeMethod(
      engine, [&] { clock.advanceTo(0.1); }, Qt::BlockingQueuedConnection);
  ASSERT_EQ(ticks.size(), 6u);
  for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], 0.016 * double(i + 1), 1e-9);

  BassControl::deleteInstance();
  BassControl::setMonitorSources({});
}

}  // namespace
}  // namespace dj::audio
