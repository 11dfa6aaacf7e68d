// Push streams: frames queued on one thread and read on another.

#include <random>
#include <thread>

#include "tests/platform/sound/graphtestbase.h"

namespace dj::test {
namespace {

constexpr uint32_t kDecodeFloat = SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;

using PushStreamTest = GraphTest;

TEST_F(PushStreamTest, CarriesFramesBetweenThreadsIntact) {
  // More than the queue's second, so the producer finds it full at times
  // and offers the block again.
  constexpr uint32_t kFrames = 150000;
  const uint32_t stream = core().streamCreate(48000, 2, kDecodeFloat, SND_STREAMPROC_PUSH, nullptr);
  ASSERT_NE(stream, 0u);
  std::thread producer([&] {
    std::mt19937 random(7);
    std::vector<float> chunk;
    uint32_t next = 0;
    while (next < kFrames) {
      const uint32_t n = std::min<uint32_t>(kFrames - next, 1 + random() % 6000);
      chunk.resize(size_t(n) * 2);
      for (uint32_t f = 0; f < n; ++f) {
        chunk[f * 2] = float(next + f);
        chunk[f * 2 + 1] = -float(next + f);
      }
      const bool last = next + n == kFrames;
      while (core().streamPutData(stream, chunk.data(), n * 8 | (last ? SND_STREAMPROC_END : 0u)) ==
             UINT32_MAX) {
        ASSERT_EQ(core().errorGetCode(), SND_ERROR_MEM);
        std::this_thread::yield();
      }
      next += n;
      if (random() % 4 == 0) std::this_thread::yield();
    }
  });
  std::mt19937 random(11);
  std::vector<float> buffer(4096 * 2);
  uint32_t received = 0;
  bool intact = true;
  for (;;) {
    const uint32_t want = 1 + random() % 4096;
    const int32_t got = core().channelGetData(stream, buffer.data(), want * 8);
    if (got < 0) {
      EXPECT_EQ(core().errorGetCode(), SND_ERROR_ENDED);
      break;
    }
    for (int32_t f = 0; f < got / 8; ++f) {
      intact = intact && buffer[f * 2] == float(received) && buffer[f * 2 + 1] == -float(received);
      ++received;
    }
    if (got == 0) std::this_thread::yield();
  }
  producer.join();
  EXPECT_TRUE(intact);
  EXPECT_EQ(received, kFrames);
  EXPECT_EQ(core().channelIsActive(stream), SND_ACTIVE_STOPPED);
  EXPECT_EQ(core().channelGetPosition(stream, SND_POS_BYTE), uint64_t(kFrames) * 8);
}

TEST_F(PushStreamTest, AFullQueueDropsTheBlockWholeAndNeverGrows) {
  // One second of frames fits; a block beyond it is refused whole, and
  // taken again once the reader has made room.
  const uint32_t stream = core().streamCreate(1000, 2, kDecodeFloat, SND_STREAMPROC_PUSH, nullptr);
  std::vector<float> block(300 * 2);
  for (size_t i = 0; i < block.size(); ++i) block[i] = float(i);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(core().streamPutData(stream, block.data(), 300 * 8), (i + 1) * 2400u);
  EXPECT_EQ(core().streamPutData(stream, block.data(), 200 * 8), UINT32_MAX);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_MEM);
  EXPECT_EQ(core().streamPutData(stream, block.data(), 100 * 8), 8000u);  // exactly full
  EXPECT_EQ(core().streamPutData(stream, block.data(), 8), UINT32_MAX);
  std::vector<float> out(150 * 2);
  EXPECT_EQ(core().channelGetData(stream, out.data(), 150 * 8), 150 * 8);
  EXPECT_EQ(core().streamPutData(stream, block.data(), 150 * 8), 8000u);
  // Nothing of a refused block was queued: the frames follow in order.
  std::vector<float> all(1000 * 2);
  EXPECT_EQ(core().channelGetData(stream, all.data(), 1000 * 8), 1000 * 8);
  EXPECT_EQ(all[0], float(300));       // the first block's second half
  EXPECT_EQ(all[2 * 150], 0.0f);       // then the second block
  EXPECT_EQ(all[2 * 750], 0.0f);       // the 100 frames that filled it
  EXPECT_EQ(all[2 * 850], 0.0f);       // the 150 frames after the read
  EXPECT_EQ(all[2 * 999 + 1], float(2 * 149 + 1));
}

TEST_F(PushStreamTest, StartingAgainDropsWhatWasQueued) {
  const uint32_t stream = core().streamCreate(48000, 2, kDecodeFloat, SND_STREAMPROC_PUSH, nullptr);
  std::vector<float> data(1000 * 2, 1.0f);
  EXPECT_EQ(core().streamPutData(stream, data.data(), 1000 * 8), 8000u);
  float out[200];
  EXPECT_EQ(core().channelGetData(stream, out, sizeof out), int32_t(sizeof out));
  EXPECT_EQ(core().streamPutData(stream, nullptr, 0), 8000u - sizeof out);
  EXPECT_EQ(core().streamPutData(stream, data.data(), 12), UINT32_MAX);  // not whole frames
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_ILLPARAM);

  ASSERT_TRUE(core().channelSetPosition(stream, 0, SND_POS_BYTE));
  EXPECT_EQ(core().channelGetPosition(stream, SND_POS_BYTE), 0u);
  std::vector<float> fresh(50 * 2, 2.0f);
  EXPECT_EQ(core().streamPutData(stream, fresh.data(), 50 * 8 | SND_STREAMPROC_END), 400u);
  std::vector<float> rest(2000 * 2, 0.0f);
  EXPECT_EQ(core().channelGetData(stream, rest.data(), uint32_t(rest.size() * 4)), 400);
  EXPECT_EQ(rest[0], 2.0f);
  EXPECT_EQ(rest[99], 2.0f);
  EXPECT_EQ(core().channelGetData(stream, rest.data(), 8), -1);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_ENDED);
  EXPECT_EQ(core().streamPutData(stream, fresh.data(), 8), UINT32_MAX);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_ENDED);
}

TEST_F(PushStreamTest, PlaysThroughAMixerWhileFed) {
  // An input's path: pushed on its own thread, pulled by a mixer on the device.
  const uint32_t stream = core().streamCreate(48000, 1, kDecodeFloat, SND_STREAMPROC_PUSH, nullptr);
  const uint32_t mixer =
      dj::snd::mix().mixerStreamCreate(48000, 2, SND_MIXER_NONSTOP | SND_SAMPLE_FLOAT);
  ASSERT_TRUE(dj::snd::mix().mixerStreamAddChannel(mixer, stream, 0));
  Capture capture(48000 * 2);
  ASSERT_NE(core().channelSetDSP(mixer, Capture::proc, &capture, 0), 0u);
  ASSERT_TRUE(core().channelPlay(mixer, 0));
  std::vector<float> ten(480, 0.25f);
  ASSERT_NE(core().streamPutData(stream, ten.data(), 480 * 4), UINT32_MAX);
  std::thread producer([&] {
    for (int i = 0; i < 20; ++i) core().streamPutData(stream, ten.data(), 480 * 4);
  });
  for (int i = 0; i < 40; ++i) core().nullDeviceRender(nullptr, 240);
  producer.join();
  core().nullDeviceRender(nullptr, 480 * 21);
  // Everything pushed came out at 0.25 on both sides, then silence.
  size_t loud = 0;
  for (size_t i = 0; i < capture.size.load(); i += 2) {
    EXPECT_EQ(capture.data[i], capture.data[i + 1]);
    if (capture.data[i] == 0.25f) ++loud;
  }
  EXPECT_EQ(loud, 480u * 21);
}

}  // namespace
}  // namespace dj::test
