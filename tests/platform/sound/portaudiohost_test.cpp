// PortAudio lists the ALSA cards only as it starts, each named by the
// number ALSA gave it then: the list is taken again where nothing holds a
// device of it. A listing stands in for PortAudio's (no card is needed),
// and numbers the card 1 the first time, 2 the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sound/core/portaudiodevice.h"
#include "platform/sound/core/portaudiohost.h"
#include "platform/sound/core/recordregistry.h"

namespace dj::snd::coremodule {
namespace {

TEST(PortAudioHostTest, TheListIsTakenAgainOnlyWhileNothingHoldsADeviceOfIt) {
  PortAudioHost host;
  int takes = 0;
  host.setListing([&takes] {
    ++takes;
    AlsaDevice usb;
    usb.paIndex = 2 + takes;
    usb.name = "USB Audio: - (hw:" + std::to_string(takes) + ",0)";
    usb.id = "hw:CARD=USB,DEV=0";
    usb.inputs = 2;
    usb.outputs = 2;
    return std::vector<AlsaDevice>{usb};
  });
  PortAudioOutputs outputs(host);
  RecordRegistry records(host);
  const auto listed = [&] {
    DeviceDescription d;
    EXPECT_TRUE(outputs.describe(0, d));
    return d.name + " " + d.id;
  };
  EXPECT_EQ(listed(), "USB Audio: - (hw:1,0) hw:CARD=USB,DEV=0");
  EXPECT_TRUE(host.relist());
  EXPECT_EQ(listed(), "USB Audio: - (hw:2,0) hw:CARD=USB,DEV=0");
  EXPECT_EQ(host.outputs().at(0).paIndex, 4);

  // What holds a device of the list: an open output (a use from before its
  // open read the list), an open recording device.
  host.beginUse();
  EXPECT_FALSE(host.relist());
  host.endUse();
  ASSERT_TRUE(records.init(0));
  EXPECT_FALSE(host.relist());
  EXPECT_EQ(listed(), "USB Audio: - (hw:2,0) hw:CARD=USB,DEV=0");
  ASSERT_TRUE(records.freeCurrent());
  // Opens that fail let go of the list too.
  EXPECT_FALSE(records.init(5));
  int error = 0;
  EXPECT_EQ(outputs.open(5, 48000, 0, error), nullptr);
  EXPECT_TRUE(host.relist());
  EXPECT_EQ(listed(), "USB Audio: - (hw:3,0) hw:CARD=USB,DEV=0");
  EXPECT_EQ(takes, 3);
}

}  // namespace
}  // namespace dj::snd::coremodule
