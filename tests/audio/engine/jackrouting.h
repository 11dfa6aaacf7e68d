#pragma once

#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QVector>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/settingsmanager.h"
#include "audio/engine/audiorouting.h"
#include "audio/engine/basscontrol.h"
#include "platform/sound/soundlinked.h"
#include "tests/platform/sound/jackserver.h"

namespace dj::test {

// The running JACK server as the routing lists it, null when it lists none
// within ten seconds. Each try lists the devices again: on a heavily loaded
// machine a client's connection to the server can fail once even though the
// server runs and took a client a moment before.
inline QSharedPointer<audio::AudioDevice> listedJackServer() {
  using audio::AudioRouting;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    QVector<audio::AudioElement> list;
    AudioRouting::readRouting(list, true);
    QSharedPointer<audio::AudioDevice> jack;
    for (const auto& d : AudioRouting::outputDevices()) {
      if (d->type == 1) jack = d;
    }
    if (jack || std::chrono::steady_clock::now() >= deadline) return jack;
    QThread::msleep(100);
  }
}

// Makes the running JACK server the default output, as a user would pick it
// in the audio settings. Returns the server's name as the routing lists it,
// empty when the routing does not list one.
inline QString makeJackTheDefaultOutput() {
  const QSharedPointer<audio::AudioDevice> jack = listedJackServer();
  if (!jack) return QString();
  settings_manager::instance()->setValue(0, "default-output", jack->name + ";");
  return jack->name;
}

// A case on a private JACK server that the routing makes its default
// output, with the sound modules bound; what the case left of the routing
// and the modules goes with it, however it ended.
class OnJackServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server.start(&why)) ORVATO_JACK_MISSING(why);
    ASSERT_TRUE(snd::bindLinkedModules());
    ASSERT_FALSE(makeJackTheDefaultOutput().isEmpty()) << "no JACK server listed";
  }
  void TearDown() override {
    audio::AudioRouting::clear();
    if (snd::api().core) snd::unbindModules();
  }

  JackServer server;
};

// Runs f on the engine's thread and returns once it has run.
inline void inEngine(audio::BassControl* engine, const std::function<void()>& f) {
  QMetaObject::invokeMethod(engine, f, Qt::BlockingQueuedConnection);
}

// A hook on a mixer one of whose calls (the 20th, well into the run) runs
// long, as a cycle does that a busy machine made late. It spins: a render
// may not sleep.
struct LateHook {
  std::chrono::milliseconds spin{1600};
  std::atomic<uint32_t> calls{0};
  std::atomic<bool> inside{false};
  std::atomic<bool> ended{false};
  static void proc(uint32_t, uint32_t, float*, uint32_t, void* user) noexcept {
    auto& hook = *static_cast<LateHook*>(user);
    if (hook.calls.fetch_add(1) + 1 != 20) return;
    hook.inside.store(true);
    const auto until = std::chrono::steady_clock::now() + hook.spin;
    while (std::chrono::steady_clock::now() < until) {
    }
    hook.ended.store(true);
  }
};

// How late a cycle runs in a close-while-late case, and whether it outlasts
// the close's waits (the device's 2 s, then the sound layer's second).
struct LateCycle {
  std::chrono::milliseconds spin;
  bool outlastsTheClose;
  static std::string name(const ::testing::TestParamInfo<LateCycle>& info) {
    return std::to_string(info.param.spin.count()) + "ms";
  }
};

// Counts the log's lines that say a JACK cycle still inside a closed output
// or input kept its memory, while it lives.
class KeptBlockLog {
 public:
  KeptBlockLog() {
    s_lines.store(0);
    s_previous = qInstallMessageHandler(&KeptBlockLog::handle);
  }
  ~KeptBlockLog() { qInstallMessageHandler(s_previous); }
  KeptBlockLog(const KeptBlockLog&) = delete;
  KeptBlockLog& operator=(const KeptBlockLog&) = delete;
  int lines() const { return s_lines.load(); }

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1String("A JACK cycle was still inside")))
      s_lines.fetch_add(1);
    if (s_previous) s_previous(type, context, text);
  }
  static inline std::atomic<int> s_lines{0};
  static inline QtMessageHandler s_previous = nullptr;
};

}  // namespace dj::test
