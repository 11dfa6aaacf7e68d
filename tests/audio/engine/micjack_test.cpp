// Microphone and line inputs on a private JACK dummy server, in real time:
// a second client plays 1 kHz into our capture ports and a third listens to
// our playback ports.

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QScopeGuard>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "app/appsettings.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/audiorouting.h"
#include "audio/engine/basscontrol.h"
#include "audio/engine/bassmicstream.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/engine/jackrouting.h"
#include "tests/platform/sound/jackconnectfault.h"
#include "tests/platform/sound/jackserver.h"
#include "tests/support/boundedwait.h"

ORVATO_JACK_CONNECT_FAULTS()

namespace dj::audio {
namespace {

using test::inEngine;

constexpr double kToneHz = 1000.0;

// Plays a 1 kHz sine of its own amplitude on each of four ports, into our
// capture ports in_1..in_4.
class ToneClient {
 public:
  explicit ToneClient(std::array<float, 4> amplitudes) {
    for (int i = 0; i < 4; ++i) m_amplitude[i].store(amplitudes[i]);
  }
  ~ToneClient() {
    if (m_client) jack_client_close(m_client);
  }
  bool open() {
    jack_status_t status{};
    m_client = jack_client_open("orvato-test-tone", JackNoStartServer, &status);
    if (!m_client) return false;
    m_rate = jack_get_sample_rate(m_client);
    for (int i = 0; i < 4; ++i) {
      const std::string name = "out_" + std::to_string(i + 1);
      m_ports[i] =
          jack_port_register(m_client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
      if (!m_ports[i]) return false;
    }
    jack_set_process_callback(m_client, &ToneClient::process, this);
    return jack_activate(m_client) == 0 && connect();
  }
  // Our client drops its connections whenever its channels change.
  bool connect() {
    for (int i = 0; i < 4; ++i) {
      const std::string to = "Orvato:in_" + std::to_string(i + 1);
      const int result = jack_connect(m_client, jack_port_name(m_ports[i]), to.c_str());
      if (result != 0 && result != EEXIST) return false;
    }
    return true;
  }

 private:
  static int process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<ToneClient*>(arg);
    const double step = 2.0 * M_PI * kToneHz / double(self->m_rate);
    for (int i = 0; i < 4; ++i) {
      auto* out = static_cast<float*>(jack_port_get_buffer(self->m_ports[i], frames));
      const float a = self->m_amplitude[i].load();
      for (jack_nframes_t f = 0; f < frames; ++f)
        out[f] = a * float(std::sin(step * double(self->m_frame + f)));
    }
    self->m_frame += frames;
    return 0;
  }

  jack_client_t* m_client = nullptr;
  uint32_t m_rate = 48000;
  uint64_t m_frame = 0;
  std::array<jack_port_t*, 4> m_ports{};
  std::array<std::atomic<float>, 4> m_amplitude{};
};

// Listens to our playback ports out_1..out_4: the level of each over a
// window and the longest run of silence on out_1 and out_2 inside it.
class MicListener {
 public:
  struct Window {
    std::array<double, 4> rms{};
    int64_t longestGap = 0;
    int64_t frames = 0;
    uint64_t xruns = 0;  // reported by the server while measuring
  };
  ~MicListener() {
    if (m_client) jack_client_close(m_client);
  }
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
    jack_set_process_callback(m_client, &MicListener::process, this);
    jack_set_xrun_callback(
        m_client,
        [](void* arg) {
          static_cast<MicListener*>(arg)->m_xruns.fetch_add(1);
          return 0;
        },
        this);
    return jack_activate(m_client) == 0 && connect();
  }
  // The server's period, in frames.
  int64_t period() const { return m_client ? int64_t(jack_get_buffer_size(m_client)) : 0; }
  bool connect() {
    for (int i = 0; i < 4; ++i) {
      const std::string from = "Orvato:out_" + std::to_string(i + 1);
      const int result = jack_connect(m_client, from.c_str(), jack_port_name(m_ports[i]));
      if (result != 0 && result != EEXIST) return false;
    }
    return true;
  }
  // Lets `settleCycles` pass, then measures for `seconds`.
  Window measure(double seconds, int settleCycles = 8) {
    waitCycles(settleCycles);
    m_reset.store(true);
    while (m_reset.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const uint64_t xrunsBefore = m_xruns.load();
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(int64_t(seconds * 1000.0) + 5000);
    const int64_t wanted = int64_t(seconds * 48000.0);
    while (m_frames.load() < wanted && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_hold.store(true);
    Window w;
    w.frames = m_frames.load();
    for (int i = 0; i < 4; ++i)
      w.rms[i] = w.frames ? std::sqrt(m_sumSquares[i].load() / double(w.frames)) : 0.0;
    w.longestGap = m_longestGap.load();
    w.xruns = m_xruns.load() - xrunsBefore;
    m_hold.store(false);
    return w;
  }

 private:
  void waitCycles(int cycles) {
    const uint64_t until = m_cycles.load() + uint64_t(cycles);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_cycles.load() < until && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  static int process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<MicListener*>(arg);
    self->m_cycles.fetch_add(1);
    if (self->m_hold.load()) return 0;
    if (self->m_reset.load()) {
      for (auto& s : self->m_sumSquares) s.store(0.0);
      self->m_frames.store(0);
      self->m_longestGap.store(0);
      self->m_gap = 0;
      self->m_reset.store(false);
    }
    std::array<const float*, 4> in{};
    for (int i = 0; i < 4; ++i)
      in[i] = static_cast<const float*>(jack_port_get_buffer(self->m_ports[i], frames));
    for (int i = 0; i < 4; ++i) {
      double sum = 0.0;
      for (jack_nframes_t f = 0; f < frames; ++f) sum += double(in[i][f]) * double(in[i][f]);
      self->m_sumSquares[i].store(self->m_sumSquares[i].load() + sum);
    }
    for (jack_nframes_t f = 0; f < frames; ++f) {
      const bool quiet = std::fabs(in[0][f]) < 1e-4f && std::fabs(in[1][f]) < 1e-4f;
      self->m_gap = quiet ? self->m_gap + 1 : 0;
      if (self->m_gap > self->m_longestGap.load()) self->m_longestGap.store(self->m_gap);
    }
    self->m_frames.fetch_add(frames);
    return 0;
  }

  jack_client_t* m_client = nullptr;
  std::array<jack_port_t*, 4> m_ports{};
  std::array<std::atomic<double>, 4> m_sumSquares{};
  std::atomic<int64_t> m_frames{0};
  std::atomic<int64_t> m_longestGap{0};
  int64_t m_gap = 0;
  std::atomic<bool> m_reset{false};
  std::atomic<bool> m_hold{false};
  std::atomic<uint64_t> m_cycles{0};
  std::atomic<uint64_t> m_xruns{0};
};

double sineRms(double amplitude) { return amplitude / std::sqrt(2.0); }
double db(double measured, double expected) { return 20.0 * std::log10(measured / expected); }

class MicOnJack : public test::OnJackServer {
 protected:
  // The master output on the server (channels 1 and 2) and the server's
  // capture side as a device of its own.
  void openMaster(QVector<AudioElement>& list, std::unique_ptr<AudioMixer>& master) {
    ASSERT_EQ(AudioRouting::readRouting(list, true).code, 9);
    ASSERT_GE(list.size(), 1);
    rate = app_settings::published()->output_samplerate;
    master = std::make_unique<AudioMixer>(list[0]);
    ASSERT_TRUE(master->init(rate, 0, &gain));
    for (const auto& d : AudioRouting::inputDevices())
      if (d->type == 1) capture = d;
    ASSERT_TRUE(capture) << "the server's capture side is not listed";
  }

  std::atomic<float> gain{1.0f};
  int rate = 48000;
  QSharedPointer<AudioDevice> capture;
};

TEST_F(MicOnJack, MonoInputIsHeardOnEveryOutputAtThePathsGainWithoutAGap) {
  QVector<AudioElement> list;
  std::unique_ptr<AudioMixer> master;
  openMaster(list, master);
  std::vector<AudioMixer*> outputs{master.get()};
  BassMicStream mic(0, true, 2, capture, 0);  // in the middle
  mic.setOutputs(&outputs);
  ASSERT_TRUE(mic.open(rate));
  mic.start();
  EXPECT_FALSE(mic.isMicOn());  // JACK inputs never say so

  const double amplitude = 0.4;
  ToneClient tone({float(amplitude), 0.0f, 0.0f, 0.0f});
  MicListener listener;
  ASSERT_TRUE(tone.open());
  ASSERT_TRUE(listener.open());
  // Half on each side, then the master's +3 dB.
  const double expected = sineRms(amplitude) * 0.5 * AudioMixer::kMasterBoost;
  MicListener::Window w = listener.measure(2.0);
  ASSERT_GE(w.frames, int64_t(2 * rate) - 2048);
  EXPECT_LT(std::fabs(db(w.rms[0], expected)), 0.1) << w.rms[0] << " against " << expected;
  EXPECT_LT(std::fabs(db(w.rms[1], expected)), 0.1) << w.rms[1] << " against " << expected;
  // No gap, except the periods a late server (a loaded machine) dropped for
  // every client.
  EXPECT_LT(w.longestGap, 4 + int64_t(w.xruns) * listener.period()) << w.xruns << " xruns";
  EXPECT_EQ(mic.failedPushes(), 0u);

  // The input's volume is the server's capture side.
  ASSERT_TRUE(mic.setDeviceVolume(0.5f));
  EXPECT_EQ(mic.getDeviceVolume(), 0.5f);
  w = listener.measure(0.5);
  EXPECT_LT(std::fabs(db(w.rms[0], expected * 0.5)), 0.1) << w.rms[0];

  // Off and on again: the channels' volumes.
  EXPECT_TRUE(mic.micOff());
  EXPECT_LT(listener.measure(0.3).rms[0], 1e-4);
  EXPECT_TRUE(mic.micOn());
  EXPECT_GT(listener.measure(0.3).rms[0], expected * 0.4);
}

TEST_F(MicOnJack, StereoInputOnCapturePortsThreeAndFourKeepsItsSidesApart) {
  QVector<AudioElement> list;
  std::unique_ptr<AudioMixer> master;
  openMaster(list, master);
  std::vector<AudioMixer*> outputs{master.get()};
  BassMicStream mic(0, false, 0, capture, 2);
  mic.setOutputs(&outputs);
  ASSERT_TRUE(mic.open(rate));
  mic.start();

  // Ports 1 and 2 play too: the input must not take them.
  ToneClient tone({0.2f, 0.2f, 0.4f, 0.1f});
  MicListener listener;
  ASSERT_TRUE(tone.open());
  ASSERT_TRUE(listener.open());
  const MicListener::Window w = listener.measure(1.0);
  const double boost = AudioMixer::kMasterBoost;
  EXPECT_LT(std::fabs(db(w.rms[0], sineRms(0.4) * boost)), 0.1) << w.rms[0];
  EXPECT_LT(std::fabs(db(w.rms[1], sineRms(0.1) * boost)), 0.1) << w.rms[1];
}

TEST_F(MicOnJack, AServerThatGoesAwayWhileCapturingStopsTheInputCleanly) {
  QVector<AudioElement> list;
  std::unique_ptr<AudioMixer> master;
  openMaster(list, master);
  std::vector<AudioMixer*> outputs{master.get()};
  auto mic = std::make_unique<BassMicStream>(0, false, 0, capture, 0);
  mic->setOutputs(&outputs);
  ASSERT_TRUE(mic->open(rate));
  mic->start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (mic->capturedFrames() < uint64_t(rate / 5) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(mic->capturedFrames(), uint64_t(rate / 5));

  server.stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const uint64_t after = mic->capturedFrames();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(mic->capturedFrames(), after);
  mic->micOff();  // answers without the server
  // The engine's order: outputs, then inputs.
  outputs.clear();
  master.reset();
  mic.reset();
  list.clear();
}

// The server died while a cycle was inside the client the input shares with
// the master and the headphones: closing the input waits for that cycle,
// though the server no longer answers that it plays. A cycle longer than
// the close's waits is still under way after it, and the master, closed
// next, is stopped already and waits for nothing: what the cycle uses of
// either is kept for it, said in the log (the AddressSanitizer tree tells a
// use of freed memory). The headphones hold the server's client until the
// cycle is over: the last close ends the client's thread, cycle and all.
class MicOnJackLateCycle : public MicOnJack,
                           public ::testing::WithParamInterface<test::LateCycle> {};

TEST_P(MicOnJackLateCycle, ClosingTheInputAfterTheServerDiedFreesNothingTheCycleUses) {
  using namespace std::chrono_literals;
  QVector<AudioElement> list;
  std::unique_ptr<AudioMixer> master;
  openMaster(list, master);
  ASSERT_GE(list.size(), 2);
  auto phones = std::make_unique<AudioMixer>(list[1]);
  ASSERT_TRUE(phones->init(rate, 0, &gain));
  std::vector<AudioMixer*> outputs{master.get()};
  auto mic = std::make_unique<BassMicStream>(0, false, 0, capture, 0);
  mic->setOutputs(&outputs);
  ASSERT_TRUE(mic->open(rate));
  mic->start();
  test::LateHook late;
  late.spin = GetParam().spin;
  // However the case ends, the hook is not called once it is gone.
  const auto closed = qScopeGuard([&] {
    mic.reset();
    outputs.clear();
    master.reset();
    test::waitUntil([&] { return !late.inside.load() || late.ended.load(); }, 10s);
    phones.reset();
  });
  const test::KeptBlockLog kept;
  ASSERT_NE(snd::core().channelSetDSP(master->stream(), &test::LateHook::proc, &late, 0), 0u);
  ASSERT_TRUE(test::waitUntil([&] { return late.inside.load(); }, 5s));
  ASSERT_TRUE(server.crash());
  ASSERT_TRUE(test::waitUntil([] { return !snd::lowlatency().isStarted(); }, 5s));
  ASSERT_FALSE(late.ended.load()) << "the late call ended before the input was closed";
  mic.reset();
  EXPECT_EQ(late.ended.load(), !GetParam().outlastsTheClose);
  outputs.clear();
  master.reset();
  EXPECT_EQ(kept.lines(), GetParam().outlastsTheClose ? 2 : 0);
  // The cycle goes on from the hook into the master's pull.
  ASSERT_TRUE(test::waitUntil([&] { return late.ended.load(); }, 10s));
}

INSTANTIATE_TEST_SUITE_P(Stalls, MicOnJackLateCycle,
                         ::testing::Values(test::LateCycle{std::chrono::milliseconds(1600), false},
                                           test::LateCycle{std::chrono::milliseconds(5000), true}),
                         test::LateCycle::name);

// The engine with real decks, on the routing the server's ports give.
BassControl* engineWithDecks() {
  QVector<AudioElement> list;
  AudioRouting::readRouting(list, false);
  list.clear();
  BassControl::setDeckFactory([](int n, BassRecordStream* recorder, QObject* parent) -> Deck* {
    return new BassStream(n, recorder, parent);
  });
  return BassControl::instance();
}

TEST_F(MicOnJack, DeckInputIsHeardThroughItsDeckOnlyWhileSwitchedOnAndAfterAReopen) {
  // The server's default routing sends its capture ports 1-2 to deck 1 and
  // 3-4 to deck 2.
  BassControl* engine = engineWithDecks();
  std::vector<int> types;
  inEngine(engine, [&] {
    engine->receivePerformRealInit();
    for (BassMicStream* input : engine->inputs()) types.push_back(input->routingType());
  });
  EXPECT_EQ(types, (std::vector<int>{2, 3}));

  ToneClient tone({0.4f, 0.4f, 0.0f, 0.0f});
  MicListener listener;
  ASSERT_TRUE(tone.open());
  ASSERT_TRUE(listener.open());
  auto level = [&] { return listener.measure(0.4).rms[0]; };

  EXPECT_LT(level(), 1e-4);  // the deck's source is not its input
  inEngine(engine, [&] { engine->setInputsRunning(0, true); });
  EXPECT_GT(level(), 0.05);
  inEngine(engine, [&] { engine->setInputsRunning(1, true); });
  EXPECT_GT(level(), 0.05);
  inEngine(engine, [&] { engine->setInputsRunning(0, false); });
  EXPECT_LT(level(), 1e-4);

  inEngine(engine, [&] { engine->applyOutputsSettings(); });
  ASSERT_TRUE(tone.connect());
  ASSERT_TRUE(listener.connect());
  inEngine(engine, [&] { engine->setInputsRunning(0, true); });
  EXPECT_GT(level(), 0.05);
  uint64_t failed = 0;
  inEngine(engine, [&] {
    for (BassMicStream* input : engine->inputs()) failed += input->failedPushes();
  });
  EXPECT_EQ(failed, 0u);

  BassControl::deleteInstance();
  BassControl::setDeckFactory({});
}

// A device change on a loaded machine, whose server fails the engine's
// first connection to it, keeps the DJ's routing: the microphone is heard
// on the master again after the rebuild, not dropped with the routing for
// the default one.
TEST_F(MicOnJack, TheMicrophoneOutlastsARebuildWhoseFirstConnectionFails) {
  // The default outputs, and the microphone on the first capture port in
  // place of the decks' inputs, which would take that port.
  QVector<AudioElement> list;
  AudioRouting::readRouting(list, true);
  list.removeIf([](const AudioElement& e) { return e.device->input; });
  QSharedPointer<AudioDevice> capture;
  for (const auto& d : AudioRouting::inputDevices())
    if (d->type == 1) capture = d;
  ASSERT_TRUE(capture) << "the server's capture side is not listed";
  AudioElement mic;
  mic.type = 0;  // every output
  mic.mono = true;
  mic.mono_type = 2;  // in the middle
  mic.device = capture;
  mic.channel = 0;
  list.append(mic);
  AudioRouting::writeRouting(list);

  BassControl* engine = engineWithDecks();
  const auto microphones = [&] {
    int n = 0;
    inEngine(engine, [&] {
      for (BassMicStream* input : engine->inputs()) n += input->routingType() == 0 ? 1 : 0;
    });
    return n;
  };
  inEngine(engine, [&] { engine->receivePerformRealInit(); });
  ASSERT_EQ(microphones(), 1);
  {
    test::JackConnectFault fault(1, test::JackConnectFault::kServerError);
    inEngine(engine, [&] { engine->applyOutputsSettings(); });
    EXPECT_EQ(fault.left(), 0) << "no connection was asked for";
  }
  EXPECT_EQ(microphones(), 1);

  ToneClient tone({0.4f, 0.0f, 0.0f, 0.0f});
  MicListener listener;
  ASSERT_TRUE(tone.open());
  ASSERT_TRUE(listener.open());
  EXPECT_GT(listener.measure(0.4).rms[0], 0.05);

  BassControl::deleteInstance();
  BassControl::setDeckFactory({});
}

// A deck's panel request runs its input only when it switches the deck to
// its external input; any other mode stops it.
TEST_F(MicOnJack, APanelRequestRunsADecksInputOnlyInExternalMode) {
  BassControl* engine = engineWithDecks();
  inEngine(engine, [&] { engine->receivePerformRealInit(); });

  ToneClient tone({0.4f, 0.4f, 0.0f, 0.0f});
  MicListener listener;
  ASSERT_TRUE(tone.open());
  ASSERT_TRUE(listener.open());
  auto level = [&] { return listener.measure(0.4).rms[0]; };
  auto request = [&](UIActionEnum action, int channel, const QString& text) {
    control_value v;
    v.text = text;
    inEngine(engine, [&] { engine->received_ui_action(action, channel, v); });
  };

  request(UI_show_panel, 100000, "input");
  EXPECT_GT(level(), 0.05);
  request(UI_show_panel, 1000, "pads");
  EXPECT_LT(level(), 1e-4);
  // The menu of a deck that is not on its input switches it there.
  request(UI_panel_select_menu, 1, "player|pads|sequencer|input");
  EXPECT_GT(level(), 0.05);
  request(UI_panel_select_menu, 1, "player|pads|sequencer|input");
  EXPECT_LT(level(), 1e-4);

  BassControl::deleteInstance();
  BassControl::setDeckFactory({});
}

}  // namespace
}  // namespace dj::audio
