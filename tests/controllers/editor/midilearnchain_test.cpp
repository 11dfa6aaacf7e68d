// A learn from end to end with real parts: a fake port, the hub and its
// input thread, and a mapping editor in learn mode.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

#include "app/appsettings.h"
#include "app/learnaction.h"
#include "controllers/configuredcontrollers.h"
#include "controllers/editor/midicontrolleredit.h"
#include "controllers/mappingstore.h"
#include "controllers/midicontroller.h"
#include "platform/controllers/fakemidibackend.h"
#include "tests/controllers/fakecontrollerbackends.h"

namespace {

using dj::midi::MidiController;

constexpr int kWatchdogMs = 10000;

TEST(MidiLearnChain, AKnobMovedInLearnModeActsAsTheLearnedActionNextTime) {
  dj::register_core_metatypes();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  dj::console_id device;
  device.names = {"Deck"};
  auto midi = std::make_shared<dj::platform::FakeMidiBackend>();
  midi->addPort("Deck", 20, 0);
  std::atomic<qint64> ms{0};
  dj::configuredControllers() = {device};
  MidiController::setBackends(dj::midi::fakeControllerBackends(midi, ms));
  MidiController* hub = MidiController::instance();
  QSignalSpy changed(hub, &MidiController::midi_device_changed);
  hub->init();
  ASSERT_TRUE(changed.wait(kWatchdogMs));
  QTRY_COMPARE_WITH_TIMEOUT(hub->runningInputs().size(), 1, kWatchdogMs);
  QSignalSpy actions(hub, &MidiController::send_midi_action);
  // The hub also sends actions of its own (device status); only the
  // learned one counts here.
  const auto played = [&] {
    for (const QList<QVariant>& a : actions)
      if (a[0].value<dj::UIActionEnum>() == dj::UI_play && a[1].toInt() == 2) return true;
    return false;
  };

  {
    dj::midi_controller_edit editor(device, QString(), nullptr,
                                    {dir.filePath("user"), dir.filePath("factory")});
    auto* table = editor.findChild<QTableWidget*>("_midi_table_widget");
    ASSERT_EQ(table->rowCount(), 0);
    editor.on__learnMIDIMapPushButton_clicked();
    ASSERT_TRUE(dj::app_settings::published()->learn_mode);

    // A note in text order 0x90 0x41 0x7F, as the port delivers it.
    midi->pushInput(20, 0, dj::MidiMessage::swapByteOrder(0x90417F));
    QTRY_COMPARE_WITH_TIMEOUT(table->item(0, 0)->text(), QString("90 41 7f"), kWatchdogMs);
    EXPECT_FALSE(played());  // learn mode: the message only reports

    QSignalSpy settings(&dj::app_settings::instance(), &dj::app_settings::settings_changed);
    dj::control_value value;
    value.kind = dj::CV_auto;
    dj::view::learn_action(dj::UI_play, 2, value);
    EXPECT_FALSE(dj::app_settings::published()->learn_mode);
    ASSERT_FALSE(settings.isEmpty());
    EXPECT_EQ(settings.first().first().value<SettingsCategory_enum>(), Settings_Midi);

    midi->pushInput(20, 0, dj::MidiMessage::swapByteOrder(0x90417F));
    QTRY_VERIFY_WITH_TIMEOUT(played(), kWatchdogMs);
  }
  MidiController::deleteInstance();
  dj::configuredControllers().clear();
  dj::midiMappingStore::removeDevice(device);
}

}  // namespace
