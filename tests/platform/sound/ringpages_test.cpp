// The rings an audio thread writes into are in memory once they are made:
// its first pass over them takes no page fault (a fault on an audio thread
// costs time there and can wait behind another thread's mapping changes).

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/sound/core/pushqueue.h"
#include "platform/sound/encoder/encoderjob.h"
#include "platform/sound/mix/splitsource.h"
#include "tests/support/pagefaults.h"

namespace dj::snd {
namespace {

using test::threadMinorFaults;

// Pages of [from, from + bytes) not in memory.
size_t pagesMissing(const void* from, size_t bytes) {
  const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t first = uintptr_t(from) & ~(page - 1);
  const uintptr_t end = uintptr_t(from) + bytes;
  std::vector<unsigned char> resident((end - first + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0) return SIZE_MAX;
  size_t missing = 0;
  for (unsigned char r : resident) missing += (r & 1) ? 0 : 1;
  return missing;
}

TEST(RingPages, APushQueueTakesNoFaultOnItsFirstPass) {
  // Larger than any block the allocator keeps, so it comes fresh from the
  // system.
  coremodule::PushQueue queue(size_t(1) << 20, 2);
  const std::vector<float> block(4096, 0.5f);
  const long before = threadMinorFaults();
  for (size_t i = 0; i < queue.capacity() / block.size(); ++i)
    ASSERT_TRUE(queue.write(block.data(), block.size()));
  // The 4 MB ring faulted in here would take a thousand.
  EXPECT_LE(threadMinorFaults() - before, 4);
}

// The recorder's queue: twenty seconds of the mix, which a recording's
// first twenty seconds would otherwise fault in page by page. Its writer
// thread brings it into memory as it starts.
struct NullSink : encodermodule::EncoderSink {
  bool write(const uint8_t*, size_t bytes) override { return (out += bytes, true); }
  bool finish() override { return true; }
  uint64_t bytesOut() const override { return out; }
  uint64_t out = 0;
};

TEST(RingPages, AnEncoderQueueTakesNoFaultOnItsFirstPass) {
  encodermodule::PcmFormat format;
  format.rate = 48000;
  encodermodule::EncoderJob job(std::make_unique<NullSink>(), format, size_t(8) << 20);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!job.queueInMemory() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::yield();
  ASSERT_TRUE(job.queueInMemory());
  // Twenty seconds of stereo, faster than the writer drains it.
  const std::vector<float> block(8192, 0.25f);
  const long before = threadMinorFaults();
  for (int i = 0; i < 48000 * 2 * 20 / 8192; ++i) job.feed(block.data(), block.size());
  // The 8 MB ring faulted in here would take two thousand.
  EXPECT_LE(threadMinorFaults() - before, 4);
  EXPECT_TRUE(job.finish());
}

// The writer populates the queue while the hook may already be writing:
// what was pushed before comes out unchanged.
TEST(RingPages, PopulatingAnEncoderQueueKeepsWhatItHolds) {
  encodermodule::ByteQueue queue(size_t(1) << 20);
  std::vector<uint8_t> in(queue.capacity() / 2);
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 7 + 3);
  ASSERT_TRUE(queue.push(in.data(), in.size()));
  ASSERT_TRUE(queue.populate());
  std::vector<uint8_t> out(in.size());
  ASSERT_EQ(queue.pop(out.data(), out.size()), in.size());
  EXPECT_EQ(out, in);
}

// Just enough of a core for a split source to be made and freed.
uint32_t twoChannels(snd_node*) { return 2; }
void release(snd_node*) {}

TEST(RingPages, ASplitSourceRingIsInMemoryOnceMade) {
  snd_core_api core{};
  core.nodeChannels = &twoChannels;
  core.nodeRelease = &release;
  mixmodule::SplitSource source(&core, nullptr, 192000);
  ASSERT_EQ(source.channels(), 2u);
  EXPECT_EQ(pagesMissing(source.frameAt(0), size_t(source.capacity()) * 2 * sizeof(float)), 0u);
}

}  // namespace
}  // namespace dj::snd
