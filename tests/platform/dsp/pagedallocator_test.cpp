// A container on PagedAllocator grows to megabytes without the heap's
// knowing, and its pages leave the resident set the moment it goes.

#include "platform/dsp/pagedallocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "tests/support/heapinuse.h"
#include "tests/support/residentset.h"

namespace dj::dsp {
namespace {

using test::heapInUse;
using test::residentBytes;

using Samples = std::vector<std::int16_t, PagedAllocator<std::int16_t>>;

TEST(PagedAllocator, ALongTracksSignalGrowsOutsideTheHeapAndLeavesNothingResident) {
  // As a track's analysis keeps its decimated signal: 16-bit samples in
  // blocks, on a thread of its own, to 8 MB.
  constexpr std::size_t kBlock = 16384;
  constexpr std::size_t kSamples = 4u << 20;
  const long long residentBefore = residentBytes();
  long long heapGrowth = 0;
  long long residentHeld = 0;
  bool intact = true;
  std::thread analysis([&] {
    const long long heapBefore = heapInUse();
    Samples kept;
    for (std::size_t at = 0; at < kSamples; at += kBlock) {
      kept.resize(at + kBlock);
      for (std::size_t i = 0; i < kBlock; ++i) kept[at + i] = std::int16_t((at + i) % 32749);
    }
    for (std::size_t i = 0; i < kSamples && intact; i += 4093)
      intact = kept[i] == std::int16_t(i % 32749);
    heapGrowth = heapInUse() - heapBefore;
    residentHeld = residentBytes() - residentBefore;
    kept = {};
  });
  analysis.join();
  const long long residentAfter = residentBytes() - residentBefore;

  EXPECT_TRUE(intact) << "the samples did not survive the growth";
  ASSERT_GT(residentHeld, 6ll << 20) << "the signal was not resident in the first place";
  EXPECT_LT(heapGrowth, 1ll << 20) << "the signal came from the heap";
  EXPECT_LT(residentAfter, 1ll << 20);
}

}  // namespace
}  // namespace dj::dsp
