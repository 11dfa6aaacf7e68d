#include "audio/engine/audiorouting.h"

#include <gtest/gtest.h>

#include <QFile>

#include "app/appsettings.h"
#include "app/settingsmanager.h"
#include "audio/engine/ydjmanager.h"
#include "platform/sound/soundlinked.h"
#include "tests/support/fakedevicelayer.h"

using dj::settings_manager;
using dj::UIDJError;
using dj::audio::AudioElement;
using dj::audio::AudioRouting;
using dj::audio::DeviceLayer;
using dj::test::FakeDeviceLayer;

namespace {

QString stored(const QString& key) { return settings_manager::instance()->value(0, key); }
void store(const QString& key, const QString& value) {
  settings_manager::instance()->setValue(0, key, value);
}
void storeElement(int k, const QMap<QString, QString>& attrs) {
  settings_manager::instance()->setValues(0, "audioelement" + QString::number(k), attrs);
}
QMap<QString, QString> element(const QString& name, const QString& id, int type, int channel,
                               bool mono = false, bool input = false) {
  QMap<QString, QString> a{{"type", QString::number(type)},
                           {"device-name", name},
                           {"device-id", id},
                           {"device-type", "0"},
                           {"mono", mono ? "1" : "0"},
                           {"mono-type", "0"},
                           {"channel", QString::number(channel)}};
  if (input) a.insert("input", "yes");
  return a;
}

// What a routing list says, compactly: "type@channel[m][i]" per record.
QStringList describe(const QVector<AudioElement>& list) {
  QStringList out;
  for (const AudioElement& e : list) {
    out << QStringLiteral("%1@%2%3%4 %5")
               .arg(e.type)
               .arg(e.channel)
               .arg(e.mono ? "m" : "")
               .arg(e.device->input ? "i" : "")
               .arg(e.device->name);
  }
  return out;
}

class RoutingTest : public ::testing::Test {
 protected:
  // Each case starts from its own devices: no capability learnt before, no
  // routing stored by an earlier case.
  void SetUp() override {
    dj::audio::YDJManager::deleteInstance();
    store("audio-elements-num", "");
  }
  void TearDown() override { AudioRouting::clear(); }
  FakeDeviceLayer layer;
};

TEST(RoutingNullDevice, NoOutputDeviceGivesCodeZeroAndWritesNothing) {
  ASSERT_TRUE(dj::snd::bindLinkedModules());
  ASSERT_TRUE(dj::snd::core().init(SND_DEVICE_NULL, 48000, 0));
  store("audio-elements-num", "1");
  storeElement(1, element("Card", "", 0, 0));

  QVector<AudioElement> list{AudioElement{}};
  EXPECT_EQ(AudioRouting::readRouting(list, false), (UIDJError{0, "", 10, 0}));
  EXPECT_TRUE(list.isEmpty());
  EXPECT_TRUE(AudioRouting::outputDevices().isEmpty());
  EXPECT_EQ(AudioRouting::currentOutput(), -1);
  EXPECT_TRUE(stored("default-output").isEmpty());

  AudioRouting::writeRouting({AudioElement{}, AudioElement{}});
  EXPECT_EQ(stored("audio-elements-num"), "1");

  dj::audio::AudioDevice device;
  EXPECT_FALSE(device.open(48000, "Card", "", 0, false, false));
  EXPECT_EQ(device.index, -1);
  AudioRouting::clear();
  dj::snd::unbindModules();
}

TEST(RoutingDefaults, FollowTheChannelCounts) {
  struct Case {
    int outputs;
    int inputs;  // of the input side of the same device; -1: none
    QStringList expected;
  };
  const Case cases[] = {
      {2, -1, {"0@0 Card"}},
      {4, 2, {"0@0 Card", "1@2 Card", "2@0i Card"}},
      {3, 4, {"0@0 Card", "2@0i Card", "3@2i Card"}},  // no pair on the last channel
      {4, 3, {"0@0 Card", "1@2 Card", "2@0i Card"}},
      {2, 0, {"0@0 Card"}},
  };
  for (const Case& c : cases) {
    FakeDeviceLayer devices;
    devices.add(DeviceLayer::Output, "Card", "usb-1", 0, c.outputs);
    if (c.inputs >= 0) devices.add(DeviceLayer::Record, "Card", "usb-1", c.inputs, 0);
    dj::audio::YDJManager::deleteInstance();  // forget the capabilities learnt
    QVector<AudioElement> list;
    EXPECT_EQ(AudioRouting::readRouting(list, false), (UIDJError{9, "", 10, 0}));
    EXPECT_EQ(describe(list), c.expected) << c.outputs << " " << c.inputs;
  }
  EXPECT_EQ(stored("default-output"), "Card;usb-1");
  AudioRouting::clear();
}

TEST_F(RoutingTest, CurrentOutputFromTheStoredDevice) {
  layer.add(DeviceLayer::Output, "First", "PCI\\VEN_8086&DEV_A170&SUBSYS_1\\3&11", 0, 2);
  layer.add(DeviceLayer::Output, "Second", "VID_1234&PID_ABCD&MI_00", 0, 2);
  layer.add(DeviceLayer::Output, "Third", "hw:CARD=C,DEV=0", 0, 2);
  layer.add(DeviceLayer::Output, "Third", "hw:CARD=D,DEV=0", 0, 2);  // a twin
  layer.add(DeviceLayer::LowLatency, "server", "", 0, 2);            // no id, as every JACK server
  struct Case {
    const char* stored;
    int current;
  };
  const Case cases[] = {
      {"Third;whatever", 2},
      {"Third;hw:CARD=D,DEV=0", 3},  // of two of that name, the one with the id
      {"Gone;hw:CARD=C,DEV=0", 2},
      {"Gone;hw:CARD=C,DEV=0\\x", 2},       // compared before the backslash
      {"Gone;VID_1234&PID_ABCD&MI_02", 1},  // the same USB device, another port
      {"Third", 0},                         // without ";" nothing matches
      {"Gone;", 0},                         // an empty id names no device
      {"", 0},
  };
  for (const Case& c : cases) {
    store("default-output", c.stored);
    QVector<AudioElement> list;
    AudioRouting::readRouting(list, true);
    EXPECT_EQ(AudioRouting::currentOutput(), c.current) << c.stored;
  }
  EXPECT_EQ(stored("default-output"), "First;PCI\\VEN_8086&DEV_A170&SUBSYS_1\\3&11");
}

TEST_F(RoutingTest, StoredRecordsOnMissingDevicesOrChannelsAreRejected) {
  layer.add(DeviceLayer::Output, "Card", "usb-1", 0, 4);
  layer.add(DeviceLayer::Output, "Other", "usb-2", 0, 2);
  layer.add(DeviceLayer::Record, "Card", "usb-1", 2, 0);
  store("default-output", "Card;usb-1");
  const QMap<QString, QString> bad[] = {
      element("Gone", "usb-9", 0, 0),               // no such device
      element("Other", "usb-2", 0, 0),              // not the current output
      element("Card", "usb-1", 0, 4, true),         // past the last channel
      element("Card", "usb-1", 1, 3),               // a pair on the last channel
      element("Card", "usb-1", 0, -1, true),        // before the first
      element("Card", "usb-1", 3, 1, false, true),  // input pair on its last channel
  };
  int k = 0;
  for (const auto& attrs : bad) {
    storeElement(++k, attrs);
    store("audio-elements-num", QString::number(k));
  }
  QVector<AudioElement> list;
  EXPECT_EQ(AudioRouting::readRouting(list, false).code, 9);
  EXPECT_EQ(describe(list), (QStringList{"0@0 Card", "1@2 Card", "2@0i Card"}));

  // A good record among them is kept, and then no defaults are added.
  storeElement(++k, element("Card", "usb-1", 0, 3, true));
  store("audio-elements-num", QString::number(k));
  EXPECT_EQ(AudioRouting::readRouting(list, false).code, 9);
  EXPECT_EQ(describe(list), (QStringList{"0@3m Card"}));
}

TEST_F(RoutingTest, AHugeCountReadsAtMostTheLimit) {
  layer.add(DeviceLayer::Output, "Card", "usb-1", 0, 4);
  store("default-output", "Card;usb-1");
  for (int k = 1; k <= 101; ++k) storeElement(k, element("Card", "usb-1", 0, k % 4, true));
  for (const char* count : {"2147483647", "101"}) {
    store("audio-elements-num", count);
    QVector<AudioElement> list;
    ASSERT_EQ(AudioRouting::readRouting(list, false).code, 9);
    EXPECT_EQ(list.size(), AudioRouting::kMaxElements) << count;
  }
}

TEST_F(RoutingTest, RoutingRoundTripsThroughTheConfigFile) {
  layer.add(DeviceLayer::Output, "Card", "usb-1", 0, 4);
  layer.add(DeviceLayer::Record, "Card", "usb-1", 4, 0);
  QVector<AudioElement> list;
  ASSERT_EQ(AudioRouting::readRouting(list, false).code, 9);
  ASSERT_EQ(list.size(), 4);
  list[0].mono = true;
  list[0].mono_type = 1;
  list[0].channel = 3;
  list[1].channel = 0;
  list.removeLast();
  AudioRouting::writeRouting(list);
  settings_manager::instance()->save();  // writes config.xml and reopens from it
  QFile file(settings_manager::configPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("input=\"yes\""));

  QVector<AudioElement> back;
  ASSERT_EQ(AudioRouting::readRouting(back, false).code, 9);
  EXPECT_EQ(back, list);
  EXPECT_EQ(back[0].mono_type, 1);
  EXPECT_TRUE(back[2].device->input);

  // Only the counted records are read; writing fewer leaves the rest.
  store("audio-elements-num", "2");
  ASSERT_EQ(AudioRouting::readRouting(back, false).code, 9);
  EXPECT_EQ(back.size(), 2);
  AudioRouting::writeRouting({back[0]});
  EXPECT_EQ(stored("audio-elements-num"), "1");
  EXPECT_FALSE(settings_manager::instance()->values(0, "audioelement3").isEmpty());

  // Capital YES marks an input; no "device-type" keeps type 0.
  auto attrs = element("Card", "usb-1", 2, 2, false, true);
  attrs["input"] = "YES";
  attrs.remove("device-type");
  storeElement(1, attrs);
  ASSERT_EQ(AudioRouting::readRouting(back, false).code, 9);
  EXPECT_EQ(describe(back), (QStringList{"2@2i Card"}));

  // defaultsOnly ignores what is stored; an empty count gives defaults too.
  ASSERT_EQ(AudioRouting::readRouting(back, true).code, 9);
  EXPECT_EQ(back.size(), 4);
  store("audio-elements-num", "");
  ASSERT_EQ(AudioRouting::readRouting(back, false).code, 9);
  EXPECT_EQ(back.size(), 4);
}

TEST_F(RoutingTest, JackOutputPublishesTheServersRate) {
  layer.add(DeviceLayer::LowLatency, "default", "", 2, 4).rate = 48000;
  layer.add(DeviceLayer::LowLatency, "capture only", "", 2, 0);
  const auto& server = layer.at(DeviceLayer::LowLatency, 0);
  store("default-output", "default;");
  QVector<AudioElement> list;
  ASSERT_EQ(AudioRouting::readRouting(list, false).code, 9);
  EXPECT_EQ(AudioRouting::outputDevices().size(), 1);
  EXPECT_EQ(AudioRouting::inputDevices().size(), 2);
  EXPECT_NE(AudioRouting::inputDevices()[0], AudioRouting::outputDevices()[0]);
  EXPECT_EQ(stored("outputs-samplerate"), "48000");
  EXPECT_EQ(dj::app_settings::published()->output_samplerate, 48000);
  EXPECT_FALSE(server.open);
  // The input side of the server has the same name: deck A.
  EXPECT_EQ(describe(list), (QStringList{"0@0 default", "1@2 default", "2@0i default"}));

  dj::audio::output_options options;
  dj::app_settings::update([](dj::published_settings& s) { s.output_samplerate = 44100; });
  AudioRouting::readOutputOptions(&options);
  EXPECT_EQ(options.samplerate, 48000);
  EXPECT_EQ(dj::app_settings::published()->output_samplerate, 48000);
}

// Every connection to a JACK server is a client of its own that registers
// its ports: a reading connects once for all its questions about the
// server's rate, and leaves a server someone else opened as it was.
TEST_F(RoutingTest, AReadingConnectsToAServerOnceForItsRate) {
  layer.add(DeviceLayer::LowLatency, "default", "", 2, 4).rate = 48000;
  const auto& server = layer.at(DeviceLayer::LowLatency, 0);
  store("default-output", "default;");
  store("outputs-samplerate", "");
  QVector<AudioElement> list;
  // The first reading learns the server's channels, then its rate.
  ASSERT_EQ(AudioRouting::readRouting(list, false).code, 9);
  EXPECT_EQ(server.inits, 2);
  EXPECT_EQ(stored("outputs-samplerate"), "48000");
  // Channels and rate known: one connection.
  ASSERT_EQ(AudioRouting::readRouting(list, false).code, 9);
  EXPECT_EQ(server.inits, 3);
  EXPECT_EQ(server.frees, 3);
  EXPECT_FALSE(server.open);
  EXPECT_EQ(dj::app_settings::published()->output_samplerate, 48000);

  // Open elsewhere (the engine plays through it): answered on that
  // connection, which stays open.
  dj::app_settings::update([](dj::published_settings& s) { s.output_samplerate = 44100; });
  ASSERT_TRUE(layer.init(DeviceLayer::LowLatency, 0, 0, false));
  ASSERT_EQ(AudioRouting::readRouting(list, false).code, 9);
  EXPECT_EQ(server.inits, 4);
  EXPECT_EQ(server.frees, 3);
  EXPECT_TRUE(server.open);
  EXPECT_EQ(dj::app_settings::published()->output_samplerate, 48000);
  EXPECT_EQ(describe(list), (QStringList{"0@0 default", "1@2 default", "2@0i default"}));
}

TEST(RoutingUsbId, FromVendorAndProductParts) {
  const std::pair<const char*, const char*> cases[] = {
      {"USB\\vid_1234&x&pid_abcd&MI_00", "1234:ABCD"},
      {"PCI\\VEN_8086&DEV_A170&SUBSYS_1", "8086:A170"},
      {"hw:CARD=A,DEV=0", ""},
      {"", ""},
  };
  for (auto [id, usb] : cases) EXPECT_EQ(AudioRouting::usbId(id), usb) << id;
}

}  // namespace
