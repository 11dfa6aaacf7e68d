// The audio page over a fake device list: applying, mono split and merge,
// the rates and latency shown, the routing rows and their binding to their
// own records, the maker's preselection and the form.
#include "settings/settingsaudio.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMutexLocker>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "app/appsettings.h"
#include "app/settingsmanager.h"
#include "audio/engine/audiorouting.h"
#include "audio/engine/ydjmanager.h"
#include "controllers/midicontroller.h"
#include "platform/controllers/fakemidibackend.h"
#include "tests/controllers/fakecontrollerbackends.h"
#include "tests/support/fakedevicelayer.h"
#include "tests/support/formtree.h"
#include "tests/support/qtprinters.h"
#include "tests/support/screenshot.h"

namespace {

using dj::audio::AudioDevice;
using dj::audio::AudioElement;
using dj::audio::AudioElementList;
using dj::audio::AudioElementWidget;
using dj::audio::AudioRouting;
using dj::audio::DeviceLayer;
using dj::audio::settings_audio;
using dj::midi::MidiController;
using dj::test::FakeDeviceLayer;

constexpr int kWatchdogMs = 10000;

QString stored(const QString& key) { return dj::settings_manager::instance()->value(0, key); }
void store(const QString& key, const QString& value) {
  dj::settings_manager::instance()->setValue(0, key, value);
}

// "type@channel[m<mono type>][i] name" per record.
QStringList describe(const QVector<AudioElement>& list) {
  QStringList out;
  for (const AudioElement& e : list) {
    out << QStringLiteral("%1@%2%3%4 %5")
               .arg(e.type)
               .arg(e.channel)
               .arg(e.mono ? "m" + QString::number(e.mono_type) : "")
               .arg(e.device->input ? "i" : "")
               .arg(e.device->name + (e.device->id.isEmpty() ? "" : "/" + e.device->id));
  }
  return out;
}

QStringList texts(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

QComboBox* box(QWidget* row, const char* name) { return row->findChild<QComboBox*>(name); }

// Picks the entry with this text, as the user would.
void pick(QComboBox* combo, const QString& text) {
  const int at = combo->findText(text);
  ASSERT_GE(at, 0) << text.toStdString() << " in " << texts(combo).join(",").toStdString();
  combo->setCurrentIndex(at);
}

// A device list that can be held: asking it waits until it is released,
// as a JACK server or a card that takes seconds to answer does.
class HeldDeviceLayer : public FakeDeviceLayer {
 public:
  bool describe(Kind kind, int index, Entry* entry) override {
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [this] { return !m_held; });
    return FakeDeviceLayer::describe(kind, index, entry);
  }
  void hold() {
    std::lock_guard lock(m_mutex);
    m_held = true;
  }
  void release() {
    {
      std::lock_guard lock(m_mutex);
      m_held = false;
    }
    m_released.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_held = false;
};

class AudioPage : public testing::Test {
 public:  // the cases' edits reach the page through the fixture
  void SetUp() override {
    midi = std::make_shared<dj::platform::FakeMidiBackend>();
    auto backends = dj::midi::fakeControllerBackends(midi, ms);
    hid = std::static_pointer_cast<dj::platform::FakeHidBackend>(backends.hid);
    MidiController::setBackends(backends);
    for (const char* key : {"default-output", "audio-elements-num", "outputs-samplerate"})
      store(key, "");
  }
  void TearDown() override {
    layer.release();  // a page's end waits for its listing
    page.reset();
    MidiController::deleteInstance();
    AudioRouting::clear();
    dj::audio::YDJManager::deleteInstance();
  }
  // A card of four outputs with four inputs of the same name.
  void addCard(int outputs = 4, int inputs = 4) {
    layer.add(DeviceLayer::Output, "Card", "usb-1", 0, outputs);
    layer.add(DeviceLayer::Record, "Card", "usb-1", inputs, 0);
  }
  settings_audio& open() {
    page = std::make_unique<settings_audio>();
    page->load_settings();
    // The engine opened the device in force at its start, and opens the
    // current device again on each change the page announces.
    engineOpensCurrent();
    QObject::connect(page.get(), &settings_audio::settings_audio_changed, page.get(), [this] {
      if (engineOpens) engineOpensCurrent();
    });
    return *page;
  }
  // Records the current output device as the one the engine's outputs play
  // on, as the engine does after an open.
  static void engineOpensCurrent() {
    QMutexLocker lock(&AudioRouting::mutex());
    const int current = AudioRouting::currentOutput();
    const AudioRouting::DeviceList outputs = AudioRouting::outputDevices();
    AudioRouting::setOpenOutput(current >= 0 && current < outputs.size() ? outputs[current].data()
                                                                         : nullptr);
  }
  QWidget* row(int i) { return page->routingRows().at(i); }
  QCheckBox* mono(bool inputs) {
    return page->findChild<QCheckBox*>(inputs ? "_monoInputsCheckBox" : "_monoOutputsCheckBox");
  }
  QStringList edited() { return describe(page->editedElements()); }

  HeldDeviceLayer layer;
  bool engineOpens = true;  // false: the engine's opens fail
  std::atomic<qint64> ms{0};
  std::shared_ptr<dj::platform::FakeMidiBackend> midi;
  std::shared_ptr<dj::platform::FakeHidBackend> hid;
  std::unique_ptr<settings_audio> page;
};

TEST_F(AudioPage, ApplyWritesAndAnnouncesOnlyAChange) {
  struct Case {
    const char* name;
    std::function<void(AudioPage&)> edit;
    bool changed;
    QStringList records;  // after the apply
  };
  const Case cases[] = {
      {"nothing",
       [](AudioPage&) {},
       false,
       {"0@0 Card/usb-1", "1@2 Card/usb-1", "2@0i Card/usb-1", "3@2i Card/usb-1"}},
      {"role",
       [](AudioPage& t) { pick(box(t.row(1), "comboType"), "Deck A"); },
       true,
       {"0@0 Card/usb-1", "2@2 Card/usb-1", "2@0i Card/usb-1", "3@2i Card/usb-1"}},
      {"channel",
       [](AudioPage& t) { pick(box(t.row(1), "comboChannel"), "Outputs 1&2"); },
       true,
       {"0@0 Card/usb-1", "1@0 Card/usb-1", "2@0i Card/usb-1", "3@2i Card/usb-1"}},
      // The same name and type on another port of the system.
      {"same name, other id",
       [](AudioPage& t) {
         auto* devices = t.page->findChild<QComboBox*>("_audioDeviceComboBox");
         ASSERT_EQ(texts(devices), (QStringList{"Card", "Card"}));
         QSignalSpy listed(t.page.get(), &settings_audio::devices_listed);
         devices->setCurrentIndex(1);
         ASSERT_TRUE(listed.wait(kWatchdogMs));
       },
       true,
       // The input side is found by name, as the routing's defaults do.
       {"0@0 Card/usb-2", "1@2 Card/usb-2", "2@0i Card/usb-1", "3@2i Card/usb-1"}},
  };
  addCard();
  layer.add(DeviceLayer::Output, "Card", "usb-2", 0, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store("default-output", "Card;usb-1");
    store("audio-elements-num", "");
    open();
    QSignalSpy changed(page.get(), &settings_audio::settings_audio_changed);
    const auto snapshot = dj::app_settings::published();
    c.edit(*this);
    EXPECT_TRUE(page->apply_settings());
    EXPECT_EQ(changed.count(), c.changed ? 1 : 0);
    EXPECT_EQ(dj::app_settings::published() != snapshot, c.changed);
    EXPECT_EQ(stored("audio-elements-num"), c.changed ? QString::number(c.records.size()) : "");
    EXPECT_EQ(stored("outputs-samplerate"), c.changed ? "44100" : "");
    EXPECT_EQ(edited(), c.records);
    EXPECT_EQ(describe(page->appliedElements()), c.records);
    // A second apply finds nothing new.
    EXPECT_TRUE(page->apply_settings());
    EXPECT_EQ(changed.count(), c.changed ? 1 : 0);
    if (c.changed) {
      QVector<AudioElement> back;
      AudioRouting::readRouting(back, false);
      EXPECT_EQ(describe(back), c.records);
    }
  }
}

// The engine's notice of a real-time drop sends the DJ to this page's Ok,
// which then reopens the outputs though nothing on the page changed: the
// reopen is what places their threads anew. Once they are reopened, an Ok
// with nothing new does nothing again.
TEST_F(AudioPage, OkAfterADropOfRealTimePriorityReopensTheOutputs) {
  addCard();
  store("default-output", "Card;usb-1");
  open();
  QSignalSpy changed(page.get(), &settings_audio::settings_audio_changed);
  EXPECT_TRUE(page->apply_settings());
  EXPECT_EQ(changed.count(), 0);
  AudioRouting::setRealtimeDropSaid(true);  // as the engine's notice of the drop does
  EXPECT_TRUE(page->apply_settings());
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(AudioRouting::realtimeDropSaid()) << "the reopen did not clear the mark";
  EXPECT_TRUE(page->apply_settings());
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(AudioPage, MonoSplitsAndMergesRecords) {
  struct Case {
    const char* name;
    int outputs;
    int inputs;
    std::function<void(AudioPage&)> edit;
    QStringList records;
  };
  const Case cases[] = {
      {"outputs on",
       4,
       0,
       [](AudioPage& t) { t.mono(false)->setChecked(true); },
       {"0@0m0 Card/usb-1", "0@1m1 Card/usb-1", "1@2m0 Card/usb-1", "1@3m1 Card/usb-1"}},
      {"outputs on and off",
       4,
       0,
       [](AudioPage& t) {
         t.mono(false)->setChecked(true);
         t.mono(false)->setChecked(false);
       },
       {"0@0 Card/usb-1", "1@2 Card/usb-1"}},
      {"inputs on, outputs kept",
       2,
       2,
       [](AudioPage& t) { t.mono(true)->setChecked(true); },
       {"0@0 Card/usb-1", "2@0m0i Card/usb-1", "2@1m1i Card/usb-1"}},
      // Deck A's right half moved to the last input, which has no partner:
      // its pair does not exist, so it goes; the left half is a pair again.
      {"input on its device's last channel",
       2,
       3,
       [](AudioPage& t) {
         t.mono(true)->setChecked(true);
         pick(box(t.row(2), "comboChannel"), "Input 3");
         t.mono(true)->setChecked(false);
       },
       {"0@0 Card/usb-1", "2@0i Card/usb-1"}},
      // Headphones on output 4 alone become the pair that holds it.
      {"lone headphones on output 4",
       4,
       0,
       [](AudioPage& t) {
         t.mono(false)->setChecked(true);
         t.row(2)->findChild<QPushButton*>("btnDelete")->click();
         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         t.mono(false)->setChecked(false);
         EXPECT_EQ(box(t.row(1), "comboChannel")->currentText(), "Outputs 3&4");
       },
       {"0@0 Card/usb-1", "1@2 Card/usb-1"}},
      // The right half only where the channel exists.
      {"mono on a one-channel output",
       1,
       0,
       [](AudioPage& t) { t.mono(false)->setChecked(true); },
       {"0@0m0 Card/usb-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDeviceLayer devices;
    devices.add(DeviceLayer::Output, "Card", "usb-1", 0, c.outputs);
    if (c.inputs > 0) devices.add(DeviceLayer::Record, "Card", "usb-1", c.inputs, 0);
    dj::audio::YDJManager::deleteInstance();
    store("audio-elements-num", "");
    open();
    c.edit(*this);
    EXPECT_EQ(edited(), c.records);
    ASSERT_EQ(page->routingRows().size(), c.records.size());
    for (int i = 0; i < c.records.size(); ++i)  // each row on its own record
      EXPECT_EQ(*page->routingRows()[i]->element(), page->editedElements()[i]);
    page.reset();
    AudioRouting::clear();
  }
}

TEST_F(AudioPage, RatesLatencyAndReportedRates) {
  addCard();
  layer.add(DeviceLayer::Output, "Other", "usb-3", 0, 2);
  auto& server = layer.add(DeviceLayer::LowLatency, "jack", "", 2, 4);
  server.rate = 48000;
  server.bufferFrames = 1024;
  struct Case {
    const char* device;
    QStringList devices;
    QStringList rates;
    QString latency;
  };
  const Case cases[] = {
      // 441 frames at 44100 Hz: 10.5 ms, the fraction cut off.
      {"Card;usb-1", {"Card", "Other", "jack (JACK)"}, {"44100 Hz"}, "10 ms"},
      // A server runs at its own rate only; its buffer is its latency.
      {"jack;", {"Card", "Other", "jack (JACK)"}, {"48000 Hz"}, "21 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    store("default-output", c.device);
    open();
    EXPECT_EQ(texts(page->findChild<QComboBox*>("_audioDeviceComboBox")), c.devices);
    const QComboBox* rates = page->findChild<QComboBox*>("combobox_samplerate");
    EXPECT_EQ(texts(rates), c.rates);
    EXPECT_EQ(rates->currentText(), c.rates.value(0));
    EXPECT_EQ(page->findChild<QLabel*>("_currentLatencyLabel")->text(), c.latency);
  }

  // A reported rate the list lacks applies the edits at the edited rate; one
  // the list has and that is in force changes nothing.
  store("default-output", "Card;usb-1");
  open();
  QSignalSpy changed(page.get(), &settings_audio::settings_audio_changed);
  pick(box(row(1), "comboChannel"), "Outputs 1&2");
  emit dj::audio::SamplerateChanger::instance().samplerateChanged(44100);
  EXPECT_EQ(changed.count(), 0);
  emit dj::audio::SamplerateChanger::instance().samplerateChanged(22050);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(stored("outputs-samplerate"), "44100");
  EXPECT_EQ(stored("audio-elements-num"), "4");

  // Another device rebuilds from that device's defaults, not the stored
  // records.
  QSignalSpy listed(page.get(), &settings_audio::devices_listed);
  pick(page->findChild<QComboBox*>("_audioDeviceComboBox"), "Other");
  ASSERT_TRUE(listed.wait(kWatchdogMs));
  EXPECT_EQ(edited(), (QStringList{"0@0 Other/usb-3"}));
  EXPECT_EQ(stored("audio-elements-num"), "");
  EXPECT_EQ(stored("default-output"), "Other;usb-3");
  EXPECT_TRUE(page->apply_settings());
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(AudioPage, RowBoxesFollowTheRecordAndTheDeviceLists) {
  layer.add(DeviceLayer::Output, "First", "usb-1", 0, 2);
  layer.add(DeviceLayer::Output, "Card", "usb-2", 0, 4);
  layer.add(DeviceLayer::Output, "Three", "usb-3", 0, 3);
  layer.add(DeviceLayer::Output, "Silent", "usb-4", 0, 0);
  layer.add(DeviceLayer::LowLatency, "Card", "", 0, 2);
  layer.add(DeviceLayer::Record, "Line", "usb-5", 4, 0);
  layer.add(DeviceLayer::Record, "Mic", "usb-6", 1, 0);
  QVector<AudioElement> read;
  AudioRouting::readRouting(read, true);  // lists the devices

  const QStringList outputRoles{"Master", "Headphones", "Deck A", "Deck B"};
  const QStringList inputRoles{"Deck A", "Deck B"};
  struct Case {
    const char* name;
    QString device;
    int deviceType;
    bool input;
    bool mono;
    int monoType;
    int type;
    int channel;
    QStringList roles;
    QString role;  // shown
    QStringList channels;
    QString after;  // the record afterwards, as describe() gives it
    QString shownDevice;
    int monoIndex;
  };
  const Case cases[] = {
      {"output pairs",
       "Card",
       0,
       false,
       false,
       0,
       1,
       2,
       outputRoles,
       "Headphones",
       {"Outputs 1&2", "Outputs 3&4"},
       "1@2 Card/usb-2",
       "Card",
       0},
      {"output singles",
       "First",
       0,
       false,
       true,
       1,
       0,
       1,
       outputRoles,
       "Master",
       {"Output 1", "Output 2"},
       "0@1m1 First/usb-1",
       "First",
       1},
      {"no pair on the last of three",
       "Three",
       0,
       false,
       false,
       0,
       0,
       2,
       outputRoles,
       "Master",
       {"Outputs 1&2"},
       "0@0 Three/usb-3",
       "Three",
       0},
      {"three singles",
       "Three",
       0,
       false,
       true,
       2,
       0,
       2,
       outputRoles,
       "Master",
       {"Output 1", "Output 2", "Output 3"},
       "0@2m2 Three/usb-3",
       "Three",
       2},
      {"no channels",
       "Silent",
       0,
       false,
       false,
       0,
       0,
       0,
       outputRoles,
       "Master",
       {},
       "0@0 Silent/usb-4",
       "Silent",
       0},
      {"input pairs, stored master",
       "Line",
       0,
       true,
       false,
       0,
       0,
       2,
       inputRoles,
       "Deck A",
       {"Inputs 1&2", "Inputs 3&4"},
       "0@2i Line/usb-5",
       "Line",
       0},
      {"one input as a pair",
       "Mic",
       0,
       true,
       false,
       0,
       3,
       0,
       inputRoles,
       "Deck B",
       {},
       "3@0i Mic/usb-6",
       "Mic",
       0},
      {"one input alone",
       "Mic",
       0,
       true,
       true,
       0,
       2,
       0,
       inputRoles,
       "Deck A",
       {"Input 1"},
       "2@0m0i Mic/usb-6",
       "Mic",
       0},
      {"gone device",
       "Gone",
       0,
       false,
       false,
       0,
       0,
       2,
       outputRoles,
       "Master",
       {"Outputs 1&2"},
       "0@0 First/usb-1",
       "First",
       0},
      {"name without case",
       "CARD",
       0,
       false,
       false,
       0,
       0,
       2,
       outputRoles,
       "Master",
       {"Outputs 1&2", "Outputs 3&4"},
       "0@2 Card/usb-2",
       "Card",
       0},
      {"type with it",
       "Card",
       1,
       false,
       false,
       0,
       0,
       0,
       outputRoles,
       "Master",
       {"Outputs 1&2"},
       "0@0 Card",
       "Card (JACK)",
       0},
      {"mono type 7",
       "First",
       0,
       false,
       true,
       7,
       0,
       0,
       outputRoles,
       "Master",
       {"Output 1", "Output 2"},
       "0@0m7 First/usb-1",
       "First",
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioElementList list;
    auto record = QSharedPointer<AudioElement>::create();
    record->device->name = c.device;
    record->device->type = c.deviceType;
    record->device->input = c.input;
    record->type = c.type;
    record->mono = c.mono;
    record->mono_type = c.monoType;
    record->channel = c.channel;
    list.append(QSharedPointer<AudioElement>::create());  // a neighbour
    list.append(record);
    AudioElementWidget row(list, record, nullptr);
    EXPECT_EQ(texts(box(&row, "comboType")), c.roles);
    EXPECT_EQ(box(&row, "comboType")->currentText(), c.role);
    EXPECT_EQ(texts(box(&row, "comboChannel")), c.channels);
    EXPECT_EQ(box(&row, "comboSoundcard")->currentText(), c.shownDevice);
    EXPECT_EQ(box(&row, "comboMonoType")->currentIndex(), c.monoIndex);
    EXPECT_EQ(box(&row, "comboMonoType")->isHidden(), !c.mono);
    EXPECT_TRUE(box(&row, "comboSoundcard")->isHidden());
    EXPECT_EQ(describe({*record}).value(0), c.after);
    // The record is bound to the list's own device object.
    const auto listed = c.input ? AudioRouting::inputDevices() : AudioRouting::outputDevices();
    EXPECT_TRUE(listed.contains(record->device));
    EXPECT_EQ(*list[0], AudioElement{}) << "the neighbour was written";
  }

  // A row whose record left the list shows empty boxes and stores nothing.
  AudioElementList list;
  auto record = QSharedPointer<AudioElement>::create();
  record->device = AudioRouting::outputDevices()[1];
  list.append(record);
  AudioElementWidget row(list, record, nullptr);
  list.clear();
  box(&row, "comboChannel")->setCurrentIndex(1);
  EXPECT_EQ(record->channel, 0);
  EXPECT_EQ(box(&row, "comboType")->count(), 0);
  EXPECT_EQ(box(&row, "comboChannel")->count(), 0);
  EXPECT_EQ(box(&row, "comboMonoType")->count(), 3);
}

TEST_F(AudioPage, RowsStayBoundToTheirOwnRecords) {
  // Room for a hundred rows: '+' adds only where no row is yet.
  addCard(200, 6);
  open();
  auto* addOutput = page->findChild<QPushButton*>("_addOutputsPushButton");
  auto* addInput = page->findChild<QPushButton*>("_addInputsPushButton");
  emit addOutput->pressed();
  ASSERT_EQ(page->routingRows().size(), 5);
  // Outputs: master, headphones, the new one. Remove the middle one, then
  // change the third.
  AudioElementWidget* third = page->routingRows()[4];
  page->routingRows()[1]->findChild<QPushButton*>("btnDelete")->click();
  pick(box(third, "comboChannel"), "Outputs 3&4");
  EXPECT_EQ(edited(), (QStringList{"0@0 Card/usb-1", "2@0i Card/usb-1", "3@2i Card/usb-1",
                                   "0@2 Card/usb-1"}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Cancel brings back the routing in force on new rows, which edit it.
  page->cancel_settings();
  EXPECT_EQ(edited(), (QStringList{"0@0 Card/usb-1", "1@2 Card/usb-1", "2@0i Card/usb-1",
                                   "3@2i Card/usb-1"}));
  ASSERT_EQ(page->routingRows().size(), 4);
  pick(box(row(1), "comboChannel"), "Outputs 1&2");
  pick(box(row(3), "comboType"), "Deck A");
  EXPECT_EQ(edited(), (QStringList{"0@0 Card/usb-1", "1@0 Card/usb-1", "2@0i Card/usb-1",
                                   "2@2i Card/usb-1"}));
  QSignalSpy changed(page.get(), &settings_audio::settings_audio_changed);
  EXPECT_TRUE(page->apply_settings());
  EXPECT_EQ(changed.count(), 1);

  // The 100th record disables both add buttons.
  while (page->editedElements().size() < 99) emit addOutput->pressed();
  EXPECT_TRUE(addOutput->isEnabled());
  EXPECT_TRUE(addInput->isEnabled());
  emit addInput->pressed();
  EXPECT_EQ(page->editedElements().size(), 100);
  EXPECT_FALSE(addOutput->isEnabled());
  EXPECT_FALSE(addInput->isEnabled());
  page->onAdd_audio_outputs_element();
  page->onAdd_audio_inputs_element();
  EXPECT_EQ(page->editedElements().size(), 100);
  EXPECT_EQ(page->routingRows().size(), 100);
}

TEST_F(AudioPage, StoredRoutingOfBadValuesGivesDefaults) {
  addCard();
  store("default-output", "Card;usb-1");
  const QMap<QString, QString> bad[] = {
      {{"type", "0"}, {"device-name", "Gone"}, {"device-id", "x"}, {"channel", "0"}},
      {{"type", "0"},
       {"device-name", "Card"},
       {"device-id", "usb-1"},
       {"device-type", "9"},
       {"channel", "abc"},
       {"mono", "1"},
       {"mono-type", "7"}},
      {{"type", "1"}, {"device-name", "Card"}, {"device-id", "usb-1"}, {"channel", "9"}},
  };
  for (int k = 0; k < 100; ++k)
    dj::settings_manager::instance()->setValues(0, "audioelement" + QString::number(k + 1),
                                                bad[std::min(k, 2)]);
  store("audio-elements-num", "10000");
  store("outputs-samplerate", "-1");
  open();
  EXPECT_EQ(edited(), (QStringList{"0@0m7 Card/usb-1"}));
  EXPECT_EQ(box(row(0), "comboMonoType")->currentIndex(), -1);
  store("audio-elements-num", "abc");
  open();
  EXPECT_EQ(edited(), (QStringList{"0@0 Card/usb-1", "1@2 Card/usb-1", "2@0i Card/usb-1",
                                   "3@2i Card/usb-1"}));
}

TEST_F(AudioPage, MakersDeviceIsPreselectedOnlyOverNoOrAnAbsentChoice) {
  layer.add(DeviceLayer::Output, "Card", "usb-1", 0, 2);
  layer.add(DeviceLayer::Output, "Tamvo Zeta7 USB", "usb-7d", 0, 4);
  struct Case {
    bool makerConnected;
    const char* stored;
    const char* after;
  };
  const Case cases[] = {
      {true, "", "Tamvo Zeta7 USB;usb-7d"},
      {true, "Gone;usb-9", "Tamvo Zeta7 USB;usb-7d"},
      {true, "Card;usb-1", "Card;usb-1"},
      {false, "", "Card;usb-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    MidiController::deleteInstance();
    auto backends = dj::midi::fakeControllerBackends(midi, ms);
    if (c.makerConnected) {
      dj::platform::HidDeviceInfo device;
      device.path = "/dev/hidraw7";
      device.vendorId = 0;
      device.productId = 0x7d01;
      device.product = "controller";
      std::static_pointer_cast<dj::platform::FakeHidBackend>(backends.hid)->addDevice(device);
    }
    MidiController::setBackends(backends);
    MidiController* hub = MidiController::instance();
    QSignalSpy scanned(hub, &MidiController::midi_device_changed);
    hub->receiveMIDIDevChanged();
    ASSERT_TRUE(scanned.wait(kWatchdogMs));
    EXPECT_EQ(settings_audio::isMakerHardwarePresent(settings_audio::kMakerIds), c.makerConnected);
    store("default-output", c.stored);
    page = std::make_unique<settings_audio>();
    EXPECT_EQ(stored("default-output"), c.after);
  }
}

// The page the program makes at start reads the routing on its own
// thread, and ends with what a page that reads at once holds: the same
// records, the maker's device preselected, the same rates offered.
TEST_F(AudioPage, RoutingReadInBackgroundEndsAsReadAtOnce) {
  layer.add(DeviceLayer::Output, "Card", "usb-1", 0, 2);
  layer.add(DeviceLayer::Output, "Tamvo Zeta7 USB", "usb-7d", 0, 4);
  layer.add(DeviceLayer::Record, "Tamvo Zeta7 USB", "usb-7d", 4, 0);
  MidiController::deleteInstance();
  auto backends = dj::midi::fakeControllerBackends(midi, ms);
  dj::platform::HidDeviceInfo device;
  device.path = "/dev/hidraw7";
  device.productId = 0x7d01;
  device.product = "controller";
  std::static_pointer_cast<dj::platform::FakeHidBackend>(backends.hid)->addDevice(device);
  MidiController::setBackends(backends);
  MidiController* hub = MidiController::instance();
  QSignalSpy scanned(hub, &MidiController::midi_device_changed);
  hub->receiveMIDIDevChanged();
  ASSERT_TRUE(scanned.wait(kWatchdogMs));

  QStringList held[2];
  for (const auto reading : {settings_audio::Reading::Now, settings_audio::Reading::InBackground}) {
    SCOPED_TRACE(int(reading));
    store("default-output", "");
    const int described = layer.describedByMaker();
    page = std::make_unique<settings_audio>(nullptr, reading);
    if (reading == settings_audio::Reading::InBackground) {
      EXPECT_EQ(layer.describedByMaker(), described);
      EXPECT_FALSE(page->isRoutingRead());
      EXPECT_TRUE(page->editedElements().isEmpty());
      QSignalSpy read(page.get(), &settings_audio::routingRead);
      ASSERT_TRUE(read.wait(kWatchdogMs));
    }
    EXPECT_TRUE(page->isRoutingRead());
    held[int(reading)] = edited() << stored("default-output")
                                  << texts(page->findChild<QComboBox*>("combobox_samplerate"));
  }
  EXPECT_EQ(held[0], held[1]);
  EXPECT_TRUE(held[1].contains("Tamvo Zeta7 USB;usb-7d"));
  EXPECT_FALSE(page->editedElements().isEmpty());

  // A page closed while it reads waits for its reader and gets no call.
  page = std::make_unique<settings_audio>(nullptr, settings_audio::Reading::InBackground);
  page.reset();
  QCoreApplication::processEvents();
}

// The settings window's opening does not wait for the device list: the
// page lists on a worker, its controls off meanwhile, and shows the list
// once it answers.
TEST_F(AudioPage, OpeningListsTheDevicesOnAWorkerAndShowsThemOnTheAnswer) {
  addCard();
  store("default-output", "Card;usb-1");
  open();
  auto* devices = page->findChild<QComboBox*>("_audioDeviceComboBox");
  ASSERT_EQ(texts(devices), (QStringList{"Card"}));
  QSignalSpy changed(page.get(), &settings_audio::settings_audio_changed);
  QSignalSpy listed(page.get(), &settings_audio::devices_listed);

  layer.hold();
  layer.add(DeviceLayer::Output, "Second", "usb-2", 0, 2);
  page->open_settings();
  EXPECT_TRUE(page->listing());
  EXPECT_FALSE(page->isEnabled());
  EXPECT_EQ(texts(devices), (QStringList{"Card"}));
  // An Ok meanwhile accepts: nothing could be edited.
  EXPECT_TRUE(page->apply_settings());
  page->open_settings();  // opened again before the answer: listed once more
  layer.release();
  ASSERT_TRUE(listed.wait(kWatchdogMs));
  EXPECT_FALSE(page->listing());
  EXPECT_TRUE(page->isEnabled());
  EXPECT_EQ(texts(devices), (QStringList{"Card", "Second"}));
  EXPECT_EQ(devices->currentText(), "Card");
  EXPECT_EQ(edited(), (QStringList{"0@0 Card/usb-1", "1@2 Card/usb-1", "2@0i Card/usb-1",
                                   "3@2i Card/usb-1"}));
  EXPECT_EQ(page->routingRows().size(), 4);
  // What was shown is what the page holds: an Ok without edits announces
  // nothing.
  EXPECT_TRUE(page->apply_settings());
  EXPECT_EQ(changed.count(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(listed.count(), 1);
}

// Choosing another device and the page's Apply list the devices again on
// the worker as well: the GUI thread never waits for a sound system, nor
// for the engine, which holds the device lists while it opens devices.
TEST_F(AudioPage, ADeviceChangeAndApplyListOnTheWorker) {
  addCard();
  layer.add(DeviceLayer::Output, "Other", "usb-3", 0, 2);
  store("default-output", "Card;usb-1");
  open();
  auto* devices = page->findChild<QComboBox*>("_audioDeviceComboBox");
  QSignalSpy listed(page.get(), &settings_audio::devices_listed);
  QSignalSpy changed(page.get(), &settings_audio::settings_audio_changed);
  // A page that waited would stay in the handler until this releases it.
  std::atomic<bool> released{false};
  const auto holdWhile = [&](const std::function<void()>& act) {
    released = false;
    layer.hold();
    std::promise<void> returned;
    std::thread watchdog([&, answered = returned.get_future()] {
      if (answered.wait_for(std::chrono::milliseconds(kWatchdogMs)) == std::future_status::ready)
        return;
      released = true;
      layer.release();
    });
    act();
    returned.set_value();
    EXPECT_FALSE(released.load());
    EXPECT_TRUE(page->listing());
    EXPECT_FALSE(page->isEnabled());
    layer.release();
    ASSERT_TRUE(listed.wait(kWatchdogMs));
    watchdog.join();
    EXPECT_FALSE(page->listing());
    EXPECT_TRUE(page->isEnabled());
  };

  holdWhile([&] { pick(devices, "Other"); });
  EXPECT_EQ(devices->currentText(), "Other");
  EXPECT_EQ(edited(), (QStringList{"0@0 Other/usb-3"}));
  EXPECT_EQ(stored("default-output"), "Other;usb-3");

  holdWhile([&] { page->onApply_audio_settings(); });
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(edited(), (QStringList{"0@0 Other/usb-3"}));
  EXPECT_EQ(stored("audio-elements-num"), "1");
}

// An Apply with every row removed plays on the system's default output:
// finding it asks the sound systems, on the worker as well, and the page
// applies once it answers.
TEST_F(AudioPage, ApplyOfAnEmptyRoutingFindsTheDefaultOutputOnTheWorker) {
  addCard();
  layer.add(DeviceLayer::Output, "System", "", 0, 2).isDefault = true;
  store("default-output", "Card;usb-1");
  open();
  while (!page->routingRows().isEmpty())
    page->routingRows().first()->findChild<QPushButton*>("btnDelete")->click();
  QSignalSpy changed(page.get(), &settings_audio::settings_audio_changed);
  // A page that waited would stay in apply_settings until this releases it.
  std::atomic<bool> released{false};
  std::promise<void> returned;
  layer.hold();
  std::thread watchdog([&, answered = returned.get_future()] {
    if (answered.wait_for(std::chrono::milliseconds(kWatchdogMs)) == std::future_status::ready)
      return;
    released = true;
    layer.release();
  });
  EXPECT_TRUE(page->apply_settings());
  returned.set_value();
  watchdog.join();
  EXPECT_FALSE(released.load());
  EXPECT_TRUE(page->listing());
  EXPECT_FALSE(page->isEnabled());
  EXPECT_TRUE(page->editedElements().isEmpty());
  layer.release();
  ASSERT_TRUE(changed.wait(kWatchdogMs));
  EXPECT_FALSE(page->listing());
  EXPECT_TRUE(page->isEnabled());
  EXPECT_EQ(edited(), (QStringList{"0@0 System"}));
  EXPECT_EQ(page->routingRows().size(), 1);
  EXPECT_EQ(stored("audio-elements-num"), "1");
}

// The answer comes back to the page as a posted call, and the page shows
// it only from a timer after that: shown in the pass of posted events that
// delivers it, its time would add to the settings window's first frame,
// which waits in that same pass.
TEST_F(AudioPage, AListingIsShownOutsideThePassOfPostedEventsThatBringsIt) {
  addCard();
  store("default-output", "Card;usb-1");
  open();
  QCoreApplication::sendPostedEvents();
  struct PostedCalls : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::MetaCall) ++count;
      return false;
    }
  } calls;
  page->installEventFilter(&calls);
  QSignalSpy listed(page.get(), &settings_audio::devices_listed);

  page->open_settings();
  // Posted events only, no timers, until the answer has been delivered.
  QDeadlineTimer deadline(kWatchdogMs);
  while (calls.count == 0 && !deadline.hasExpired()) {
    QCoreApplication::sendPostedEvents();
    QThread::yieldCurrentThread();
  }
  ASSERT_EQ(calls.count, 1);
  EXPECT_TRUE(page->listing());
  EXPECT_FALSE(page->isEnabled());
  EXPECT_EQ(listed.count(), 0);

  ASSERT_TRUE(listed.wait(kWatchdogMs));
  EXPECT_FALSE(page->listing());
  EXPECT_TRUE(page->isEnabled());
  EXPECT_EQ(page->routingRows().size(), 4);
}

// The rows for the routing read at start are made ahead, hidden, one per
// event; the opening then shows those same rows, each bound to its own
// record and showing what a row made at the opening shows.
TEST_F(AudioPage, APreparedPageOpensOnTheRowsItMadeAhead) {
  addCard();
  store("default-output", "Card;usb-1");
  auto rowsOf = [](const settings_audio& page) {
    QStringList out;
    for (const AudioElementWidget* row : page.routingRows()) {
      for (const QComboBox* combo : row->findChildren<QComboBox*>())
        out << combo->objectName() + (combo->isVisibleTo(row) ? "=" : "(hidden)=") +
                   combo->currentText() + " of " + texts(combo).join(",");
    }
    return out;
  };
  settings_audio plain;
  plain.load_settings();

  page = std::make_unique<settings_audio>();
  page->prepare_page();
  EXPECT_LE(page->findChildren<AudioElementWidget*>().size(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->findChildren<AudioElementWidget*>().size() == 4; },
                              kWatchdogMs));
  QCoreApplication::processEvents();
  const QList<AudioElementWidget*> made = page->findChildren<AudioElementWidget*>();
  ASSERT_EQ(made.size(), 4);
  for (AudioElementWidget* row : made) {
    EXPECT_FALSE(row->isVisibleTo(page.get()));
    EXPECT_TRUE(row->testAttribute(Qt::WA_WState_Polished));
  }
  page->prepare_page();
  QCoreApplication::processEvents();
  EXPECT_EQ(page->findChildren<AudioElementWidget*>().size(), 4);

  page->load_settings();
  EXPECT_EQ(page->findChildren<AudioElementWidget*>(), made);
  for (AudioElementWidget* row : page->routingRows()) EXPECT_TRUE(row->isVisibleTo(page.get()));
  EXPECT_EQ(edited(), (QStringList{"0@0 Card/usb-1", "1@2 Card/usb-1", "2@0i Card/usb-1",
                                   "3@2i Card/usb-1"}));
  EXPECT_EQ(rowsOf(*page), rowsOf(plain));
  // Once loaded, preparing makes nothing more.
  page->prepare_page();
  QCoreApplication::processEvents();
  EXPECT_EQ(page->findChildren<AudioElementWidget*>(), made);
}

// Nothing to choose is said, with what to try; a card found on a later
// opening takes the note away.
TEST_F(AudioPage, SaysWhenNoDeviceWasFoundAndWhatToTry) {
  open();
  auto* note = page->findChild<QLabel*>("noDeviceLabel");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisibleTo(page.get()));
  EXPECT_EQ(note->text(),
            "No sound device was found. Connect a sound card, or start a JACK server, then "
            "open this page again.");

  addCard();
  QSignalSpy listed(page.get(), &settings_audio::devices_listed);
  page->open_settings();
  ASSERT_TRUE(listed.wait(kWatchdogMs));
  EXPECT_EQ(texts(page->findChild<QComboBox*>("_audioDeviceComboBox")), QStringList{"Card"});
  EXPECT_FALSE(note->isVisibleTo(page.get()));
}

// A device found after the engine's start (a card plugged in, a JACK server
// started) opens on the Ok that confirms it, though the page shows its
// listing unedited; a device whose open failed is tried again at each Ok,
// and one the engine has open is left alone.
TEST_F(AudioPage, OkOpensTheChosenDeviceWhereTheEngineHasItClosed) {
  open();
  ASSERT_TRUE(page->editedElements().isEmpty());
  addCard();
  QSignalSpy listed(page.get(), &settings_audio::devices_listed);
  page->open_settings();
  ASSERT_TRUE(listed.wait(kWatchdogMs));
  ASSERT_EQ(texts(page->findChild<QComboBox*>("_audioDeviceComboBox")), QStringList{"Card"});
  const QStringList shown{"0@0 Card/usb-1", "1@2 Card/usb-1", "2@0i Card/usb-1", "3@2i Card/usb-1"};
  EXPECT_EQ(edited(), shown);

  QSignalSpy changed(page.get(), &settings_audio::settings_audio_changed);
  EXPECT_TRUE(page->apply_settings());
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(stored("default-output"), "Card;usb-1");
  EXPECT_EQ(stored("audio-elements-num"), "4");
  // Open now: a second Ok leaves it playing.
  EXPECT_TRUE(page->apply_settings());
  EXPECT_EQ(changed.count(), 1);

  // The engine lost the device, and cannot open it again.
  engineOpens = false;
  AudioRouting::setOpenOutput(nullptr);
  EXPECT_TRUE(page->apply_settings());
  EXPECT_EQ(changed.count(), 2);
  EXPECT_TRUE(page->apply_settings());
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(edited(), shown);
}

// A '+' that would add nothing new is off: no device listed, none with the
// channels a row needs, or none of those channels free of rows; it comes
// on once there is room.
TEST_F(AudioPage, AddButtonsAreOffWhereTheyWouldAddNothing) {
  open();
  auto* addOutput = page->findChild<QPushButton*>("_addOutputsPushButton");
  auto* addInput = page->findChild<QPushButton*>("_addInputsPushButton");
  EXPECT_FALSE(addOutput->isEnabled());
  EXPECT_FALSE(addInput->isEnabled());
  // An off '+' looks off: the page's sheet names a picture of its own.
  EXPECT_TRUE(addOutput->styleSheet().contains(
      "QPushButton:disabled {border-image:url(:/sampler/add_disabled_settings.png);}"));
  EXPECT_FALSE(QPixmap(":/sampler/add_disabled_settings.png").isNull());
  page->resize(700, 603);
  dj::test::saveScreenshot("settings-audio-add-off", *page);

  // One output pair, which the master's row holds, and a single input
  // channel: no room for a pair on either side.
  layer.add(DeviceLayer::Output, "Card", "usb-1", 0, 2);
  layer.add(DeviceLayer::Record, "Card", "usb-1", 1, 0);
  QSignalSpy listed(page.get(), &settings_audio::devices_listed);
  page->open_settings();
  ASSERT_TRUE(listed.wait(kWatchdogMs));
  ASSERT_EQ(edited(), (QStringList{"0@0 Card/usb-1", "2@0i Card/usb-1"}));
  EXPECT_FALSE(addOutput->isEnabled());
  EXPECT_FALSE(addInput->isEnabled());
  const int before = page->editedElements().size();
  emit addOutput->pressed();
  emit addInput->pressed();
  EXPECT_EQ(page->editedElements().size(), before);

  // One channel is what a mono row needs, once deck A's row leaves it.
  mono(true)->setChecked(true);
  EXPECT_FALSE(addInput->isEnabled());
  row(1)->findChild<QPushButton*>("btnDelete")->click();
  EXPECT_TRUE(addInput->isEnabled());
  const int monoBefore = page->editedElements().size();
  emit addInput->pressed();
  ASSERT_EQ(page->editedElements().size(), monoBefore + 1);
  EXPECT_TRUE(page->editedElements().last().device->input);
  EXPECT_FALSE(addInput->isEnabled());
  mono(true)->setChecked(false);
  EXPECT_FALSE(addInput->isEnabled());

  // The master's row removed, the pair is free again, and '+' fills it.
  EXPECT_FALSE(addOutput->isEnabled());
  row(0)->findChild<QPushButton*>("btnDelete")->click();
  EXPECT_TRUE(addOutput->isEnabled());
  emit addOutput->pressed();
  EXPECT_EQ(edited(), QStringList{"0@0 Card/usb-1"});
  EXPECT_FALSE(addOutput->isEnabled());
  dj::test::saveScreenshot("settings-audio-add-inputs-off", *page);
}

// '+' puts its row on the first pair (with Mono, the first channel) that
// no row holds, and follows the rows as they are edited.
TEST_F(AudioPage, AddPutsItsRowWhereNoRowIs) {
  addCard();
  open();
  auto* addOutput = page->findChild<QPushButton*>("_addOutputsPushButton");
  auto* addInput = page->findChild<QPushButton*>("_addInputsPushButton");
  ASSERT_EQ(edited(), (QStringList{"0@0 Card/usb-1", "1@2 Card/usb-1", "2@0i Card/usb-1",
                                   "3@2i Card/usb-1"}));
  EXPECT_FALSE(addOutput->isEnabled());
  EXPECT_FALSE(addInput->isEnabled());

  // The headphones moved onto the master's pair: 3&4 is free.
  pick(box(row(1), "comboChannel"), "Outputs 1&2");
  EXPECT_TRUE(addOutput->isEnabled());
  emit addOutput->pressed();
  EXPECT_EQ(edited().last(), "0@2 Card/usb-1");
  EXPECT_FALSE(addOutput->isEnabled());

  // Deck B's row removed: its pair is free for the next input row.
  row(3)->findChild<QPushButton*>("btnDelete")->click();
  EXPECT_TRUE(addInput->isEnabled());
  emit addInput->pressed();
  EXPECT_EQ(edited().last(), "2@2i Card/usb-1");
  EXPECT_FALSE(addInput->isEnabled());

  // In mono every channel is a row's: the new row's pair gave its two
  // channels their rows.
  const QStringList monoRows{"0@0m0 Card/usb-1", "0@1m1 Card/usb-1", "1@0m0 Card/usb-1",
                             "1@1m1 Card/usb-1", "0@2m0 Card/usb-1", "0@3m1 Card/usb-1"};
  mono(false)->setChecked(true);
  QVector<AudioElement> outputs = page->editedElements();
  outputs.removeIf([](const AudioElement& e) { return e.device->input; });
  EXPECT_EQ(describe(outputs), monoRows);
  EXPECT_FALSE(addOutput->isEnabled());
  // The right channel of the last pair freed, '+' takes it.
  AudioElementWidget* right = nullptr;
  for (AudioElementWidget* r : page->routingRows()) {
    if (!r->element()->device->input && r->element()->channel == 3) right = r;
  }
  ASSERT_NE(right, nullptr);
  right->findChild<QPushButton*>("btnDelete")->click();
  EXPECT_TRUE(addOutput->isEnabled());
  emit addOutput->pressed();
  EXPECT_EQ(edited().last(), "0@3m0 Card/usb-1");
  EXPECT_FALSE(addOutput->isEnabled());
}

TEST_F(AudioPage, Form) {
  open();  // no device: nothing filled in
  std::vector<dj::test::FormRow> form = dj::test::formTree(page.get());
  for (auto& r : form) r.text = r.text.trimmed();
  EXPECT_EQ(form, dj::test::readFormTree(qEnvironmentVariable("ORVATO_SOURCE_DIR") +
                                         "/tests/settings/settingsaudio.form"));
  EXPECT_EQ(page->findChild<QCheckBox*>("_monoInputsCheckBox")->text(), "Mono                  ");
  EXPECT_EQ(page->size(), QSize(700, 603));
  EXPECT_EQ(page->minimumWidth(), 700);
  EXPECT_EQ(page->windowTitle(), "Form");
  for (const char* hidden : {"applyButton", "latencyLabel", "latencyWidget"})
    EXPECT_TRUE(page->findChild<QWidget*>(hidden)->isHidden()) << hidden;
  EXPECT_FALSE(page->findChild<QWidget*>("_latencyHorizontalSlider")->isEnabled());
  EXPECT_TRUE(page->findChild<QWidget*>("groupBox")
                  ->styleSheet()
                  .contains("subcontrol-position: top center; padding"));
  EXPECT_TRUE(page->findChild<QWidget*>("_inputsGroupBox")
                  ->styleSheet()
                  .contains("subcontrol-position: top center;padding"));
  EXPECT_TRUE(page->styleSheet().startsWith("QScrollArea QScrollBar:vertical"));
}

}  // namespace
