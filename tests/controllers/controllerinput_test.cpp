// The road from a controller's message to the engine, with real parts: the
// factory mapping read through ControllerMapping, the hub and its input
// thread on a fake port, and the engine on its own thread with fake decks.

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>

#include "app/conditionflags.h"
#include "controllers/configuredcontrollers.h"
#include "controllers/controllermapping.h"
#include "controllers/mappingstore.h"
#include "controllers/midicontroller.h"
#include "platform/controllers/fakemidibackend.h"
#include "tests/audio/engine/enginetest.h"
#include "tests/controllers/fakecontrollerbackends.h"

namespace {

using dj::midi::MidiController;

constexpr int kInputWatchdogMs = 10000;

// Text order 0xSSDDVV to the port's order.
qint32 msg(int textOrder) { return dj::MidiMessage::swapByteOrder(textOrder); }

class ControllerInput : public dj::audio::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    start();
    device.names = {"Deck"};
    midi = std::make_shared<dj::platform::FakeMidiBackend>();
    midi->addPort("Deck", 20, 0);
    ASSERT_TRUE(m_dir.isValid());
    mapping = std::make_unique<dj::ControllerMapping>(
        device, dj::MappingFolders{m_dir.filePath("user"), m_dir.filePath("factory")});
    const QString factory = qEnvironmentVariable("ORVATO_SOURCE_DIR") +
                            "/share/orvato/midi/Generic two-deck controller.xml";
    ASSERT_TRUE(mapping->load(factory, false));
    dj::configuredControllers() = {device};

    MidiController::setBackends(dj::midi::fakeControllerBackends(midi, ms));
    hub = MidiController::instance();
    // As the main controller connects them.
    QObject::connect(hub, &MidiController::send_midi_action, engine,
                     &dj::audio::BassControl::received_ui_action);
    QObject::connect(engine, &dj::audio::BassControl::send_audio_property_changed, hub,
                     &MidiController::received_audio_property_changed);
    QSignalSpy changed(hub, &MidiController::midi_device_changed);
    hub->init();
    ASSERT_TRUE(changed.wait(kInputWatchdogMs));
    QTRY_COMPARE_WITH_TIMEOUT(hub->runningInputs().size(), 1, kInputWatchdogMs);
  }
  void TearDown() override {
    MidiController::deleteInstance();
    dj::configuredControllers().clear();
    dj::midiMappingStore::removeDevice(device);
    EngineTest::TearDown();
  }

  void push(int textOrder) { midi->pushInput(20, 0, msg(textOrder)); }
  bool playing(int n) {
    bool on = false;
    inEngine([&] { on = deck(n)->isPlaying(); });
    return on;
  }

  QTemporaryDir m_dir;
  dj::console_id device;
  std::atomic<qint64> ms{0};
  std::shared_ptr<dj::platform::FakeMidiBackend> midi;
  std::unique_ptr<dj::ControllerMapping> mapping;
  MidiController* hub = nullptr;
};

TEST_F(ControllerInput, ANotePressPlaysDeckOne) {
  push(0x90307F);
  QTRY_VERIFY_WITH_TIMEOUT(playing(1), kInputWatchdogMs);
  EXPECT_FALSE(playing(2));
}

// Bindings made after start-up act once the settings say so.
TEST_F(ControllerInput, AHeldConditionButtonEnablesAConditionalBinding) {
  ASSERT_EQ(dj::midiConditionTable::snapshot(), 0);
  const auto bind = [this](int action, int channel, int note, int conditions) {
    dj::MidiBinding b;
    b.action = action;
    b.channel = channel;
    b.value.kind = dj::CV_auto;
    b.conditions = conditions;
    b.control.name = QString("Extra %1").arg(note);
    dj::MidiInputElement in;
    in.message.parse(QString("9{channel3} %1 {value}").arg(note, 2, 16));
    b.control.inputs.append(in);
    mapping->bindings().append(b);
  };
  bind(dj::UI_condition_one, 0, 0x40, 0);
  bind(dj::UI_play, 2, 0x41, 1);
  emit dj::app_settings::instance().settings_changed(Settings_Midi);

  push(0x92417F);  // condition one is off: nothing
  push(0x92407F);  // held
  QTRY_VERIFY_WITH_TIMEOUT(dj::midiConditionTable::isSet(1), kInputWatchdogMs);
  EXPECT_FALSE(playing(2));
  push(0x92417F);
  QTRY_VERIFY_WITH_TIMEOUT(playing(2), kInputWatchdogMs);
  inEngine([this] { deck(2)->pause(); });
  push(0x924000);  // released
  QTRY_VERIFY_WITH_TIMEOUT(!dj::midiConditionTable::isSet(1), kInputWatchdogMs);
  push(0x92417F);
  push(0x90307F);  // a later message, to know the one before was handled
  QTRY_VERIFY_WITH_TIMEOUT(playing(1), kInputWatchdogMs);
  EXPECT_FALSE(playing(2));
}

// Order kept and nothing lost: the volume fader's values arrive as sent.
TEST_F(ControllerInput, ABurstArrivesInOrder) {
  std::mutex mutex;
  std::vector<double> levels;
  QObject::connect(hub, &MidiController::send_midi_action, engine,
                   [&](dj::UIActionEnum action, int channel, dj::control_value value) {
                     if (action != dj::UI_level || channel != 1) return;
                     std::lock_guard lock(mutex);
                     levels.push_back(value.value);
                   });
  std::vector<double> expected;
  for (int i = 0; i < 5000; ++i) {
    const int v = (i * 7) % 128;
    push(0xB00700 | v);
    expected.push_back(std::trunc(v / 127.0 * 32766 + 0.5));
    if (expected.back() >= 16253 && expected.back() <= 16513) expected.back() = 16383;
  }
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        std::lock_guard lock(mutex);
        return levels.size() >= expected.size();
      }(),
      kInputWatchdogMs);
  std::lock_guard lock(mutex);
  EXPECT_EQ(levels, expected);
}

// The action goes from the input thread to the engine thread directly: it
// arrives while this (GUI) thread is blocked.
TEST_F(ControllerInput, ActionsReachTheEngineWhileTheGuiThreadIsBlocked) {
  QSemaphore arrived;
  QObject::connect(hub, &MidiController::send_midi_action, engine,
                   [&](dj::UIActionEnum action, int, dj::control_value) {
                     if (action == dj::UI_play_pause) arrived.release();
                   });
  push(0x90307F);
  EXPECT_TRUE(arrived.tryAcquire(1, kInputWatchdogMs));
}

int countWritten(const QList<QByteArray>& written, const QByteArray& hex) {
  int n = 0;
  for (const QByteArray& b : written) n += b.toHex() == hex;
  return n;
}

// The way back: the engine's state lights the controller, once per change.
TEST_F(ControllerInput, DeckOnesPlayStateLightsItsPlayNote) {
  const auto lights = [this] {
    QList<QByteArray> out;
    for (const QByteArray& b : midi->written(20, 0))
      if (b.toHex().startsWith("9030")) out << b.toHex();
    return out;
  };
  for (int i = 0; i < 200; ++i)
    inEngine([this] { emit engine->send_audio_property_changed(dj::AUDIO_PLAYING, 1, true); });
  QTRY_COMPARE_WITH_TIMEOUT(lights().size(), 1, kInputWatchdogMs);
  inEngine([this] { emit engine->send_audio_property_changed(dj::AUDIO_PAUSED, 1, 1); });
  QTRY_COMPARE_WITH_TIMEOUT(lights().size(), 2, kInputWatchdogMs);
  EXPECT_EQ(lights(), (QList<QByteArray>{"90307f", "903000"}));
}

// Each controller is asked for its controls once, when its own input runs.
TEST_F(ControllerInput, EveryControllerGetsOneUpdateRequest) {
  QTRY_COMPARE_WITH_TIMEOUT(countWritten(midi->written(20, 0), "b07f7f"), 1, kInputWatchdogMs);
  midi->addPort("Deck B", 24, 0);
  dj::console_id second;
  second.names = {"Deck B"};
  dj::configuredControllers().append(second);
  QSignalSpy changed(hub, &MidiController::midi_device_changed);
  hub->receiveMIDIDevChanged();  // a rescan restarts both
  ASSERT_TRUE(changed.wait(kInputWatchdogMs));
  QTRY_COMPARE_WITH_TIMEOUT(hub->runningInputs().size(), 2, kInputWatchdogMs);
  QTRY_COMPARE_WITH_TIMEOUT(countWritten(midi->written(24, 0), "b07f7f"), 1, kInputWatchdogMs);
  QTRY_COMPARE_WITH_TIMEOUT(countWritten(midi->written(20, 0), "b07f7f"), 2, kInputWatchdogMs);
  QTest::qWait(100);
  EXPECT_EQ(countWritten(midi->written(24, 0), "b07f7f"), 1);
  EXPECT_EQ(countWritten(midi->written(20, 0), "b07f7f"), 2);  // once per start
  dj::midiMappingStore::removeDevice(second);
}

}  // namespace
