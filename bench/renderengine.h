#pragma once

// The real engine with real decks for a benchmark: its outputs open on the
// render devices (the null device, which plays only when the benchmark
// renders it) and its library link is the render's, which knows the files
// by path only. With fixedMonitor the monitor's processor and battery
// readings are fixed ones that cost nothing to read. Everything installed
// is undone when it goes; the sound layer stays bound. NullDevicePace plays
// the null device as a sound card would.
//
//   dj::bench::RenderEngine render(true);
//   dj::bench::inEngine(render.engine, [&] { render.engine->received_ui_action(...); });
//   dj::bench::NullDevicePace pace(rate);

#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "audio/deck/bassstream.h"
#include "audio/engine/basscontrol.h"
#include "platform/sound/soundapi.h"
#include "tools/render/renderdevices.h"
#include "tools/render/renderlibrary.h"

namespace dj::bench {

// Runs `f` on the engine's thread and returns once it has run.
template <class F>
void inEngine(audio::BassControl* engine, F&& f) {
  QMetaObject::invokeMethod(engine, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

// A value that carries text, as an action naming a file to load sends it.
inline control_value textValue(const QString& text) {
  control_value value;
  value.kind = CV_string;
  value.valid = true;
  value.text = text;
  return value;
}

// The null device rendered at real-time pace, 256 frames a call, from a
// thread of its own as a sound card's: from its making until stop() or its
// end. The rate is the device's, in frames a second.
class NullDevicePace {
 public:
  explicit NullDevicePace(int rate)
      : m_thread([this, rate] {
          std::vector<float> block(256 * 2);
          const auto step = std::chrono::duration<double>(256.0 / rate);
          auto next = std::chrono::steady_clock::now();
          while (!m_stop.load()) {
            snd::core().nullDeviceRender(block.data(), 256);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
            std::this_thread::sleep_until(next);
          }
        }) {}
  ~NullDevicePace() { stop(); }
  NullDevicePace(const NullDevicePace&) = delete;
  NullDevicePace& operator=(const NullDevicePace&) = delete;

  // Returns once the thread has ended.
  void stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;  // after m_stop, which it reads
};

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
