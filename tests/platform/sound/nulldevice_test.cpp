// The null device: a manual clock, frame-exact on any channel count.

#include <cstring>

#include "tests/platform/sound/graphtestbase.h"

namespace dj::test {
namespace {

using NullDeviceTest = GraphTest;

// Drives streams through the device one nullDeviceRender call at a time and compares the samples,
// the stream position and the generator's own frame count. A ramp runs on through calls of
// different sizes, so a lost or repeated frame shifts what follows it. Play, pause, stop and
// volume are then checked on a constant signal. The last test frees the device while a stream
// plays and checks which calls fail without one; errorGetCode is read straight after the call it
// belongs to.
TEST_F(NullDeviceTest, RendersExactlyTheFramesAskedOnAnyChannelCount) {
  for (const uint32_t channels : {1u, 2u, 6u}) {
    openNullDevice(44100, channels);
    snd_info info{};
    ASSERT_TRUE(core().getInfo(&info));
    EXPECT_EQ(info.speakers, channels);
    EXPECT_EQ(info.freq, 44100u);

    Generator counting{ramp, 2};
    const uint32_t stream =
        core().streamCreate(44100, 2, SND_SAMPLE_FLOAT, Generator::proc, &counting);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(core().channelPlay(stream, 0));
    uint64_t total = 0;
    for (const uint32_t frames : {1000u, 1u, 4097u, 0u, 2048u}) {
      // The fill of -1 cannot pass for output, since the ramp is positive and the unfed speakers
      // get 0. The zero-frame call has an empty vector and must still succeed.
      std::vector<float> out(size_t(frames) * channels, -1.0f);
      ASSERT_TRUE(core().nullDeviceRender(out.data(), frames));
      for (uint32_t f = 0; f < frames; ++f) {
        // `total` carries over between calls: after the first 1000 frames the one-frame call must
        // give 1001.
        const float expected = float(total + f + 1);
        for (uint32_t c = 0; c < channels; ++c) {
          // Stereo to the first two channels; a mono device hears the left.
          const float want = c < 2 ? expected : 0.0f;
          ASSERT_EQ(out[size_t(f) * channels + c], want)
              << channels << " channels, frame " << total + f;
        }
      }
      total += frames;
      // The position counts the stream's bytes, not the device's: two floats make 8 bytes a frame,
      // so 1000 frames give 8000 even in mono or on six speakers.
      EXPECT_EQ(core().channelGetPosition(stream, SND_POS_BYTE), total * 8);
    }
    EXPECT_EQ(counting.frame, total);
    // The stream was given a pointer to `counting`, so it is freed before that goes out of scope.
    ASSERT_TRUE(core().streamFree(stream));
  }
}

TEST_F(NullDeviceTest, PlaysOnlyWhatPlaysAtItsVolume) {
  Generator g{constantPerChannel, 2};
  g.value = 0.5f;
  const uint32_t stream = core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Generator::proc, &g);
  std::vector<float> out(200);
  auto render = [&] {
    EXPECT_TRUE(core().nullDeviceRender(out.data(), 100));
    return std::make_pair(out[0], out[1]);
  };
  EXPECT_EQ(core().channelIsActive(stream), SND_ACTIVE_STOPPED);
  EXPECT_EQ(render(), std::make_pair(0.0f, 0.0f));

  ASSERT_TRUE(core().channelPlay(stream, 0));
  ASSERT_TRUE(core().channelSetAttribute(stream, SND_ATTRIB_VOL, 0.5f));
  EXPECT_EQ(core().channelIsActive(stream), SND_ACTIVE_PLAYING);
  // The generator gives 0.5 left and twice that right; at volume 0.5 they become 0.25 and 0.5.
  EXPECT_EQ(render(), std::make_pair(0.25f, 0.5f));

  ASSERT_TRUE(core().channelPause(stream));
  EXPECT_EQ(core().channelIsActive(stream), SND_ACTIVE_PAUSED);
  EXPECT_EQ(render(), std::make_pair(0.0f, 0.0f));
  // Still the 100 frames of the one playing render: a paused stream does not pull from its
  // generator.
  EXPECT_EQ(g.frame, 100u);

  ASSERT_TRUE(core().channelPlay(stream, 0));
  render();
  ASSERT_TRUE(core().channelStop(stream));
  EXPECT_EQ(core().channelIsActive(stream), SND_ACTIVE_STOPPED);
  EXPECT_EQ(render(), std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(g.frame, 200u);
}

TEST_F(NullDeviceTest, IsDeviceZeroOfTheRegistry) {
  snd_device_info info{};
  ASSERT_TRUE(core().getDeviceInfo(SND_DEVICE_NULL, &info));
  EXPECT_STREQ(info.name, "No sound");
  EXPECT_EQ(info.flags & (SND_DEVICE_ENABLED | SND_DEVICE_INIT),
            SND_DEVICE_ENABLED | SND_DEVICE_INIT);
  EXPECT_EQ(core().getDevice(), 0u);
  EXPECT_FALSE(core().init(SND_DEVICE_NULL, 48000, 0));
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_ALREADY);
  EXPECT_FALSE(core().getDeviceInfo(99, &info));
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_DEVICE);

  Generator playing{constantPerChannel, 2};
  const uint32_t stream =
      core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Generator::proc, &playing);
  ASSERT_TRUE(core().channelPlay(stream, 0));
  // Freeing the device stops the playing stream but keeps its handle valid, so the failed play
  // below reports the missing device.
  ASSERT_TRUE(core().free());
  EXPECT_EQ(core().channelIsActive(stream), SND_ACTIVE_STOPPED);
  EXPECT_FALSE(core().channelPlay(stream, 0));
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_INIT);
  // Failure is UINT32_MAX because 0 is a real device number.
  EXPECT_EQ(core().getDevice(), UINT32_MAX);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_INIT);
  EXPECT_FALSE(core().nullDeviceRender(nullptr, 10));
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_INIT);
  Generator g{constantPerChannel, 2};
  EXPECT_EQ(core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Generator::proc, &g), 0u);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_INIT);
  // Decoding channels need no device.
  EXPECT_NE(
      core().streamCreate(48000, 2, SND_SAMPLE_FLOAT | SND_STREAM_DECODE, Generator::proc, &g), 0u);
}

}  // namespace
}  // namespace dj::test
