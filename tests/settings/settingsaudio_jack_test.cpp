// The audio page over a private JACK dummy server with the real engine:
// the server is listed with its own rate and latency, and moving the
// headphones reopens the engine's outputs on the server.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMetaObject>
#include <QSignalSpy>
#include <atomic>

#include "app/settingsmanager.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/audiorouting.h"
#include "audio/engine/basscontrol.h"
#include "controllers/midicontroller.h"
#include "platform/controllers/fakemidibackend.h"
#include "platform/sound/soundlinked.h"
#include "settings/settingsaudio.h"
#include "tests/audio/engine/jackrouting.h"
#include "tests/controllers/fakecontrollerbackends.h"
#include "tests/platform/sound/jackserver.h"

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

}  // namespace
}  // namespace dj::audio
