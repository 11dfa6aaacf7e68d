/*
 * Checks how AudioDevice finds, opens, shares, queries and closes sound devices, against a fake
 * device layer instead of real hardware. Each test works on records that name a device; the calls
 * on them reach the fake, whose counters (inits, frees, setRates) and open flag show what was
 * really done to the device. Several records can stand on one device, so the tests compare a
 * record's own state, such as its index, with the fake's state for the device behind it. Order
 * matters where uses are counted: every successful open is matched by a close before the device is
 * freed.
 */
#include "audio/engine/audiodevice.h"

#include <gtest/gtest.h>

#include "tests/support/fakedevicelayer.h"

using dj::audio::AudioDevice;
using dj::audio::DeviceLayer;
using dj::test::FakeDeviceLayer;

namespace {

// GoogleTest builds a new fixture for each test, so the counters start afresh and a test may alter
// its devices freely.
class AudioDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order of these calls fixes the indexes the tests use. The first output added is found at
    // index 1, so the outputs are 1 to 4, with the disabled Card B at 2 and its enabled namesake
    // at 3. The low-latency list starts at 0.
    layer.add(DeviceLayer::Output, "Card A", "hw:CARD=A,DEV=0", 0, 2);
    layer.add(DeviceLayer::Output, "Card B", "hw:CARD=B,DEV=0", 0, 4).enabled = false;
    layer.add(DeviceLayer::Output, "Card B", "hw:CARD=B,DEV=1", 0, 6);
    // Without an id this output can only be found by name, and its rate of 0 exercises the
    // fallback rate.
    layer.add(DeviceLayer::Output, "Card C", "", 0, 2).rate = 0;
    layer.add(DeviceLayer::Record, "Card A", "hw:CARD=A,DEV=0", 2, 0);
    layer.add(DeviceLayer::LowLatency, "default", "", 4, 4).rate = 48000;
  }
  FakeDeviceLayer layer;
};

TEST_F(AudioDeviceTest, FindsOutputsByIdThenByNameAmongEnabledOnes) {
  struct Case {
    const char* name;
    const char* id;
    int index;  // -1: not found
  };
  const Case cases[] = {
      {"Card A", "hw:CARD=A,DEV=0", 1},
      {"anything", "hw:CARD=B,DEV=1", 3},  // the id decides
      {"Card A", "hw:CARD=X,DEV=0", -1},   // an unknown id is not tried by name
      {"Card B", "", 3},                   // the disabled namesake is skipped
      {"Card B", "hw:CARD=B,DEV=0", -1},   // disabled
      {"card a", "", -1},                  // names compare exactly
      {"Card C", "", 4},
  };
  for (const Case& c : cases) {
    AudioDevice device;
    EXPECT_EQ(device.open(44100, c.name, c.id, 0, false, false), c.index != -1) << c.name << c.id;
    EXPECT_EQ(device.index, c.index) << c.name << c.id;
    // Runs after the failed opens too, so closing a record that holds no device has to be
    // harmless.
    device.close();
  }
  // Opening an output took its identifier and set the buffer from its
  // shortest buffer: update period 5 + 7 + 20 ms.
  AudioDevice device;
  ASSERT_TRUE(device.open(44100, "Card C", "", 0, false, false));
  EXPECT_EQ(layer.configs[1], 5u);
  EXPECT_EQ(layer.configs[0], 32u);
  EXPECT_EQ(device.outputChannels, 2);
}

// Follows the use count of output 3: first opens it twice and second once, so three closes are
// needed before it is freed.
TEST_F(AudioDeviceTest, DeviceStaysOpenWhileAnyRecordUsesIt) {
  AudioDevice first;
  ASSERT_TRUE(first.open(48000, "Card B", "hw:CARD=B,DEV=1", 0, false, false));
  EXPECT_EQ(layer.at(DeviceLayer::Output, 3).inits, 1);
  // A shared open neither initialises the device again nor closes it.
  AudioDevice second;
  ASSERT_TRUE(second.open(48000, "Card B", "hw:CARD=B,DEV=1", 0, false, true));
  EXPECT_EQ(layer.at(DeviceLayer::Output, 3).inits, 1);
  EXPECT_EQ(second.outputChannels, 6);
  EXPECT_EQ(first.sampleRate, 48000);
  // Two outputs on one record: the second open is one more use of it.
  ASSERT_TRUE(first.open(48000, first.name, first.id, 0, false, false));
  EXPECT_EQ(layer.at(DeviceLayer::Output, 3).inits, 1);

  first.close();
  // One of the record's two uses is left, so it keeps its index.
  EXPECT_EQ(first.index, 3);
  first.close();
  // One close more than first had opens. It must not take away the use that second still holds,
  // which the frees count of 0 below confirms.
  first.close();
  EXPECT_EQ(first.index, -1);
  EXPECT_EQ(layer.at(DeviceLayer::Output, 3).frees, 0);
  EXPECT_TRUE(layer.at(DeviceLayer::Output, 3).open);
  second.close();
  EXPECT_EQ(layer.at(DeviceLayer::Output, 3).frees, 1);
  // A closed record has no volume.
  EXPECT_FALSE(first.setDeviceVolume(0.5f));
  EXPECT_EQ(first.getDeviceVolume(), -1.0f);
}

TEST_F(AudioDeviceTest, QueriesLeaveADeviceInUseOpen) {
  AudioDevice engine;
  ASSERT_TRUE(engine.open(44100, "Card A", "", 0, false, false));
  // The constructor fills in the channel counts by querying the device, yet the record itself ends
  // up holding none, hence index -1.
  AudioDevice page("Card A", "Card A", "hw:CARD=A,DEV=0", "", 0, -1, false);
  EXPECT_EQ(page.index, -1);
  EXPECT_EQ(page.outputChannels, 2);
  EXPECT_EQ(page.readDeviceInfo(), 44100);
  EXPECT_TRUE(layer.at(DeviceLayer::Output, 1).open);
  EXPECT_EQ(layer.at(DeviceLayer::Output, 1).frees, 0);

  // A device the query opened itself is freed again.
  AudioDevice other("Card B", "Card B", "", "", 0, -1, false);
  EXPECT_EQ(other.outputChannels, 6);
  EXPECT_EQ(other.latency, 441);  // 10 ms at 44100 Hz
  EXPECT_FALSE(layer.at(DeviceLayer::Output, 3).open);
}

// 44100 is the answer both when no device matches the name and when the matching device reports a
// rate of 0.
TEST_F(AudioDeviceTest, RatesOfMissingDevicesAndOfDevicesWithoutOne) {
  AudioDevice missing;
  missing.name = "gone";
  EXPECT_EQ(missing.readDeviceInfo(), 44100);
  AudioDevice zero;
  zero.name = "Card C";
  EXPECT_EQ(zero.readDeviceInfo(), 44100);
  AudioDevice input;
  input.name = "Card A";
  input.input = true;
  EXPECT_EQ(input.readDeviceInfo(), 44100);
  // The two questions are not interchangeable: for the same record 96000 passes canSetSampleRate
  // but fails probeSampleRate.
  EXPECT_TRUE(zero.canSetSampleRate(96000));
  EXPECT_FALSE(zero.probeSampleRate(96000));
}

TEST_F(AudioDeviceTest, VolumeIsClamped) {
  AudioDevice device;
  ASSERT_TRUE(device.open(44100, "Card A", "", 0, false, false));
  for (auto [set, expected] : {std::pair{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}}) {
    EXPECT_TRUE(device.setDeviceVolume(set));
    EXPECT_EQ(device.getDeviceVolume(), expected);
  }
  AudioDevice mic;
  // Card A has the same name and id as output and as input; the input flag decides which of the
  // two lists is searched.
  ASSERT_TRUE(mic.open(44100, "Card A", "hw:CARD=A,DEV=0", 0, true, false));
  EXPECT_EQ(mic.inputChannels, 2);
  EXPECT_TRUE(mic.setDeviceVolume(2.0f));
  EXPECT_EQ(mic.getDeviceVolume(), 1.0f);
}

TEST_F(AudioDeviceTest, JackServerKeepsItsOwnRate) {
  AudioDevice server("default (JACK)", "default", "", "", 1, -1, false);
  EXPECT_EQ(server.inputChannels, 4);
  EXPECT_EQ(server.outputChannels, 4);
  // The constructor had to connect once to learn the channels, and it disconnected again
  // afterwards.
  EXPECT_EQ(layer.at(DeviceLayer::LowLatency, 0).inits, 1);
  EXPECT_FALSE(layer.at(DeviceLayer::LowLatency, 0).open);
  // A second record of the same server comes from the capability cache.
  AudioDevice again("default (JACK)", "default", "", "", 1, -1, false);
  EXPECT_EQ(again.outputChannels, 4);
  EXPECT_EQ(layer.at(DeviceLayer::LowLatency, 0).inits, 1);

  EXPECT_EQ(server.readDeviceInfo(), 48000);
  EXPECT_TRUE(server.canSetSampleRate(48000));
  EXPECT_FALSE(server.canSetSampleRate(44100));
  EXPECT_TRUE(server.probeSampleRate(48000));
  EXPECT_FALSE(server.probeSampleRate(44100));

  // While the engine plays through it, probing answers without setting.
  AudioDevice engine;
  ASSERT_TRUE(engine.open(48000, "default", "", 1, false, false));
  // Taken after the engine's open, so that only rate changes made by the probes below would show
  // as a difference.
  const int setRates = layer.at(DeviceLayer::LowLatency, 0).setRates;
  EXPECT_FALSE(server.probeSampleRate(44100));
  EXPECT_TRUE(server.probeSampleRate(48000));
  EXPECT_EQ(layer.at(DeviceLayer::LowLatency, 0).setRates, setRates);
  EXPECT_TRUE(layer.at(DeviceLayer::LowLatency, 0).open);

  // A failing stop still frees the server.
  layer.at(DeviceLayer::LowLatency, 0).failStop = true;
  engine.close();
  EXPECT_EQ(engine.index, -1);
  EXPECT_FALSE(layer.at(DeviceLayer::LowLatency, 0).open);
}

TEST_F(AudioDeviceTest, DefaultOutputIsTheLastEnabledDefault) {
  AudioDevice device;
  // No device is marked as default yet, so there is nothing to choose.
  EXPECT_EQ(device.useDefaultOutput(), -1);
  layer.at(DeviceLayer::Output, 1).isDefault = true;
  layer.at(DeviceLayer::Output, 2).isDefault = true;  // disabled
  layer.at(DeviceLayer::Output, 3).isDefault = true;
  // Outputs 1 and 3 both qualify and the later one wins; 2 is marked as well but disabled.
  EXPECT_EQ(device.useDefaultOutput(), 3);
  EXPECT_EQ(device.name, "Card B");
  EXPECT_EQ(device.outputChannels, 6);
  // Choosing the default fills in the name and channels without keeping the device open.
  EXPECT_FALSE(layer.at(DeviceLayer::Output, 3).open);
}

}  // namespace
