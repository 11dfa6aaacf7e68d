/*
 * Exercises the device layer's capability cache and its fixed answers for one maker's devices. The
 * layer is a single shared instance, so a test obtains it, calls init and deletes it at the end to
 * keep stored records out of later tests. Capabilities are stored first and then looked up by id
 * or, when no id is given, by name.
 */
#include "audio/engine/ydjmanager.h"

#include <gtest/gtest.h>

using dj::audio::YDJManager;

TEST(YDJManager, CapabilityCacheKeysByIdThenName) {
  YDJManager::deleteInstance();  // no capability an earlier case stored
  YDJManager* layer = YDJManager::instance();
  layer->init();
  EXPECT_FALSE(layer->isConnected());

  // A device with no channels is not kept: the next enumeration probes it again.
  layer->storeCapability(0, false, "Card A", "", "", 0, 0, 256);
  EXPECT_EQ(layer->findCapability(0, false, "Card A", ""), nullptr);

  // The same name is stored under first arguments 0 and 1; the two records must stay apart, with 2
  // and 8 output channels.
  layer->storeCapability(0, false, "Card A", "", "hw-a", 2, 0, 256);
  layer->storeCapability(0, false, "Card B", "pci-b,0", "hw-b", 4, 0, 512);
  layer->storeCapability(1, false, "Card A", "", "hw-a", 8, 0, 128);

  // Without an id the name decides, ignoring case.
  const auto* byName = layer->findCapability(0, false, "card a", "");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->outputChannels, 2);
  EXPECT_EQ(layer->findCapability(1, false, "Card A", "")->outputChannels, 8);
  // The second argument is part of the key too, so true finds nothing here.
  EXPECT_EQ(layer->findCapability(0, true, "Card A", ""), nullptr);
  EXPECT_EQ(layer->findCapability(0, false, "whatever", "PCI-B,0")->latency, 512);
  // An unknown id is not tried by name.
  EXPECT_EQ(layer->findCapability(0, false, "Card B", "pci-c,0"), nullptr);

  // Storing again updates the record in place.
  layer->storeCapability(0, false, "Card B", "pci-b,0", "hw-b", 6, 2, 64);
  // Finding 2 input channels instead of the earlier 0 shows that the second store replaced the
  // values.
  EXPECT_EQ(layer->findCapability(0, false, "", "pci-b,0")->inputChannels, 2);
  YDJManager::deleteInstance();
}

// Each query has a fixed negative answer that callers must expect: null, zero, empty, false,
// 0xFFFF or -1.
TEST(YDJManager, AnswersNoMakerDevice) {
  YDJManager* layer = YDJManager::instance();
  layer->init();
  EXPECT_EQ(layer->FindKestrionDeviceASIO("any"), nullptr);
  EXPECT_EQ(layer->FindKestrionDeviceWDM("any"), nullptr);
  EXPECT_EQ(layer->getAsioLatency(nullptr), 0);
  EXPECT_TRUE(layer->GetKestrionDevices().isEmpty());
  EXPECT_FALSE(layer->isAsioMode({}));
  EXPECT_EQ(layer->getInputDeviceName("x"), "");
  for (int port : {0, 1, 15}) EXPECT_EQ(layer->getDeviceProperty(port), 0xFFFF);
  EXPECT_EQ(layer->getMidiChannel(3), -1);
  YDJManager::deleteInstance();
}
