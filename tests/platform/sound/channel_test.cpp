// What every channel shares, seen on decode streams: sample formats, byte
// positions, syncs, hooks, handles and the thread-local last error.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "tests/platform/sound/audiofixtures.h"
#include "tests/platform/sound/soundtestbase.h"
#include "tests/support/boundedwait.h"

namespace dj::test {
namespace {

// Checks channel behaviour by reading a known signal back through the core. The fixture writes
// that signal to a float WAV for each test, which opens it as a decode stream and pulls blocks
// with channelGetData, so syncs and hooks are expected to have run by the time a read returns. The
// callbacks note what happened through their user pointer, into locals of the test, and those have
// to outlive the reads. Expected values come from the signal in memory or from byte arithmetic: a
// stereo frame takes 8 bytes as float and 4 as 16-bit.
constexpr uint32_t kFloatFlags = 0x80220110u;  // unicode, pre-scan, decode, float, software
// Has to stay above 20000, or the sync removed in the sync test would lie past the end and its
// silence would prove nothing.
constexpr int64_t kFrames = 30000;

class Channels : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    path = tempPath("source.wav");
    source = testSignal(kFrames, 2, 44100);
    // The "wav" kind stores 32-bit floats, so the tests can compare samples exactly. A failed
    // write ends SetUp with a fatal failure, and the test body does not run.
    ASSERT_EQ(writeAudioFile(path, "wav", 44100, 2, source), "");
  }
  std::string path;
  // Interleaved stereo: frame f is at 2f and 2f + 1.
  std::vector<float> source;
};

TEST_F(Channels, SixteenBitStreamCountsBytesOfItsFormatAndReadsFloatOnRequest) {
  const uint32_t h =
      core().streamCreateFile(path.c_str(), 0, 0, 0x80220000u);  // no float flag: 16-bit
  ASSERT_NE(h, 0u);
  snd_channel_info info{};
  ASSERT_TRUE(core().channelGetInfo(h, &info));
  EXPECT_FALSE(info.flags & SND_SAMPLE_FLOAT);
  EXPECT_EQ(info.origres, 32u);
  // 30000 frames of two 2-byte samples give 120000 bytes, although the file itself holds 4-byte
  // samples.
  EXPECT_EQ(core().channelGetLength(h, SND_POS_BYTE), uint64_t(kFrames) * 2 * 2);
  std::vector<int16_t> ints(1000 * 2);
  ASSERT_EQ(core().channelGetData(h, ints.data(), uint32_t(ints.size() * 2)),
            int32_t(ints.size() * 2));
  EXPECT_EQ(core().channelGetPosition(h, SND_POS_BYTE), 1000u * 2 * 2);
  // Samples are scaled by 32768 and rounded to nearest, not truncated.
  for (size_t i = 0; i < ints.size(); ++i)
    ASSERT_EQ(ints[i], int16_t(std::lrint(source[i] * 32768.0f))) << i;
  // The float flag asks for floats: the length then counts float bytes.
  std::vector<float> floats(500 * 2);
  ASSERT_EQ(core().channelGetData(h, floats.data(), uint32_t(floats.size() * 4) | SND_DATA_FLOAT),
            int32_t(floats.size() * 4));
  // Exact equality shows that the float read bypasses the rounding to 16 bits. It starts at frame
  // 1000, where the integer read stopped.
  EXPECT_TRUE(std::equal(floats.begin(), floats.end(), source.begin() + 1000 * 2));
  // The position stays in the stream's own format: the 4000 float bytes just read move it by 500 *
  // 4 = 2000, from 4000 to 6000.
  EXPECT_EQ(core().channelGetPosition(h, SND_POS_BYTE), 1500u * 2 * 2);
  EXPECT_DOUBLE_EQ(core().channelBytes2Seconds(h, 44100u * 4), 1.0);
  EXPECT_EQ(core().channelSeconds2Bytes(h, 0.5), 22050u * 4);
  core().streamFree(h);
}

// In each entry the second number is 1 when the callback was given the expected channel and 0
// otherwise; no position is stored. Set handle before the first read, or every entry gets 0.
struct SyncLog {
  std::vector<std::pair<uint32_t, uint64_t>> fired;  // sync, position when fired
  uint32_t handle = 0;
};

void recordSync(uint32_t sync, uint32_t channel, uint32_t, void* user) {
  auto* log = static_cast<SyncLog*>(user);
  log->fired.emplace_back(sync, channel == log->handle ? 1 : 0);
}

TEST_F(Channels, PositionAndEndSyncsFireOnceWhenReadingReachesThem) {
  const uint32_t h = core().streamCreateFile(path.c_str(), 0, 0, kFloatFlags);
  ASSERT_NE(h, 0u);
  SyncLog log;
  log.handle = h;
  const uint32_t end = core().channelSetSync(h, SND_SYNC_END, 0, recordSync, &log);
  const uint32_t at =
      core().channelSetSync(h, SND_SYNC_POS | SND_SYNC_MIXTIME, 10000u * 8, recordSync, &log);
  const uint32_t removed = core().channelSetSync(h, SND_SYNC_POS, 20000u * 8, recordSync, &log);
  ASSERT_TRUE(end && at && removed);
  // The loop below reads past frame 20000, so a sync that survived removal would add a third entry
  // and fail the count.
  EXPECT_TRUE(core().channelRemoveSync(h, removed));
  std::vector<float> block(441 * 2);
  int reads = 0;
  size_t firedAfter = 0;
  while (core().channelGetData(h, block.data(), uint32_t(block.size() * 4)) > 0) {
    ++reads;
    if (log.fired.size() == 1 && !firedAfter) firedAfter = size_t(reads);
  }
  ASSERT_EQ(log.fired.size(), 2u);
  EXPECT_EQ(log.fired[0].first, at);
  // With full blocks, 22 reads end at frame 9702 and the 23rd at 10143, so 10000 / 441 + 1 = 23.
  EXPECT_EQ(firedAfter, 10000u / 441 + 1);  // the read that reached frame 10000
  EXPECT_EQ(log.fired[1].first, end);
  EXPECT_EQ(log.fired[1].second, 1u);
  // Reading again after a seek back passes the position again.
  ASSERT_TRUE(core().channelSetPosition(h, 9000u * 8, SND_POS_BYTE));
  readFrames(h, 2, 2000);
  // Frames 9000 to 11000 cross the position sync again but stay short of the end, so exactly one
  // entry is added: a position sync stays armed after firing.
  EXPECT_EQ(log.fired.size(), 3u);
  core().streamFree(h);
}

struct HookLog {
  std::vector<int> order;
  int id = 0;
  float gain = 1.0f;
};

// Length is in bytes, hence the division by 4. The buffer is changed in place, so each hook works
// on what the one before it left.
void hook(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) {
  auto* log = static_cast<HookLog*>(user);
  log->order.push_back(log->id);
  for (uint32_t i = 0; i < length / 4; ++i) buffer[i] *= log->gain;
}

TEST_F(Channels, HooksRunHighestPriorityFirstAndNeverAfterRemoval) {
  const uint32_t h = core().streamCreateFile(path.c_str(), 0, 0, kFloatFlags);
  ASSERT_NE(h, 0u);
  HookLog low{{}, -5, 0.5f}, high{{}, 2000, 1.0f}, mid{{}, 10, 2.0f};
  const uint32_t a = core().channelSetDSP(h, hook, &low, -5);
  const uint32_t b = core().channelSetDSP(h, hook, &high, 2000);
  const uint32_t c = core().channelSetDSP(h, hook, &mid, 10);
  ASSERT_TRUE(a && b && c);
  // The gains show the order: 2 then 0.5 (a different order would show
  // the same product, so the order test is the next one).
  std::vector<float> block(100 * 2);
  ASSERT_GT(core().channelGetData(h, block.data(), uint32_t(block.size() * 4)), 0);
  ASSERT_EQ(low.order.size(), 1u);
  ASSERT_EQ(high.order.size(), 1u);
  ASSERT_EQ(mid.order.size(), 1u);
  // 2.0 and 0.5 cancel out, so the block matches the source only if both hooks ran.
  for (size_t i = 0; i < block.size(); ++i) ASSERT_FLOAT_EQ(block[i], source[i] * 2.0f * 0.5f);
  EXPECT_TRUE(core().channelRemoveDSP(h, c));
  EXPECT_FALSE(core().channelRemoveDSP(h, c));
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_HANDLE);
  ASSERT_GT(core().channelGetData(h, block.data(), uint32_t(block.size() * 4)), 0);
  EXPECT_EQ(mid.order.size(), 1u);
  EXPECT_EQ(low.order.size(), 2u);
  // The first read took 100 frames, or 200 floats, so this block starts at source[200]. With the
  // doubling hook gone, only the 0.5 remains.
  for (size_t i = 0; i < block.size(); ++i) ASSERT_FLOAT_EQ(block[i], source[200 + i] * 0.5f);
  core().streamFree(h);
}

int g_orderStep = 0;
// Stores the running call number in the hook's own int. A second run in the same read would
// overwrite it, so the values 1 to 4 also show that each hook ran once.
void orderHook(uint32_t, uint32_t, float*, uint32_t, void* user) {
  *static_cast<int*>(user) = ++g_orderStep;
}

TEST_F(Channels, EqualAndDifferentPrioritiesKeepTheirOrder) {
  const uint32_t h = core().streamCreateFile(path.c_str(), 0, 0, kFloatFlags);
  ASSERT_NE(h, 0u);
  int first = 0, second = 0, third = 0, last = 0;
  // Added out of order on purpose: 2001 has to overtake both earlier hooks, while the two at 1000
  // have to keep the order in which they were added.
  core().channelSetDSP(h, orderHook, &second, 1000);
  core().channelSetDSP(h, orderHook, &last, -1000);
  core().channelSetDSP(h, orderHook, &first, 2001);
  core().channelSetDSP(h, orderHook, &third, 1000);
  std::vector<float> block(64);
  ASSERT_GT(core().channelGetData(h, block.data(), 256), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(third, 3);
  EXPECT_EQ(last, 4);
  core().streamFree(h);
}

TEST_F(Channels, FreedAndUnknownHandlesAreRefused) {
  const uint32_t h = core().streamCreateFile(path.c_str(), 0, 0, kFloatFlags);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(core().streamFree(h));
  EXPECT_FALSE(core().streamFree(h));
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_HANDLE);
  float buffer[16];
  EXPECT_EQ(core().channelGetData(h, buffer, sizeof buffer), -1);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_HANDLE);
  EXPECT_EQ(core().channelGetLength(0, SND_POS_BYTE), UINT64_MAX);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_HANDLE);
  snd_channel_info info{};
  EXPECT_FALSE(core().channelGetInfo(12345, &info));
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_HANDLE);
}

TEST_F(Channels, LastErrorBelongsToTheCallingThread) {
  EXPECT_EQ(core().streamCreateFile(tempPath("missing.mp3").c_str(), 0, 0, kFloatFlags), 0u);
  ASSERT_EQ(core().errorGetCode(), SND_ERROR_FILEOPEN);
  // A value the test does not expect, so SND_OK can only come from the thread's own query.
  int other = -2;
  std::thread([&] {
    other = core().errorGetCode();
    // A successful open and free here must not disturb the error held for the first thread.
    const uint32_t h = core().streamCreateFile(path.c_str(), 0, 0, kFloatFlags);
    core().streamFree(h);
  }).join();
  EXPECT_EQ(other, SND_OK);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_FILEOPEN);
}

TEST_F(Channels, FreeingWhileAnotherThreadReadsIsSafe) {
  const uint32_t h = core().streamCreateFile(path.c_str(), 0, 0, kFloatFlags);
  ASSERT_NE(h, 0u);
  std::atomic<bool> started{false};
  std::thread reader([&] {
    std::vector<float> block(256);
    for (int i = 0; i < 100000; ++i) {
      started = true;
      // Only a handle error ends the loop early. The free may also land between the read and the
      // seek, so the seek's result is ignored and the next read notices.
      if (core().channelGetData(h, block.data(), 1024) < 0 &&
          core().errorGetCode() == SND_ERROR_HANDLE)
        return;
      // Going back to the start keeps the reads from running into the end, so they keep decoding
      // until the free.
      core().channelSetPosition(h, 0, SND_POS_BYTE);
    }
  });
  // Not an ASSERT: returning before the join would destroy a joinable thread, which terminates the
  // program.
  EXPECT_TRUE(waitUntil([&] { return started.load(); }));
  EXPECT_TRUE(core().streamFree(h));
  reader.join();
}

}  // namespace
}  // namespace dj::test
