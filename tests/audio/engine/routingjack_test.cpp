// The routing on a private JACK dummy server: master and headphones open on
// the server at its own rate.
#include <gtest/gtest.h>

#include "app/appsettings.h"
#include "app/settingsmanager.h"
#include "audio/engine/audiorouting.h"
#include "platform/sound/soundlinked.h"
#include "tests/platform/sound/jackserver.h"

using dj::audio::AudioElement;
using dj::audio::AudioRouting;

TEST(RoutingJack, MasterAndHeadphonesOpenOnTheServerAtItsRate) {
  dj::test::JackServer server;
  std::string why;
  if (!server.start(&why)) GTEST_SKIP() << why;
  ASSERT_TRUE(dj::snd::bindLinkedModules());

  QSharedPointer<dj::audio::AudioDevice> jack;
  QVector<AudioElement> list;
  AudioRouting::readRouting(list, true);  // lists the devices
  for (const auto& d : AudioRouting::outputDevices()) {
    if (d->type == 1) jack = d;
  }
  ASSERT_TRUE(jack) << "no JACK server listed";
  EXPECT_EQ(jack->outputChannels, 4);
  dj::settings_manager::instance()->setValue(0, "default-output", jack->name + ";");
  dj::settings_manager::instance()->setValue(0, "audio-elements-num", "");

  ASSERT_EQ(AudioRouting::readRouting(list, false).code, 9);
  ASSERT_GE(list.size(), 2);
  EXPECT_EQ(list[0].type, 0);
  EXPECT_EQ(list[1].type, 1);
  EXPECT_EQ(list[1].channel, 2);
  // The server's capture side is listed as an input of its own and feeds
  // the decks.
  ASSERT_EQ(list.size(), 4);
  EXPECT_TRUE(list[2].device->input);
  EXPECT_NE(list[2].device, jack);
  EXPECT_EQ(list[3].channel, 2);
  EXPECT_EQ(dj::settings_manager::instance()->value(0, "outputs-samplerate"), "48000");
  const int rate = dj::app_settings::published()->output_samplerate;
  EXPECT_EQ(rate, 48000);

  bool shared = false;
  for (const AudioElement& e : list) {
    if (e.device->input) continue;
    EXPECT_TRUE(e.device->open(rate, e.device->name, e.device->id, e.device->type, false, shared));
    EXPECT_NE(e.device->index, -1);
    shared = true;
  }
  EXPECT_EQ(list[0].device->readDeviceInfo(), 48000);
  EXPECT_TRUE(list[0].device->canSetSampleRate(48000));
  EXPECT_FALSE(list[0].device->canSetSampleRate(44100));
  // Probing another rate leaves the open server alone.
  EXPECT_FALSE(list[0].device->probeSampleRate(44100));
  EXPECT_EQ(list[0].device->readDeviceInfo(), 48000);
  list[0].device->close();
  list.clear();
  AudioRouting::clear();
  dj::snd::unbindModules();
}
