// A microphone input on ALSA's null device through PortAudio: its capture
// delivers silence, faster than real time, so the queue bound is exercised.

#include <gtest/gtest.h>

#include <QVariant>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "audio/engine/audiomixer.h"
#include "audio/engine/bassmicstream.h"
#include "platform/sound/soundlinked.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

// Runs BassMicStream on a live capture from an ALSA null device, which the fixture declares in the
// home directory's .asoundrc and then looks up by name. One test sends the input to a mixer that
// nobody pulls, so its queue can only fill, and checks the switch signals and the counters. The
// other plays through an AudioMixer that is destroyed while capture goes on. Both wait for
// captured frames, not for a fixed time.
constexpr int kAlsaMicRate = 48000;

// The hint block makes ALSA list the device; the name after "pcm." must match the one the tests
// search for.
constexpr char kTestPcm[] =
    "pcm.orvatotest {\n"
    "  type null\n"
    "  hint { show on description \"Orvato test device\" }\n"
    "}\n";

// Walks the device indexes from `first` until `describe` refuses one. No match gives a null
// string, which callers catch with isEmpty().
template <typename Describe>
QString findByName(Describe describe, uint32_t first, const char* name) {
  snd_device_info info{};
  for (uint32_t device = first; describe(device, &info); ++device)
    if (QString::fromUtf8(info.name) == QLatin1String(name)) return QString::fromUtf8(info.name);
  return QString();
}

// Calls `done` about once a millisecond and looks at the deadline only after it fails, so it runs
// at least once and may sample state as it polls.
template <typename Done>
bool waitFor(Done done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class MicOnAlsa : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file has to exist before ALSA loads its configuration, or the search below finds
    // nothing.
    ASSERT_TRUE(test::writeFile(test::homeDir() + "/.asoundrc", kTestPcm));
    ASSERT_TRUE(snd::bindLinkedModules());
    snd::core().init(SND_DEVICE_NULL, kAlsaMicRate, 0);
    const QString name = findByName(snd::core().recordGetDeviceInfo, 0, "orvatotest");
    ASSERT_FALSE(name.isEmpty()) << "ALSA's null device is not listed";
    input = QSharedPointer<AudioDevice>::create();
    input->name = name;
    input->input = true;
  }
  void TearDown() override { snd::unbindModules(); }

  QSharedPointer<AudioDevice> input;
};

TEST_F(MicOnAlsa, SwitchesSendTheStateOnChangeAndAFastCaptureNeverGrowsTheQueue) {
  // A decoding mixer renders only when data is pulled from it, and this test never pulls.
  const uint32_t deckMixer = snd::mix().mixerStreamCreate(
      kAlsaMicRate, 2,
      SND_STREAM_DECODE | SND_MIXER_NONSTOP | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE);
  ASSERT_NE(deckMixer, 0u);
  {
    BassMicStream mic(2, true, 2, input, 0);
    mic.setTargetMixer(deckMixer);
    std::vector<bool> sent;
    QObject::connect(&mic, &BassMicStream::mic_property_changed,
                     [&](AUDIOEnum property, int channel, const QVariant& value) {
                       EXPECT_EQ(property, AUDIO_MIC_ON);
                       EXPECT_EQ(channel, 0);
                       sent.push_back(value.toBool());
                     });
    ASSERT_TRUE(mic.open(kAlsaMicRate));
    EXPECT_TRUE(sent.empty());
    mic.start();  // paused
    EXPECT_EQ(sent, std::vector<bool>{false});
    EXPECT_FALSE(mic.isMicOn());
    // Repeating the current state succeeds without a signal: of these three calls only the first
    // micOn() adds an entry.
    EXPECT_TRUE(mic.micOff());
    EXPECT_TRUE(mic.micOn());
    EXPECT_TRUE(mic.micOn());
    EXPECT_TRUE(mic.isMicOn());
    EXPECT_EQ(sent, (std::vector<bool>{false, true}));

    // Three seconds of capture that nobody plays.
    const uint32_t limit = uint32_t(kAlsaMicRate * BassMicStream::kMaxQueuedSeconds) * 4;
    // The limit counts 4 bytes for each mono float frame: 200 ms are 9600 frames, or 38400 bytes.
    uint32_t most = 0;
    const bool captured = waitFor(
        [&] {
          most = std::max(most, snd::core().streamPutData(mic.pushStream(), nullptr, 0));
          return mic.capturedFrames() >= uint64_t(3 * kAlsaMicRate);
        },
        20);
    EXPECT_TRUE(captured) << mic.capturedFrames() << " frames captured";
    EXPECT_LE(most, limit);
    // Without a lower bound, an input that queued nothing would pass the check above.
    EXPECT_GT(most, limit / 2);
    // Everything past the first 200 ms was dropped, block by block.
    EXPECT_GE(mic.droppedBlocks(), uint64_t((3.0 - 0.2) * 100) - 2);
    // Blocks refused because the queue is full count as dropped, not as failed.
    EXPECT_EQ(mic.failedPushes(), 0u);

    EXPECT_TRUE(mic.micOff());
    EXPECT_TRUE(mic.micOff());
    EXPECT_FALSE(mic.isMicOn());
    EXPECT_EQ(sent, (std::vector<bool>{false, true, false}));

    EXPECT_TRUE(mic.setDeviceVolume(0.5f));
    EXPECT_EQ(mic.getDeviceVolume(), 0.5f);
  }
  // The inner block has already destroyed the input that was feeding this mixer.
  snd::core().streamFree(deckMixer);
}

TEST_F(MicOnAlsa, ClosingTheOutputsDuringCaptureIsClean) {
  AudioElement entry;
  entry.device->name = findByName(snd::core().getDeviceInfo, 1, "orvatotest");
  ASSERT_FALSE(entry.device->name.isEmpty());
  std::atomic<float> gain{1.0f};
  std::vector<AudioMixer*> outputs{new AudioMixer(entry)};
  ASSERT_TRUE(outputs[0]->init(kAlsaMicRate, 0, &gain));

  auto mic = std::make_unique<BassMicStream>(0, false, 0, input, 0);
  mic->setOutputs(&outputs);
  ASSERT_TRUE(mic->open(kAlsaMicRate));
  mic->start();
  ASSERT_TRUE(mic->micOn());
  ASSERT_TRUE(waitFor([&] { return mic->capturedFrames() >= uint64_t(kAlsaMicRate / 2); }, 10));

  // The engine closes its outputs first, then its inputs.
  delete outputs[0];
  // The input was given the vector's address, so the deleted mixer's pointer must not stay in it.
  outputs.clear();
  const uint64_t before = mic->capturedFrames();
  // Capture has to go on with no output left: 9600 more frames, 200 ms of sound.
  EXPECT_TRUE(waitFor([&] { return mic->capturedFrames() >= before + kAlsaMicRate / 5; }, 10));
  mic.reset();
  EXPECT_EQ(input->index, -1);  // the last holder closed the device
}

}  // namespace
}  // namespace dj::audio
