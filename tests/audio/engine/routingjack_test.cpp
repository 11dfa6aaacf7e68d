// The routing and the outputs on a private JACK dummy server: master and
// headphones open on the server at its own rate and play a source, which a
// second client of the server hears.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/thread.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/appsettings.h"
#include "app/settingsmanager.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/audiorouting.h"
#include "audio/engine/splittermanager.h"
#include "platform/sound/soundlinked.h"
#include "platform/system/threadscheduling.h"
#include "tests/audio/engine/jackrouting.h"
#include "tests/platform/sound/jackserver.h"
#include "tests/support/boundedwait.h"
#include "tests/support/privileges.h"

using dj::audio::AudioElement;
using dj::audio::AudioRouting;

TEST(RoutingJack, MasterAndHeadphonesOpenOnTheServerAtItsRate) {
  dj::test::JackServer server;
  std::string why;
  if (!server.start(&why)) ORVATO_JACK_MISSING(why);
  ASSERT_TRUE(dj::snd::bindLinkedModules());

  const QSharedPointer<dj::audio::AudioDevice> jack = dj::test::listedJackServer();
  ASSERT_TRUE(jack) << "no JACK server listed";
  EXPECT_EQ(jack->outputChannels, 4);
  dj::settings_manager::instance()->setValue(0, "default-output", jack->name + ";");
  dj::settings_manager::instance()->setValue(0, "audio-elements-num", "");

  QVector<AudioElement> list;
  ASSERT_EQ(AudioRouting::readRouting(list, false).code, 9);
  ASSERT_GE(list.size(), 2);
  EXPECT_EQ(list[0].type, 0);
  EXPECT_EQ(list[1].type, 1);
  EXPECT_EQ(list[1].channel, 2);
  // The server's capture side is listed as an input of its own and feeds
  // the decks.
  ASSERT_EQ(list.size(), 4);
  EXPECT_TRUE(list[2].device->input);
  EXPECT_NE(list[2].device, jack);
  EXPECT_EQ(list[3].channel, 2);
  EXPECT_EQ(dj::settings_manager::instance()->value(0, "outputs-samplerate"), "48000");
  const int rate = dj::app_settings::published()->output_samplerate;
  EXPECT_EQ(rate, 48000);

  bool shared = false;
  for (const AudioElement& e : list) {
    if (e.device->input) continue;
    EXPECT_TRUE(e.device->open(rate, e.device->name, e.device->id, e.device->type, false, shared));
    EXPECT_NE(e.device->index, -1);
    shared = true;
  }
  EXPECT_EQ(list[0].device->readDeviceInfo(), 48000);
  EXPECT_TRUE(list[0].device->canSetSampleRate(48000));
  EXPECT_FALSE(list[0].device->canSetSampleRate(44100));
  // Probing another rate leaves the open server alone.
  EXPECT_FALSE(list[0].device->probeSampleRate(44100));
  EXPECT_EQ(list[0].device->readDeviceInfo(), 48000);
  list[0].device->close();
  list.clear();
  AudioRouting::clear();
  dj::snd::unbindModules();
}

namespace {

// A client of the server whose inputs listen to our four outputs.
class Listener {
 public:
  bool open() {
    jack_status_t status{};
    m_client = jack_client_open("orvato-test-listener", JackNoStartServer, &status);
    if (!m_client) return false;
    for (int i = 0; i < 4; ++i) {
      const std::string name = "in_" + std::to_string(i + 1);
      m_ports[i] =
          jack_port_register(m_client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      if (!m_ports[i]) return false;
    }
    jack_set_process_callback(m_client, &Listener::process, this);
    return jack_activate(m_client) == 0 && connect();
  }
  // Our client drops its connections whenever its channels change.
  bool connect() {
    for (int i = 0; i < 4; ++i) {
      const std::string from = "Orvato:out_" + std::to_string(i + 1);
      const int result = jack_connect(m_client, from.c_str(), jack_port_name(m_ports[i]));
      if (result != 0 && result != EEXIST) return false;
    }
    return true;
  }
  ~Listener() {
    if (m_client) jack_client_close(m_client);
  }
  // The last sample of each port, once `cycles` more cycles have run.
  std::array<float, 4> lastAfter(int cycles) {
    const uint64_t until = m_cycles.load() + uint64_t(cycles);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_cycles.load() < until && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::array<float, 4> out{};
    for (int i = 0; i < 4; ++i) out[i] = m_last[i].load();
    return out;
  }

 private:
  static int process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<Listener*>(arg);
    for (int i = 0; i < 4; ++i) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(self->m_ports[i], frames));
      self->m_last[i].store(in[frames - 1]);
    }
    self->m_cycles.fetch_add(1);
    return 0;
  }

  jack_client_t* m_client = nullptr;
  std::array<jack_port_t*, 4> m_ports{};
  std::array<std::atomic<float>, 4> m_last{};
  std::atomic<uint64_t> m_cycles{0};
};

uint32_t constantProc(uint32_t, void* buffer, uint32_t length, void*) {
  auto* out = static_cast<float*>(buffer);
  for (uint32_t i = 0; i < length / 4; ++i) out[i] = i % 2 == 0 ? 0.25f : 0.5f;
  return length;
}

}  // namespace

TEST(OutputsJack, SourcePlaysThroughMasterAndHeadphonesAndTheMeterReadsIt) {
  using dj::audio::AudioMixer;
  dj::test::JackServer server;
  std::string why;
  if (!server.start(&why)) ORVATO_JACK_MISSING(why);
  ASSERT_TRUE(dj::snd::bindLinkedModules());
  {
    ASSERT_FALSE(dj::test::makeJackTheDefaultOutput().isEmpty()) << "no JACK server listed";
    QVector<AudioElement> list;
    ASSERT_EQ(AudioRouting::readRouting(list, true).code, 9);
    ASSERT_GE(list.size(), 2);
    const int rate = dj::app_settings::published()->output_samplerate;

    // Both outputs on one server: they share its client, each on its ports.
    std::atomic<float> gain{0.5f};
    AudioMixer master(list[0]);
    auto phones = std::make_unique<AudioMixer>(list[1]);
    ASSERT_TRUE(master.init(rate, 0, &gain));
    ASSERT_TRUE(phones->init(rate, 0, &gain));
    EXPECT_EQ(master.outChannels(), 4);

    dj::audio::SplitterManager source;
    const uint32_t stream = dj::snd::core().streamCreate(
        uint32_t(rate), 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE, constantProc,
        nullptr);
    ASSERT_NE(stream, 0u);
    source.CreateSplitters(stream, {&master, phones.get()}, 2);
    ASSERT_TRUE(source.PlaySplitters());

    Listener listener;
    ASSERT_TRUE(listener.open());
    // Master at half volume and +3 dB on 1-2, headphones as they are on 3-4.
    const float m = 0.5f * AudioMixer::kMasterBoost;
    std::array<float, 4> heard = listener.lastAfter(20);
    EXPECT_NEAR(heard[0], 0.25f * m, 1e-5f);
    EXPECT_NEAR(heard[1], 0.5f * m, 1e-5f);
    EXPECT_NEAR(heard[2], 0.25f, 1e-5f);
    EXPECT_NEAR(heard[3], 0.5f, 1e-5f);
    // The meter follows the source (3.0 is the meter's scale).
    float left = 0.0f;
    float right = 0.0f;
    source.readLevel(left, right);
    EXPECT_NEAR(left, 0.25f * 3.0f, 0.02f);
    EXPECT_NEAR(right, 0.5f * 3.0f, 0.02f);

    // Closing the headphones leaves the master playing on the server.
    phones.reset();
    ASSERT_TRUE(listener.connect());
    heard = listener.lastAfter(10);
    EXPECT_NEAR(heard[0], 0.25f * m, 1e-5f);
    EXPECT_EQ(heard[2], 0.0f);
    EXPECT_NE(list[0].device->index, -1);

    source.removeSplitters();
    dj::snd::core().streamFree(stream);
  }
  AudioRouting::clear();
  dj::snd::unbindModules();
}

namespace {

// A thread that waits, scheduled as `role` by the program's scheduler.
class RankedThread {
 public:
  explicit RankedThread(dj::platform::ThreadRole role)
      : m_thread([this, role] {
          m_granted = dj::platform::ThreadScheduler::shared().applyToCurrentThread(role).granted;
          sched_param param{};
          sched_getparam(0, &param);
          std::unique_lock lock(m_mutex);
          m_priority = param.sched_priority;
          m_ready = true;
          m_changed.notify_all();
          m_changed.wait(lock, [this] { return m_stop; });
        }) {}
  ~RankedThread() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  // The SCHED_FIFO priority it got, -1 when refused.
  int priority() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_ready; });
    return m_granted ? m_priority : -1;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_ready = false;
  bool m_stop = false;
  bool m_granted = false;
  int m_priority = 0;
  std::thread m_thread;
};

}  // namespace

// A server running its clients in real time (jackd's default): while our
// client plays on it, the audio threads rank beside its clients' process
// threads (the priority the server itself gives) and the controllers below;
// once it stopped, as without a server.
TEST(OutputsJack, AudioThreadsRankBesideTheServersClients) {
  using dj::audio::AudioMixer;
  using dj::platform::ThreadRole;
  // jackd's own threads run at 10 by default.
  DJ_SKIP_WITHOUT(dj::test::missingSchedulingPrivilege(10));
  dj::test::JackServer server;
  std::string why;
  if (!server.start(&why, true)) ORVATO_JACK_MISSING(why);
  ASSERT_TRUE(dj::snd::bindLinkedModules());
  jack_status_t status{};
  jack_client_t* client = jack_client_open("orvato-test-rank", JackNoStartServer, &status);
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(jack_is_realtime(client)) << "the server runs its clients without real time";
  const int clients = jack_client_real_time_priority(client);
  jack_client_close(client);
  ASSERT_GT(clients, 0);
  {
    ASSERT_FALSE(dj::test::makeJackTheDefaultOutput().isEmpty()) << "no JACK server listed";
    QVector<AudioElement> list;
    ASSERT_EQ(AudioRouting::readRouting(list, true).code, 9);
    ASSERT_GE(list.size(), 1);
    std::atomic<float> gain{0.5f};
    auto master = std::make_unique<AudioMixer>(list[0]);
    ASSERT_TRUE(master->init(dj::app_settings::published()->output_samplerate, 0, &gain));
    EXPECT_EQ(dj::platform::ThreadScheduler::shared().jackClientPriority(), clients);
    {
      RankedThread audio(ThreadRole::Audio), input(ThreadRole::ControllerInput);
      EXPECT_EQ(audio.priority(), clients);
      EXPECT_GT(input.priority(), 0);
      EXPECT_LT(input.priority(), clients);
    }
    master.reset();
    EXPECT_EQ(dj::platform::ThreadScheduler::shared().jackClientPriority(), 0);
    RankedThread audio(ThreadRole::Audio);
    EXPECT_EQ(audio.priority(), dj::platform::schedulingFor(ThreadRole::Audio).fifoPriority);
  }
  AudioRouting::clear();
  dj::snd::unbindModules();
}

namespace {

// Our master output playing on a server that runs its clients in real
// time, and the engine, whose tick the test gives by hand. loseTheServer()
// ends the server as a crash or someone else's stop would: nothing of ours
// is stopped or freed, so only the tick can tell the ranks.
class OutputsJackServerLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server.start(&why, true)) ORVATO_JACK_MISSING(why);
    ASSERT_TRUE(dj::snd::bindLinkedModules());
    jack_status_t status{};
    jack_client_t* client = jack_client_open("orvato-test-rank", JackNoStartServer, &status);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(jack_is_realtime(client)) << "the server runs its clients without real time";
    clients = jack_client_real_time_priority(client);
    jack_client_close(client);
    ASSERT_GT(clients, 0);
    ASSERT_FALSE(dj::test::makeJackTheDefaultOutput().isEmpty()) << "no JACK server listed";
    ASSERT_EQ(AudioRouting::readRouting(list, true).code, 9);
    ASSERT_GE(list.size(), 1);
    master = std::make_unique<dj::audio::AudioMixer>(list[0]);
    ASSERT_TRUE(master->init(dj::app_settings::published()->output_samplerate, 0, &gain));
    ASSERT_EQ(dj::platform::ThreadScheduler::shared().jackClientPriority(), clients);
    dj::audio::BassControl::MonitorSources sources;
    sources.timerTicks = false;
    dj::audio::BassControl::setMonitorSources(sources);
    engine = dj::audio::BassControl::instance();
  }
  void TearDown() override {
    dj::audio::BassControl::deleteInstance();
    dj::audio::BassControl::setMonitorSources({});
    master.reset();
    list.clear();
    AudioRouting::clear();
    if (dj::snd::api().core) dj::snd::unbindModules();
    server.stop();
  }
  void tick() {
    dj::test::inEngine(engine, [this] { engine->onMonitorTimer(); });
  }
  // Returns once the device saw the server go, and the engine ticked.
  void loseTheServer() {
    server.stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (dj::snd::lowlatency().isStarted() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(dj::snd::lowlatency().isStarted()) << "the device did not see the server go";
    tick();
  }

  dj::test::JackServer server;
  int clients = 0;
  QVector<AudioElement> list;
  std::atomic<float> gain{0.5f};
  std::unique_ptr<dj::audio::AudioMixer> master;
  dj::audio::BassControl* engine = nullptr;
};

// A thread the shared scheduler placed as an audio thread, whose priority
// is read as it is now.
class PlacedAudioThread {
 public:
  PlacedAudioThread()
      : m_thread([this] {
          m_granted = dj::platform::ThreadScheduler::shared()
                          .applyToCurrentThread(dj::platform::ThreadRole::Audio)
                          .granted;
          m_tid = ::gettid();
          while (!m_stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }) {
    while (m_tid.load() == 0) std::this_thread::yield();
  }
  ~PlacedAudioThread() {
    m_stop = true;
    m_thread.join();
  }
  bool granted() const { return m_granted.load(); }
  int priority() const {
    sched_param param{};
    sched_getparam(m_tid.load(), &param);
    return param.sched_priority;
  }
  // Waits, with a bound, for the engine's promoter to move it to `wanted`.
  int priorityOnceAt(int wanted) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (priority() != wanted && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return priority();
  }

 private:
  std::atomic<bool> m_granted{false};
  std::atomic<pid_t> m_tid{0};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The server went away while our client played on it: the next tick puts
// the rank threads take back to the one without a server.
TEST_F(OutputsJackServerLoss, TheNextTickLeavesTheRanksOfAServerThatWentAway) {
  tick();
  EXPECT_EQ(dj::platform::ThreadScheduler::shared().jackClientPriority(), clients);
  loseTheServer();
  EXPECT_EQ(dj::platform::ThreadScheduler::shared().jackClientPriority(), 0);
}

// ... and an audio thread placed beside the server's clients goes back to
// its own rank.
TEST_F(OutputsJackServerLoss, AnAudioThreadPlacedBesideItGoesBackToItsOwnRank) {
  const int own = dj::platform::schedulingFor(dj::platform::ThreadRole::Audio).fifoPriority;
  DJ_SKIP_WITHOUT(dj::test::missingSchedulingPrivilege(std::max(own, clients)));
  PlacedAudioThread audio;
  ASSERT_TRUE(audio.granted());
  EXPECT_EQ(audio.priority(), clients);
  loseTheServer();
  EXPECT_EQ(audio.priorityOnceAt(own), own);
}

// The server died while a cycle was inside the master, and the outputs are
// closed before the next tick (the audio page's Ok, a quit), the headphones
// still on the server's client. A late cycle ends before the master's mixer
// is freed; one longer than the close's waits (the device's 2 s and the
// sound layer's second) is still inside it after the close, and what it
// reads and writes is kept for it, said in the log (the AddressSanitizer
// tree tells a use of freed memory).
class OutputsJackLateCycle : public OutputsJackServerLoss,
                             public ::testing::WithParamInterface<dj::test::LateCycle> {};

TEST_P(OutputsJackLateCycle, ClosingAnOutputFreesNothingTheCycleStillInsideItUses) {
  using dj::test::waitUntil;
  using namespace std::chrono_literals;
  ASSERT_GE(list.size(), 2);
  auto phones = std::make_unique<dj::audio::AudioMixer>(list[1]);
  ASSERT_TRUE(phones->init(dj::app_settings::published()->output_samplerate, 0, &gain));
  dj::test::LateHook late;
  late.spin = GetParam().spin;
  // However the case ends, the hook is not called once it is gone.
  const auto closed = qScopeGuard([&] {
    master.reset();
    phones.reset();
    waitUntil([&] { return !late.inside.load() || late.ended.load(); }, 10s);
  });
  const dj::test::KeptBlockLog kept;
  ASSERT_NE(dj::snd::core().channelSetDSP(master->stream(), &dj::test::LateHook::proc, &late, 0),
            0u);
  ASSERT_TRUE(waitUntil([&] { return late.inside.load(); }, 5s));
  ASSERT_TRUE(server.crash());
  ASSERT_TRUE(waitUntil([] { return !dj::snd::lowlatency().isStarted(); }, 5s));
  ASSERT_FALSE(late.ended.load()) << "the late call ended before the master was closed";
  master.reset();
  EXPECT_EQ(late.ended.load(), !GetParam().outlastsTheClose);
  EXPECT_EQ(kept.lines(), GetParam().outlastsTheClose ? 1 : 0);
  // The cycle goes on from the hook into the master's pull.
  ASSERT_TRUE(waitUntil([&] { return late.ended.load(); }, 10s));
  phones.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, OutputsJackLateCycle,
    ::testing::Values(dj::test::LateCycle{std::chrono::milliseconds(1600), false},
                      dj::test::LateCycle{std::chrono::milliseconds(5000), true}),
    dj::test::LateCycle::name);

}  // namespace

namespace {

// Gives up the privilege to exceed the resource limits, for the calling
// thread and the threads it starts from now on (capabilities are a
// thread's own), and lowers the process's real-time priority limit to 0:
// as for a user without the 'audio' group's limits.
bool dropRealtimePrivilege() {
  const rlimit none{0, 0};
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (setrlimit(RLIMIT_RTPRIO, &none) != 0 || syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

// How the server runs its clients, and whether the case leaves our process
// its right to real time (false: given up before the engine starts, where
// the user has it).
struct ThreadScheduling {
  bool realtimeServer;
  bool mayTakeRealtime;
  static std::string name(const ::testing::TestParamInfo<ThreadScheduling>& info) {
    if (!info.param.realtimeServer) return "ServerWithoutRealTime";
    return info.param.mayTakeRealtime ? "RealTime" : "RealTimeServerRefusedToUs";
  }
};

// The engine opens its outputs on the server and ticks by hand. It reads
// our client's process thread once it has run, and says a refused real-time
// priority for it as for a refused output thread, once; of a thread that
// runs in real time it says nothing. A server set to run its clients in
// real time whose thread for us runs without (the user may not take it) is
// told by the thread, not by the server's setting.
class OutputsJackThreadScheduling : public ::testing::TestWithParam<ThreadScheduling> {
 protected:
  void TearDown() override {
    dj::audio::BassControl::deleteInstance();
    dj::audio::BassControl::setMonitorSources({});
    AudioRouting::clear();
    if (dj::snd::api().core) dj::snd::unbindModules();
  }
  dj::test::JackServer server;
};

TEST_P(OutputsJackThreadScheduling, ARefusedRealTimePriorityOfTheServersThreadIsSaidOnce) {
  using dj::audio::BassControl;
  const ThreadScheduling row = GetParam();
  const std::string privilege = dj::test::missingSchedulingPrivilege(10);
  const bool inRealtime = row.realtimeServer && row.mayTakeRealtime;
  if (inRealtime) {
    DJ_SKIP_WITHOUT(privilege);
  }
  std::string why;
  if (!server.start(&why, row.realtimeServer)) ORVATO_JACK_MISSING(why);
  ASSERT_TRUE(dj::snd::bindLinkedModules());
  jack_status_t status{};
  jack_client_t* client = jack_client_open("orvato-test-rank", JackNoStartServer, &status);
  ASSERT_NE(client, nullptr);
  const int clients = jack_is_realtime(client) ? jack_client_real_time_priority(client) : 0;
  jack_client_close(client);
  if (row.realtimeServer && clients <= 0) {
    GTEST_SKIP() << "the server runs its clients without real time, as in the other row";
  }
  ASSERT_FALSE(dj::test::makeJackTheDefaultOutput().isEmpty()) << "no JACK server listed";
  // The engine's thread makes our client's threads: it starts after this.
  if (row.realtimeServer && !row.mayTakeRealtime && privilege.empty()) {
    ASSERT_TRUE(dropRealtimePrivilege());
  }
  BassControl::MonitorSources sources;
  sources.timerTicks = false;
  BassControl::setMonitorSources(sources);
  BassControl* engine = BassControl::instance();
  std::mutex mutex;
  QStringList said;
  QObject receiver;
  QObject::connect(
      engine, &BassControl::send_error, &receiver,
      [&](dj::DJErrorEnum category, int, QVariant value) {
        const QString message = value.value<dj::UIDJError>().message;
        std::lock_guard lock(mutex);
        if (category == dj::DJERROR_NOTICE &&
            message.startsWith("Audio runs without real-time priority: "))
          said << message;
      },
      Qt::DirectConnection);
  dj::test::inEngine(engine, [&] { engine->receivePerformRealInit(); });
  ASSERT_TRUE(dj::test::waitUntil([] { return dj::snd::lowlatency().getFramesProcessed() > 0; },
                                  std::chrono::seconds(10)))
      << "the server never ran our client";
  for (int i = 0; i < 5; ++i) dj::test::inEngine(engine, [&] { engine->onMonitorTimer(); });
  dj::test::inEngine(engine, [] {});  // what the ticks handed over has been sent

  std::lock_guard lock(mutex);
  if (inRealtime) {
    EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
    return;
  }
  ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
  const QString name = QString::fromStdString(server.name());
  const QString reason =
      row.realtimeServer
          ? QStringLiteral("the JACK thread could not take priority %1 on the server \"%2\".")
                .arg(clients)
                .arg(name)
          : QStringLiteral("the JACK server \"%1\" runs without real-time scheduling.").arg(name);
  EXPECT_TRUE(said.front().startsWith("Audio runs without real-time priority: " + reason))
      << said.front().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, OutputsJackThreadScheduling,
                         ::testing::Values(ThreadScheduling{false, true},
                                           ThreadScheduling{true, true},
                                           ThreadScheduling{true, false}),
                         ThreadScheduling::name);

}  // namespace
