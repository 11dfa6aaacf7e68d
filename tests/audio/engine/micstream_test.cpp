// Microphone and line inputs on a fake list of devices: the capture
// procedures are called by hand with known frames and the input's mixer is
// read through a deck mixer that the test pulls.

#include "audio/engine/bassmicstream.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <vector>

#include "audio/records/enginerecords.h"
#include "platform/sound/soundlinked.h"
#include "tests/support/fakedevicelayer.h"

namespace dj::audio {
namespace {

using test::FakeDeviceLayer;

// Checks BassMicStream without a live capture: a fake device layer supplies the list of devices,
// and the tests call the two capture procedures themselves with frames they know. What the input
// accepts waits in its push stream and reaches the deck mixer only when a test pulls it, so queue
// lengths and drop counts can be predicted exactly. The tests cover channel choice and placement,
// refused routings, the queue's limit and the device volume, for recording devices and JACK alike.
constexpr int kMicRate = 48000;
constexpr uint32_t kPeriod = 480;  // frames in 10 ms
// Decoding leaves the pulling to the test; the nonstop flag keeps the mixer delivering when its
// inputs have run dry, so a pull still returns its full length.
constexpr uint32_t kDeckMixerFlags =
    SND_STREAM_DECODE | SND_MIXER_NONSTOP | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;

enum class Kind { Recording, Jack };

class MicStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(snd::bindLinkedModules());
    snd::core().init(SND_DEVICE_NULL, kMicRate, 0);
    // Both devices have four inputs, channels 0 to 3. Their names are what openInput() and the
    // routing cases refer to.
    layer.add(DeviceLayer::Record, "Line 4", "hw:CARD=L,DEV=0", 4, 0).rate = kMicRate;
    layer.add(DeviceLayer::LowLatency, "server", "", 4, 4).rate = kMicRate;
    deckMixer = snd::mix().mixerStreamCreate(kMicRate, 2, kDeckMixerFlags);
    ASSERT_NE(deckMixer, 0u);
  }
  void TearDown() override {
    snd::core().streamFree(deckMixer);
    snd::unbindModules();
  }

  // Only the name, type and direction are filled in; type 1 marks JACK. Finding the device in the
  // layer's list is left to open().
  static QSharedPointer<AudioDevice> device(Kind kind, const char* name) {
    auto d = QSharedPointer<AudioDevice>::create();
    d->name = QString::fromUtf8(name);
    d->type = kind == Kind::Jack ? 1 : 0;
    d->input = true;
    return d;
  }

  // An input into the test's deck mixer, opened.
  std::unique_ptr<BassMicStream> openInput(Kind kind, bool mono, int monoType, int channel) {
    auto mic = std::make_unique<BassMicStream>(
        2, mono, monoType, device(kind, kind == Kind::Jack ? "server" : "Line 4"), channel);
    mic->setTargetMixer(deckMixer);
    // A refused open gives a null pointer, so callers assert on the result before using it.
    if (!mic->open(kMicRate)) return nullptr;
    return mic;
  }

  // The deck mixer's next `frames` stereo frames.
  std::vector<float> pull(uint32_t frames) {
    // The filler of -1 is a value no test expects, so samples the mixer left unwritten show up as
    // wrong.
    std::vector<float> out(size_t(frames) * 2, -1.0f);
    // The length is in bytes: a stereo float frame takes 8, so 1440 frames ask for 11520.
    const int32_t got =
        snd::core().channelGetData(deckMixer, out.data(), (frames * 8) | SND_DATA_FLOAT);
    EXPECT_EQ(got, int32_t(frames * 8));
    return out;
  }

  // Bytes waiting in the input's push stream (a put of nothing tells).
  static uint32_t queuedBytes(const BassMicStream& mic) {
    return snd::core().streamPutData(mic.pushStream(), nullptr, 0);
  }

  FakeDeviceLayer layer;
  uint32_t deckMixer = 0;
};

TEST_F(MicStreamTest, CaptureProcedurePicksTheChannelsAndPlacesThemInTheMix) {
  const float g = BassMicStream::kRecordingGain;
  EXPECT_NEAR(g, 2.30041f, 1e-5f);
  // A recording device hands over its four channels (0.1, 0.2, 0.3, 0.4 in
  // every frame); JACK hands over the element's channel or pair only.
  struct Case {
    Kind kind;
    bool mono;
    // Places a mono input: 0 on the left, 1 on the right, 2 at half level on both sides.
    int monoType;
    int channel;
    float left;
    float right;
  };
  // Only recording devices get the gain g. A centred 0.1 becomes 0.05 a side and, times 2.30041,
  // about 0.115. JACK channel 3 still expects 0.3, because its buffer holds nothing but that
  // channel.
  const Case cases[] = {
      {Kind::Recording, true, 0, 0, 0.1f * g, 0.0f},
      {Kind::Recording, true, 1, 1, 0.0f, 0.2f * g},
      {Kind::Recording, true, 2, 0, 0.05f * g, 0.05f * g},
      {Kind::Recording, false, 0, 2, 0.3f * g, 0.4f * g},
      {Kind::Jack, true, 0, 0, 0.3f, 0.0f},
      {Kind::Jack, true, 1, 3, 0.0f, 0.3f},
      {Kind::Jack, true, 2, 1, 0.15f, 0.15f},
      {Kind::Jack, false, 0, 2, 0.3f, 0.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.kind == Kind::Jack ? "jack" : "recording") << " mono " << c.mono << " type "
                 << c.monoType << " channel " << c.channel);
    // The input lives for one pass of the loop, so the shared deck mixer never sums two cases.
    auto mic = openInput(c.kind, c.mono, c.monoType, c.channel);
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->captureRate(), kMicRate);
    // Four blocks queue 1920 frames, more than the 1440 pulled below and far less than the 200 ms
    // limit, so the queue neither runs dry nor drops.
    for (int block = 0; block < 4; ++block) {
      if (c.kind == Kind::Recording) {
        std::vector<float> frames;
        for (uint32_t f = 0; f < kPeriod; ++f)
          frames.insert(frames.end(), {0.1f, 0.2f, 0.3f, 0.4f});
        // The length covers all four channels: 480 frames of 16 bytes. The user pointer is the
        // input itself, while the JACK procedure takes inputAsioUser().
        EXPECT_EQ(BassMicStream::RecordingCallback(1, frames.data(), kPeriod * 16, mic.get()), 1);
      } else {
        const uint32_t width = c.mono ? 1 : 2;
        std::vector<float> frames;
        for (uint32_t f = 0; f < kPeriod; ++f) {
          frames.push_back(0.3f);
          if (width == 2) frames.push_back(0.4f);
        }
        EXPECT_EQ(BassMicStream::InputAsioProc(1, uint32_t(c.channel), frames.data(),
                                               kPeriod * width * 4, mic->inputAsioUser()),
                  0u);
      }
    }
    const std::vector<float> heard = pull(3 * kPeriod);
    int wrong = 0;
    // The first 64 frames are not compared, so this says nothing about how the sound begins.
    for (uint32_t f = 64; f < 3 * kPeriod; ++f) {
      if (std::fabs(heard[2 * f] - c.left) > 1e-5f || std::fabs(heard[2 * f + 1] - c.right) > 1e-5f)
        ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "frame 100: " << heard[200] << " " << heard[201];
    EXPECT_EQ(mic->droppedBlocks(), 0u);
    EXPECT_EQ(mic->failedPushes(), 0u);
  }
}

TEST_F(MicStreamTest, BadRoutingGivesTheErrorAndLeavesNothingOpen) {
  struct Case {
    Kind kind;
    const char* device;
    bool mono;
    int channel;
  };
  // A mono channel must lie in 0 to 3, and a pair must start at 2 or lower: a pair at 3 would need
  // channel 4.
  const Case cases[] = {
      {Kind::Recording, "Nowhere", true, 0},  // no such device
      {Kind::Recording, "Line 4", true, 4},   // past the last input
      {Kind::Recording, "Line 4", false, 3},  // a pair on the last input
      {Kind::Recording, "Line 4", true, -1}, {Kind::Jack, "server", false, 3},
      {Kind::Jack, "other server", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.device << " channel " << c.channel);
    BassMicStream mic(0, c.mono, 0, device(c.kind, c.device), c.channel);
    std::vector<AudioMixer*> outputs;
    mic.setOutputs(&outputs);
    // The spy has to be in place before open(), which reports the error while it runs.
    QSignalSpy errors(&mic, &BassMicStream::mic_error);
    EXPECT_FALSE(mic.open(kMicRate));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0][0].value<DJErrorEnum>(), DJERROR_AUDIO_DEVICE);
    const auto error = errors[0][2].value<UIDJError>();
    EXPECT_EQ(error.message, QStringLiteral("Cannot init device: ") + c.device);
    EXPECT_EQ(error.priority, 10);
    EXPECT_EQ(mic.pushStream(), 0u);
    // Both devices are checked in every case, whichever kind was asked for.
    EXPECT_FALSE(layer.at(DeviceLayer::Record, 0).open);
    EXPECT_FALSE(layer.at(DeviceLayer::LowLatency, 0).open);
  }
}

TEST_F(MicStreamTest, AFastInputDropsBlocksRatherThanGrowTheQueue) {
  for (Kind kind : {Kind::Recording, Kind::Jack}) {
    SCOPED_TRACE(kind == Kind::Jack ? "jack" : "recording");
    auto mic = openInput(kind, false, 0, 0);
    ASSERT_TRUE(mic);
    // 200 ms of stereo floats are 9600 frames of 8 bytes, 76800 bytes, which is exactly 20 blocks
    // of 3840.
    const uint32_t limit = uint32_t(kMicRate * BassMicStream::kMaxQueuedSeconds) * 8;
    std::vector<float> frames(kPeriod * 4, 0.25f);
    // A second of capture that nobody plays, with blocks of odd and zero
    // length among them.
    uint32_t most = 0;
    for (int block = 0; block < 100; ++block) {
      // Neither 7 bytes nor 0 make a whole frame; such blocks are neither queued nor counted as
      // dropped.
      const uint32_t bytes = block == 7 ? 7 : block == 8 ? 0 : kPeriod * 8;
      // Recording frames have four channels where the queue holds two, so the same number of
      // frames takes twice the bytes.
      if (kind == Kind::Recording)
        BassMicStream::RecordingCallback(1, frames.data(), bytes * 2, mic.get());
      else
        BassMicStream::InputAsioProc(1, 0, frames.data(), bytes, mic->inputAsioUser());
      most = std::max(most, queuedBytes(*mic));
    }
    EXPECT_LE(most, limit);
    // Whole blocks divide the limit evenly, so the queue must reach it exactly and not stop a
    // block short.
    EXPECT_EQ(most, limit);
    // Of 100 blocks, 98 carry frames and the first 20 of those fill the queue, which leaves 78.
    EXPECT_EQ(mic->droppedBlocks(), 98u - 20u);
    EXPECT_EQ(mic->failedPushes(), 0u);
    // Once played, the input is taken again.
    pull(kMicRate / 10);
    // Pulling 4800 frames made room for ten blocks, so the two pushed next must both fit.
    const uint64_t dropped = mic->droppedBlocks();
    BassMicStream::InputAsioProc(1, 0, frames.data(), kPeriod * 8, mic->inputAsioUser());
    BassMicStream::RecordingCallback(1, frames.data(), kPeriod * 16, mic.get());
    EXPECT_EQ(mic->droppedBlocks(), dropped);
  }
}

TEST_F(MicStreamTest, InputVolumeIsTheDevicesOwn) {
  for (Kind kind : {Kind::Recording, Kind::Jack}) {
    auto mic = openInput(kind, true, 2, 0);
    ASSERT_TRUE(mic);
    EXPECT_TRUE(mic->setDeviceVolume(0.5f));
    EXPECT_EQ(mic->getDeviceVolume(), 0.5f);
  }
  // An input that was never opened has no device to ask: setting the volume fails and reading it
  // gives -1.
  BassMicStream closed(0, true, 0, device(Kind::Recording, "Line 4"), 0);
  EXPECT_FALSE(closed.setDeviceVolume(0.5f));
  EXPECT_EQ(closed.getDeviceVolume(), -1.0f);
}

}  // namespace
}  // namespace dj::audio
