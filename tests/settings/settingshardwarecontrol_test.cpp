#include "settings/settingshardwarecontrol.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <atomic>

#include "app/appsettings.h"
#include "app/settingsmanager.h"
#include "controllers/configuredcontrollers.h"
#include "controllers/mappingfile.h"
#include "controllers/mappingstore.h"
#include "controllers/midicontroller.h"
#include "platform/controllers/fakemidibackend.h"
#include "tests/controllers/fakecontrollerbackends.h"
#include "tests/support/testenv.h"

namespace {

using dj::console_id;
using dj::settings_hardware_control;
using dj::midi::MidiController;

constexpr int kWatchdogMs = 10000;

console_id named(const QString& name) {
  console_id id;
  id.names = {name};
  return id;
}

// A mapping file for the controller called name, with one binding.
QByteArray mappingFile(const QString& name) {
  return QStringLiteral(
             "<!DOCTYPE MidiML>\n<midi name=\"%1\">\n <picture/>\n <midi-device>\n"
             "  <control name=\"play\">\n"
             "   <input type=\"toggle\" message=\"9{channel1} 30 {value}\" min=\"0\" max=\"7f\"/>\n"
             "  </control>\n </midi-device>\n <midi-map>\n"
             "  <map name=\"play\" action=\"chann=1  action=play_pause value=&quot;auto&quot; "
             "conditions=&quot;0&quot;\"/>\n"
             " </midi-map>\n</midi>\n")
      .arg(name)
      .toUtf8();
}

class HardwarePage : public testing::Test {
 protected:
  void SetUp() override {
    midi = std::make_shared<dj::platform::FakeMidiBackend>();
    MidiController::setBackends(dj::midi::fakeControllerBackends(midi, ms));
  }
  void TearDown() override {
    MidiController::deleteInstance();
    dj::configuredControllers().clear();
    dj::settings_manager::instance()->setValue(Settings_Midi, "midi-devices", "");
  }
  // A rescan whose result reaches the page.
  void rescan(MidiController* hub, settings_hardware_control& page) {
    QSignalSpy changed(hub, &MidiController::midi_device_changed);
    hub->receiveMIDIDevChanged();
    ASSERT_TRUE(changed.wait(kWatchdogMs));
    page.update_midi_device_list();
  }

  std::atomic<qint64> ms{0};
  std::shared_ptr<dj::platform::FakeMidiBackend> midi;
};

TEST_F(HardwarePage, ChoosesTheBuiltInAndStoredControllersThatArePresent) {
  // Stored as the page writes it: identity texts ended by ";", percent-encoded.
  dj::settings_manager::instance()->setValue(
      Settings_Midi, "midi-devices",
      QString::fromLatin1(QByteArray(named("Keys").toString().toUtf8() + ";" +
                                     named("Absent").toString().toUtf8() + ";")
                              .toPercentEncoding()));
  ASSERT_TRUE(dj::test::writeFile(dj::MappingFolders::standard().user + "/Keys.xml",
                                  mappingFile("Keys")));
  // A controller of the maker, whichever device id it answers with.
  midi->addPort("Deck", 20, 0);
  midi->setReplies(20, 0, {{0, QByteArray::fromHex("F07E7F06027D000002000B0001000000F7")}});
  midi->addPort("Keys", 24, 0);

  settings_hardware_control page(settings_hardware_control::Debugging);
  EXPECT_EQ(page.chosenControllers().size(), 7);
  MidiController* hub = MidiController::instance();
  QSignalSpy settingsChanged(&dj::app_settings::instance(), &dj::app_settings::settings_changed);
  QObject::connect(hub, &MidiController::midi_device_changed, &page,
                   &settings_hardware_control::update_midi_device_list);
  QSignalSpy changed(hub, &MidiController::midi_device_changed);
  hub->init();
  ASSERT_TRUE(changed.wait(kWatchdogMs));

  ASSERT_EQ(dj::configuredControllers().size(), 2);
  EXPECT_EQ(dj::configuredControllers()[0], settings_hardware_control::builtInControllers()[0]);
  EXPECT_EQ(dj::configuredControllers()[1], named("Keys"));
  EXPECT_EQ(settingsChanged.count(), 1);
  EXPECT_EQ(dj::midiMappingStore::bindingsFor(named("Keys")).size(), 1);
  // Both inputs run: the announcement reached the hub.
  QTRY_COMPARE_WITH_TIMEOUT(hub->runningInputs().size(), 2, kWatchdogMs);

  // Nothing changed: nothing announced.
  page.update_midi_device_list();
  EXPECT_EQ(settingsChanged.count(), 1);

  // Unplugged: its mapping's bindings go with it.
  midi->removePort(24, 0);
  // Closed first: the maker's "off" message is a SysEx too, which the fake
  // port would answer in place of the inquiry.
  hub->closeAll();
  midi->setReplies(20, 0, {{0, QByteArray::fromHex("F07E7F06027D000002000B0001000000F7")}});
  rescan(hub, page);
  EXPECT_EQ(dj::configuredControllers().size(), 1);
  EXPECT_FALSE(dj::midiMappingStore::contains(named("Keys")));
  EXPECT_GE(settingsChanged.count(), 2);
  QTRY_COMPARE_WITH_TIMEOUT(hub->runningInputs().size(), 1, kWatchdogMs);
}

TEST_F(HardwarePage, TheOrdinaryPageChangesNothing) {
  midi->addPort("Keys", 24, 0);
  dj::settings_manager::instance()->setValue(
      Settings_Midi, "midi-devices",
      QString::fromLatin1(QByteArray(named("Keys").toString().toUtf8() + ";").toPercentEncoding()));
  settings_hardware_control page(settings_hardware_control::Ordinary);
  EXPECT_TRUE(page.chosenControllers().isEmpty());
  page.update_midi_device_list();
  EXPECT_TRUE(dj::configuredControllers().isEmpty());
}

}  // namespace
