// Memory that short-lived threads freed in their own arenas goes back to
// the system when asked, as a deck's teardown and an import's end ask.

#include "platform/system/freedmemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "tests/support/residentset.h"

namespace dj::platform {
namespace {

using test::residentBytes;

TEST(FreedMemory, WhatThreadsFreedInTheirArenasLeavesTheResidentSet) {
#ifndef __GLIBC__
  GTEST_SKIP() << "glibc's allocator only";
#else
  // As after a few tracks: a large block came and went, so glibc serves
  // blocks of a track's size from the arenas rather than mapping them.
  void* volatile large = std::malloc(24 << 20);
  std::memset(large, 1, 24 << 20);
  std::free(large);

  constexpr int kThreads = 4;
  constexpr int kBlocks = 16;
  constexpr size_t kBlock = 512 << 10;
  // A block each arena keeps in use above the rest, as a thread's work
  // leaves one (what is freed at an arena's top goes back by itself).
  std::vector<void*> pins(kThreads, nullptr);
  const long long before = residentBytes();
  // Side by side, as a load's threads run, so each works in an arena of
  // its own.
  std::latch allocated(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<void*> blocks;
      for (int b = 0; b < kBlocks; ++b) {
        blocks.push_back(std::malloc(kBlock));
        std::memset(blocks.back(), 1, kBlock);
      }
      pins[size_t(t)] = std::malloc(kBlock + (64 << 10));
      allocated.arrive_and_wait();
      for (void* block : blocks) std::free(block);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const long long freed = residentBytes();
  releaseFreedMemory();
  const long long after = residentBytes();
  for (void* pin : pins) std::free(pin);

  const long long threadsFreed = (long long)kThreads * kBlocks * kBlock;
  ASSERT_GT(freed - before, threadsFreed / 2) << "the blocks were not kept in the first place";
  EXPECT_LT(after - before, threadsFreed / 4);
#endif
}

}  // namespace
}  // namespace dj::platform
