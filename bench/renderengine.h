#pragma once

// The real engine with real decks for a benchmark: its outputs open on the
// render devices (the null device, which plays only when the benchmark
// renders it) and its library link is the render's, which knows the files
// by path only. With fixedMonitor the monitor's processor and battery
// readings are fixed ones that cost nothing to read. Everything installed
// is undone when it goes; the sound layer stays bound.
//
//   dj::bench::RenderEngine render(true);
//   dj::bench::inEngine(render.engine, [&] { render.engine->received_ui_action(...); });

#include <QMetaObject>
#include <QStringList>
#include <memory>
#include <utility>

#include "audio/deck/bassstream.h"
#include "audio/engine/basscontrol.h"
#include "tools/render/renderdevices.h"
#include "tools/render/renderlibrary.h"

namespace dj::bench {

// Runs `f` on the engine's thread and returns once it has run.
template <class F>
void inEngine(audio::BassControl* engine, F&& f) {
  QMetaObject::invokeMethod(engine, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

class RenderEngine {
 public:
  explicit RenderEngine(bool fixedMonitor = false)
      : m_devices(std::make_unique<tools::RenderDevices>()), m_fixedMonitor(fixedMonitor) {
    if (fixedMonitor) {
      audio::BassControl::MonitorSources sources;
      sources.cpuTimes = [] { return platform::CpuTimes{}; };
      sources.batteryPercent = [] { return 100.0f; };
      audio::BassControl::setMonitorSources(sources);
    }
    audio::BassControl::setDeckFactory(
        [](int number, audio::BassRecordStream* recorder, QObject* parent) -> audio::Deck* {
          return new audio::BassStream(number, recorder, parent);
        });
    engine = audio::BassControl::instance();
    engine->setLibraryLink(&m_library);
  }
  ~RenderEngine() {
    audio::BassControl::deleteInstance();
    audio::BassControl::setDeckFactory({});
    if (m_fixedMonitor) audio::BassControl::setMonitorSources({});
  }
  RenderEngine(const RenderEngine&) = delete;
  RenderEngine& operator=(const RenderEngine&) = delete;

  audio::BassControl* engine = nullptr;

 private:
  std::unique_ptr<tools::RenderDevices> m_devices;  // outlives the engine
  tools::RenderLibrary m_library{QStringList{}};
  bool m_fixedMonitor;
};

}  // namespace dj::bench
