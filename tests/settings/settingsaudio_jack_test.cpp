// The audio page over a private JACK dummy server with the real engine:
// the server is listed with its own rate and latency, and moving the
// headphones reopens the engine's outputs on the server; a server started
// after the engine found no device, or started again after it went away,
// opens on the Ok that chooses it.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>

#include "app/settingsmanager.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/audiorouting.h"
#include "audio/engine/basscontrol.h"
#include "audio/engine/devicelayer.h"
#include "controllers/midicontroller.h"
#include "platform/controllers/fakemidibackend.h"
#include "platform/sound/soundlinked.h"
#include "settings/audioelementwidget.h"
#include "settings/settingsaudio.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/audio/engine/jackrouting.h"
#include "tests/controllers/fakecontrollerbackends.h"
#include "tests/platform/sound/jackserver.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

void inEngine(BassControl* engine, const std::function<void()>& f) {
  QMetaObject::invokeMethod(engine, f, Qt::BlockingQueuedConnection);
}

QStringList texts(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

// The first device channel of each open output of the engine, by type.
QMap<int, int> openOutputs(BassControl* engine) {
  QMap<int, int> out;
  inEngine(engine, [&] {
    for (AudioMixer* output : engine->outputs())
      out.insert(output->outputType(), output->firstChannel());
  });
  return out;
}

// The playback ports the program's four output ports are connected to, as
// another client of the server sees them.
QStringList playbackConnections() {
  jack_status_t status{};
  jack_client_t* client = jack_client_open("orvato-test-watcher", JackNoStartServer, &status);
  if (!client) return {"no client"};
  QStringList out;
  for (int i = 1; i <= 4; ++i) {
    jack_port_t* port = jack_port_by_name(client, ("Orvato:out_" + std::to_string(i)).c_str());
    if (!port) continue;
    const char** connections = jack_port_get_all_connections(client, port);
    for (int k = 0; connections && connections[k]; ++k)
      out << QStringLiteral("%1>%2").arg(i).arg(QString::fromUtf8(connections[k]));
    jack_free(connections);
  }
  jack_client_close(client);
  return out;
}

TEST(AudioPageOnJack, ListsTheServerAndReopensTheEngineOnApply) {
  test::JackServer server;
  std::string why;
  if (!server.start(&why)) ORVATO_JACK_MISSING(why);
  ASSERT_TRUE(snd::bindLinkedModules());
  std::atomic<qint64> ms{0};
  midi::MidiController::setBackends(
      midi::fakeControllerBackends(std::make_shared<platform::FakeMidiBackend>(), ms));

  const QString name = test::makeJackTheDefaultOutput();
  ASSERT_FALSE(name.isEmpty()) << "no JACK server listed";
  // The routing in force: headphones with the master on outputs 1 and 2.
  settings_manager::instance()->setValue(0, "audio-elements-num", "");
  {
    settings_audio page;
    page.load_settings();
    auto& rows = page.routingRows();
    ASSERT_GE(rows.size(), 2);
    auto* channel = rows[1]->findChild<QComboBox*>("comboChannel");
    channel->setCurrentIndex(channel->findText("Outputs 1&2"));
    ASSERT_TRUE(page.apply_settings());
  }

  BassControl::setDeckFactory([](int n, BassRecordStream* recorder, QObject* parent) -> Deck* {
    return new BassStream(n, recorder, parent);
  });
  BassControl* engine = BassControl::instance();
  inEngine(engine, [&] { engine->receivePerformRealInit(); });
  EXPECT_EQ(openOutputs(engine), (QMap<int, int>{{0, 0}, {1, 0}}));

  {
    settings_audio page;
    QObject::connect(&page, &settings_audio::settings_audio_changed, engine,
                     &BassControl::applyOutputsSettings);
    page.load_settings();
    auto* devices = page.findChild<QComboBox*>("_audioDeviceComboBox");
    EXPECT_EQ(devices->currentText(), name + " (JACK)");
    EXPECT_EQ(texts(page.findChild<QComboBox*>("combobox_samplerate")), (QStringList{"48000 Hz"}));
    // 1024 frames at 48000 Hz.
    EXPECT_EQ(page.findChild<QLabel*>("_currentLatencyLabel")->text(), "21 ms");

    QSignalSpy changed(&page, &settings_audio::settings_audio_changed);
    auto* channel = page.routingRows()[1]->findChild<QComboBox*>("comboChannel");
    channel->setCurrentIndex(channel->findText("Outputs 3&4"));
    ASSERT_TRUE(page.apply_settings());
    EXPECT_EQ(changed.count(), 1);
    // The queued reopen has run once the engine answers the next call.
    EXPECT_EQ(openOutputs(engine), (QMap<int, int>{{0, 0}, {1, 2}}));
  }
  const QStringList wanted{"1>system:playback_1", "2>system:playback_2", "3>system:playback_3",
                           "4>system:playback_4"};
  QStringList seen;
  QElapsedTimer wait;
  wait.start();
  while ((seen = playbackConnections()) != wanted && wait.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(seen, wanted);

  BassControl::deleteInstance();
  BassControl::setDeckFactory({});
  midi::MidiController::deleteInstance();
  AudioRouting::clear();
  snd::unbindModules();
}

// The sound layer with the machine's own cards and recording devices
// hidden: a JACK server is the only device there can be, whatever the
// machine has.
class JackOnlyLayer final : public DeviceLayer {
 public:
  explicit JackOnlyLayer(DeviceLayer& sound) : m_sound(sound) {}
  int lastError() override { return m_sound.lastError(); }
  bool describe(Kind kind, int index, Entry* entry) override {
    return kind == LowLatency && m_sound.describe(kind, index, entry);
  }
  bool init(Kind kind, int index, int rate, bool measureLatency) override {
    return m_sound.init(kind, index, rate, measureLatency);
  }
  bool setDevice(Kind kind, int index) override { return m_sound.setDevice(kind, index); }
  int device(Kind kind) override { return m_sound.device(kind); }
  bool free(Kind kind) override { return m_sound.free(kind); }
  bool state(Kind kind, State* state) override { return m_sound.state(kind, state); }
  bool outputEnded(int index) override { return m_sound.outputEnded(index); }
  bool setConfig(unsigned option, unsigned value) override {
    return m_sound.setConfig(option, value);
  }
  int config(unsigned option) override { return m_sound.config(option); }
  bool setVolume(Kind kind, bool input, float volume) override {
    return m_sound.setVolume(kind, input, volume);
  }
  float volume(Kind kind, bool input) override { return m_sound.volume(kind, input); }
  double rate() override { return m_sound.rate(); }
  bool canSetRate(double rate) override { return m_sound.canSetRate(rate); }
  bool setRate(double rate) override { return m_sound.setRate(rate); }
  bool stop() override { return m_sound.stop(); }
  bool resetOutputs() override { return m_sound.resetOutputs(); }

 private:
  DeviceLayer& m_sound;
};

// A client of the server that listens to the program's first two output
// ports (the master) and keeps the loudest sample it heard.
class MasterListener {
 public:
  ~MasterListener() {
    if (m_client) jack_client_close(m_client);
  }
  bool open() {
    jack_status_t status{};
    m_client = jack_client_open("orvato-test-master", JackNoStartServer, &status);
    if (!m_client) return false;
    for (int i = 0; i < 2; ++i) {
      m_ports[i] = jack_port_register(m_client, ("in_" + std::to_string(i + 1)).c_str(),
                                      JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      if (!m_ports[i]) return false;
    }
    jack_set_process_callback(m_client, &MasterListener::process, this);
    return jack_activate(m_client) == 0;
  }
  // Whether the program's client is on the server with its master ports,
  // now connected to this listener.
  bool connected() {
    for (int i = 0; i < 2; ++i) {
      const std::string from = "Orvato:out_" + std::to_string(i + 1);
      const int result = jack_connect(m_client, from.c_str(), jack_port_name(m_ports[i]));
      if (result != 0 && result != EEXIST) return false;
    }
    return true;
  }
  float loudest() const { return m_loudest.load(); }

 private:
  static int process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<MasterListener*>(arg);
    float loudest = self->m_loudest.load(std::memory_order_relaxed);
    for (jack_port_t* port : self->m_ports) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(port, frames));
      for (jack_nframes_t f = 0; f < frames; ++f) loudest = std::max(loudest, std::fabs(in[f]));
    }
    self->m_loudest.store(loudest, std::memory_order_relaxed);
    return 0;
  }

  jack_client_t* m_client = nullptr;
  std::array<jack_port_t*, 2> m_ports{};
  std::atomic<float> m_loudest{0.0f};
};

QWidget* masterRow(const settings_audio& page) {
  for (AudioElementWidget* row : page.routingRows()) {
    const auto* type = row->findChild<QComboBox*>("comboType");
    if (type && type->currentText() == "Master") return row;
  }
  return nullptr;
}

// The page's own advice when there is no device: start a JACK server, open
// the page again, choose the server and Ok. The engine, started with no
// device, then plays its master on the server, without a restart. When
// that server goes away the deck is paused; once the server is back, the
// Ok and a play make the master heard again.
TEST(AudioPageOnJack, AServerStartedAfterAStartWithoutDeviceOpensOnOk) {
  // No server answers this name: the engine starts with no device at all.
  qputenv("JACK_DEFAULT_SERVER", QByteArray("orvato-test-none-") + QByteArray::number(getpid()));
  JackOnlyLayer layer(DeviceLayer::current());
  DeviceLayer::install(&layer);
  const std::shared_ptr<void> uninstall(nullptr, [](void*) { DeviceLayer::install(nullptr); });
  ASSERT_TRUE(snd::bindLinkedModules());
  std::atomic<qint64> ms{0};
  midi::MidiController::setBackends(
      midi::fakeControllerBackends(std::make_shared<platform::FakeMidiBackend>(), ms));
  for (const char* key : {"default-output", "audio-elements-num", "outputs-samplerate"})
    settings_manager::instance()->setValue(0, key, "");

  const int rate = 48000;  // the dummy server's
  const QString track = QDir(test::homeDir()).filePath("page-tone.wav");
  ASSERT_TRUE(test::writeFloatWav(track, test::makeSound(rate, 2, 30 * rate, [](int64_t f, int) {
                                    return 0.5f *
                                           float(std::sin(2.0 * M_PI * 440.0 * double(f) / rate));
                                  })));
  BassControl::setDeckFactory([](int n, BassRecordStream* recorder, QObject* parent) -> Deck* {
    return new BassStream(n, recorder, parent);
  });
  BassControl* engine = BassControl::instance();
  bool loaded = false;
  inEngine(engine, [&] {
    engine->receivePerformRealInit();
    loaded = engine->deckAt(0)->OpenStream(track, AUDIOTrackInfo());
  });
  EXPECT_TRUE(openOutputs(engine).isEmpty());
  EXPECT_TRUE(loaded);

  {
    settings_audio page;
    QObject::connect(&page, &settings_audio::settings_audio_changed, engine,
                     &BassControl::applyOutputsSettings);
    QSignalSpy listed(&page, &settings_audio::devices_listed);
    page.open_settings();
    ASSERT_TRUE(listed.wait(10000));
    auto* devices = page.findChild<QComboBox*>("_audioDeviceComboBox");
    EXPECT_EQ(devices->count(), 0);
    EXPECT_TRUE(page.findChild<QLabel*>("noDeviceLabel")->isVisibleTo(&page));
    EXPECT_FALSE(page.findChild<QPushButton*>("_addOutputsPushButton")->isEnabled());
    EXPECT_FALSE(page.findChild<QPushButton*>("_addInputsPushButton")->isEnabled());

    test::JackServer server;
    std::string why;
    if (!server.start(&why)) {
      BassControl::deleteInstance();
      BassControl::setDeckFactory({});
      midi::MidiController::deleteInstance();
      AudioRouting::clear();
      snd::unbindModules();
      ORVATO_JACK_MISSING(why);
    }
    // The page opened again until the server is listed (a loaded
    // machine's server may miss one listing), and the server chosen.
    const auto chooseServer = [&] {
      const QString name = QString::fromStdString(server.name()) + " (JACK)";
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            if (page.listing()) return false;
            if (devices->findText(name) >= 0) return true;
            page.open_settings();
            return false;
          },
          15000))
          << "the server is not listed";
      if (devices->currentText() != name) {
        devices->setCurrentIndex(devices->findText(name));
        ASSERT_TRUE(listed.wait(10000));
      }
    };
    ASSERT_NO_FATAL_FAILURE(chooseServer());
    EXPECT_FALSE(page.findChild<QLabel*>("noDeviceLabel")->isVisibleTo(&page));
    // The server's two output pairs carry the master and the headphones:
    // '+' has no pair left to add a row on.
    EXPECT_FALSE(page.findChild<QPushButton*>("_addOutputsPushButton")->isEnabled());
    QWidget* master = masterRow(page);
    ASSERT_NE(master, nullptr);
    auto* channel = master->findChild<QComboBox*>("comboChannel");
    channel->setCurrentIndex(channel->findText("Outputs 1&2"));
    ASSERT_EQ(channel->currentText(), "Outputs 1&2");

    QSignalSpy changed(&page, &settings_audio::settings_audio_changed);
    ASSERT_TRUE(page.apply_settings());  // Ok
    EXPECT_EQ(changed.count(), 1);
    // The queued reopen has run once the engine answers the next call.
    EXPECT_EQ(openOutputs(engine).value(0, -1), 0);

    control_value autoValue;
    autoValue.kind = CV_auto;
    autoValue.valid = true;
    inEngine(engine, [&] { engine->received_ui_action(UI_play, 1, autoValue); });
    {
      // Another program's client in real life: closed before the server
      // goes, as the library's shared state of a process holds one server.
      MasterListener listener;
      ASSERT_TRUE(listener.open());
      EXPECT_TRUE(QTest::qWaitFor([&] { return listener.connected(); }, 10000))
          << "the program's client is not on the server";
      EXPECT_TRUE(QTest::qWaitFor([&] { return listener.loudest() > 0.05f; }, 10000))
          << "nothing heard on the master";
    }

    // A second Ok with the server open leaves it playing.
    ASSERT_TRUE(page.apply_settings());
    EXPECT_EQ(changed.count(), 1);

    // The server goes away by itself and is started again: once the engine
    // saw it go, the Ok that chooses it opens it again.
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([] { return !snd::lowlatency().isStarted(); }, 10000))
        << "the device did not see the server go";
    // The engine's tick closes the connection to the dead server before
    // the server comes back (the page's listing then connects anew).
    inEngine(engine, [&] { engine->onMonitorTimer(); });
    EXPECT_EQ(snd::lowlatency().releaseLost(), 0) << "the tick left the dead connection open";
    const auto deckPlays = [&] {
      bool playing = false;
      inEngine(engine, [&] { playing = engine->deckAt(0)->isPlaying(); });
      return playing;
    };
    EXPECT_FALSE(deckPlays()) << "the deck shows it plays over a server that went away";
    ASSERT_TRUE(server.start(&why)) << why;
    ASSERT_NO_FATAL_FAILURE(chooseServer());
    master = masterRow(page);
    ASSERT_NE(master, nullptr);
    channel = master->findChild<QComboBox*>("comboChannel");
    channel->setCurrentIndex(channel->findText("Outputs 1&2"));
    ASSERT_TRUE(page.apply_settings());  // Ok
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(openOutputs(engine).value(0, -1), 0);
    // The deck the loss paused waits for the DJ's play.
    EXPECT_FALSE(deckPlays()) << "the Ok started the paused deck by itself";
    inEngine(engine, [&] { engine->received_ui_action(UI_play, 1, autoValue); });
    MasterListener again;
    ASSERT_TRUE(again.open());
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.connected(); }, 10000))
        << "the program's client is not on the server started again";
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.loudest() > 0.05f; }, 10000))
        << "nothing heard on the master of the server started again";

    BassControl::deleteInstance();
  }
  BassControl::setDeckFactory({});
  midi::MidiController::deleteInstance();
  AudioRouting::clear();
  snd::unbindModules();
}

}  // namespace
}  // namespace dj::audio
