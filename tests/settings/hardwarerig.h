#pragma once

// The hardware settings page over the real controller hub on fake MIDI and
// HID layers, in temporary mapping folders; stored controllers go through
// the real settings store. Each rig starts from no editors and no
// configured controllers and leaves none behind.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>

#include "app/appsettings.h"
#include "app/settingsmanager.h"
#include "controllers/configuredcontrollers.h"
#include "controllers/mappingfile.h"
#include "controllers/mappingstore.h"
#include "controllers/midicontroller.h"
#include "platform/controllers/fakehidbackend.h"
#include "platform/controllers/fakemidibackend.h"
#include "settings/settingshardwarecontrol.h"
#include "tests/controllers/fakecontrollerbackends.h"
#include "tests/support/testenv.h"

namespace dj::test {

class HardwareRig {
 public:
  static constexpr int kWatchdogMs = 10000;

  // Mapping and shortcut folders under root (a temporary folder when empty). A fresh
  // rig forgets the stored controllers; freshStore false keeps them, as a
  // restart does.
  explicit HardwareRig(const QString& root = QString(), bool freshStore = true)
      : midi(std::make_shared<platform::FakeMidiBackend>()),
        hid(std::make_shared<platform::FakeHidBackend>()) {
    register_core_metatypes();
    const QString base = root.isEmpty() ? m_dir.path() : root;
    folders = {base + QStringLiteral("/user"), base + QStringLiteral("/factory")};
    keyboard = {base + QStringLiteral("/data"), base + QStringLiteral("/application")};
    QDir().mkpath(folders.user);
    QDir().mkpath(folders.factory);
    if (freshStore) {
      settings_manager::instance()->setValue(Settings_Midi, QStringLiteral("midi-devices"),
                                             QString());
      settings_manager::instance()->setValue(Settings_Midi, QStringLiteral("midi-device-map-pairs"),
                                             QString());
    }
    midi::ControllerBackends backends = midi::fakeControllerBackends(midi, m_ms);
    backends.hid = hid;
    midi::MidiController::setBackends(backends);
  }

  ~HardwareRig() {
    page.reset();
    midi::MidiController::deleteInstance();
    configuredControllers().clear();
    for (const midiMappingStore::Entry& entry : midiMappingStore::entries())
      midiMappingStore::removeDevice(entry.device);
  }

  // "midi-devices" as the page writes it.
  void store(const QList<console_id>& chosen) {
    QString text;
    for (const console_id& id : chosen) text += id.toString() + QLatin1Char(';');
    storeText(text);
  }
  void storeText(const QString& text) {
    settings_manager::instance()->setValue(Settings_Midi, QStringLiteral("midi-devices"),
                                           QString::fromLatin1(QUrl::toPercentEncoding(text)));
  }

  // A user mapping for the controller called name: note 30 on channel 1
  // plays deck 1.
  void writeMapping(const QString& name) {
    writeFile(folders.user + QLatin1Char('/') + name + QStringLiteral(".xml"),
              QStringLiteral(
                  "<!DOCTYPE MidiML>\n<midi name=\"%1\">\n <picture/>\n <midi-device>\n"
                  "  <control name=\"play\">\n"
                  "   <input type=\"toggle\" message=\"9{channel1} 30 {value}\" min=\"0\" "
                  "max=\"7f\"/>\n"
                  "  </control>\n </midi-device>\n <midi-map>\n"
                  "  <map name=\"play\" action=\"chann=1  action=play_pause value=&quot;auto&quot; "
                  "conditions=&quot;0&quot;\"/>\n"
                  " </midi-map>\n</midi>\n")
                  .arg(name)
                  .toUtf8());
  }

  // The shipped generic layout as the factory folder's only file.
  void copyGenericToFactory() {
    QFile::copy(qEnvironmentVariable("ORVATO_SOURCE_DIR") +
                    QStringLiteral("/share/orvato/midi/Generic two-deck controller.xml"),
                folders.factory + QStringLiteral("/Generic two-deck controller.xml"));
  }

  // The page, connected as the main controller connects it, then the hub's
  // first scan.
  void start(const std::function<void(midi::MidiController*)>& beforeInit = {}) {
    hub = midi::MidiController::instance();
    m_announced =
        std::make_unique<QSignalSpy>(&app_settings::instance(), &app_settings::settings_changed);
    page = std::make_unique<settings_hardware_control>(nullptr, folders, keyboard);
    QObject::connect(hub, &midi::MidiController::midi_device_changed, page.get(),
                     &settings_hardware_control::update_midi_device_list);
    if (beforeInit) beforeInit(hub);
    hub->init();
    // With nothing plugged in there is no scan to wait for.
    if (!QTest::qWaitFor([&] { return !hub->scanRunning(); }, kWatchdogMs))
      ADD_FAILURE() << "the hub's first scan did not end";
  }

  // The system's list changed: a rescan whose result reaches the page.
  // A scan still running when it is asked for runs again afterwards; the
  // rescan is over when the last one has reached the page.
  bool rescan() {
    QSignalSpy changed(hub, &midi::MidiController::midi_device_changed);
    hub->receiveMIDIDevChanged();
    return QTest::qWaitFor([&] { return !changed.isEmpty() && !hub->scanRunning(); }, kWatchdogMs);
  }

  // Announcements of the controller category since start().
  int announced() const {
    int count = 0;
    for (const QList<QVariant>& args : *m_announced)
      if (args.at(0).value<SettingsCategory_enum>() == Settings_Midi) ++count;
    return count;
  }

  QPushButton* addButton() const { return page->findChild<QPushButton*>("_buttonAddMidi"); }

  std::shared_ptr<platform::FakeMidiBackend> midi;
  std::shared_ptr<platform::FakeHidBackend> hid;
  MappingFolders folders;
  // The shortcut files' data and application folders.
  KeyboardFolders keyboard;
  midi::MidiController* hub = nullptr;
  std::unique_ptr<settings_hardware_control> page;

 private:
  QTemporaryDir m_dir;
  std::atomic<qint64> m_ms{0};
  std::unique_ptr<QSignalSpy> m_announced;
};

}  // namespace dj::test
