// An output whose stream stops by itself while open (a card that went away,
// a driver that failed) is seen as ended by the device registry, which the
// engine's tick asks. No sound card is needed: PortAudio's JACK host on a
// private dummy server stands in for the card, and stopping the server ends
// its stream under the device as a device error ends an ALSA stream.
//
// PortAudio cannot close a JACK-host stream whose server is gone (the stop
// waits ten minutes for a cycle that never comes) nor terminate that host
// (it asserts), so this program leaves the dead stream open and PortAudio
// started; it is a program of its own and ends right after.
#include <gtest/gtest.h>
#include <portaudio.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/sound/common/quietlibs.h"
#include "platform/sound/core/corelog.h"
#include "platform/sound/core/deviceregistry.h"
#include "platform/sound/core/portaudiodevice.h"
#include "tests/platform/sound/jackserver.h"
#include "tests/support/boundedwait.h"

namespace dj::snd::coremodule {
namespace {

// PortAudio's output on the JACK server, as the registry's only back end.
class JackHostOutput final : public DeviceBackend {
 public:
  explicit JackHostOutput(PaDeviceIndex index) : m_index(index) {}
  uint32_t count() override { return 1; }
  bool describe(uint32_t, DeviceDescription& out) override {
    out = DeviceDescription{"PortAudio on JACK", "jack", "", true, true};
    return true;
  }
  bool caps(uint32_t, snd_device_caps&) override { return false; }
  std::unique_ptr<Device> open(uint32_t, uint32_t freq, uint32_t flags, int& error) override {
    AlsaDevice device;
    device.paIndex = m_index;
    device.name = "PortAudio on JACK";
    device.outputs = 2;
    device.outputLatency = Pa_GetDeviceInfo(m_index)->defaultLowOutputLatency;
    m_host.beginUse();
    return PortAudioDevice::open(device, freq, flags, m_host, error);
  }

 private:
  const PaDeviceIndex m_index;
  PortAudioHost m_host;  // counts the stream's use only: PortAudio is started here
};

TEST(PortAudioOutputEnd, AStreamThatStopsByItselfIsSeenToHaveEnded) {
  test::JackServer server;
  std::string why;
  if (!server.start(&why)) ORVATO_JACK_MISSING(why);
  // PortAudio's JACK host joins the server that start() named in
  // JACK_DEFAULT_SERVER; ALSA's complaints about the missing cards are
  // silenced, as the layer silences them.
  quietLibsBegin();
  ASSERT_EQ(Pa_Initialize(), paNoError);
  const PaHostApiIndex jack = Pa_HostApiTypeIdToHostApiIndex(paJACK);
  ASSERT_GE(jack, 0) << "PortAudio was built without its JACK host";
  const PaHostApiInfo* api = Pa_GetHostApiInfo(jack);
  ASSERT_TRUE(api && api->defaultOutputDevice >= 0) << "PortAudio's JACK host found no server";

  auto* devices = new DeviceRegistry;  // never freed: see above
  devices->addBackend(std::make_unique<JackHostOutput>(api->defaultOutputDevice));
  ASSERT_TRUE(devices->init(1, 48000, 0)) << "error " << lastError();
  EXPECT_FALSE(devices->ended(1)) << "a stream that plays was seen as ended";
  EXPECT_FALSE(devices->ended(2)) << "a device never opened was seen as ended";

  server.stop();
  EXPECT_TRUE(test::waitUntil([&] { return devices->ended(1); }, std::chrono::seconds(10)))
      << "the stream stopped under the device, and the registry did not see it";
}

}  // namespace
}  // namespace dj::snd::coremodule
