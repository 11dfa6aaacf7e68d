#include "platform/system/touchedallocations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "tests/support/pagefaults.h"

namespace dj::platform {
namespace {

using test::threadMinorFaults;

// Above the most that glibc's allocator serves from its heaps (32 MiB), so
// that each block is a fresh mapping, never memory used and freed before.
constexpr std::size_t kBlockBytes = std::size_t(40) << 20;

// The page faults taken writing all of a block allocated now.
long faultsWritingAFreshBlock() {
  const std::unique_ptr<char[]> block(new char[kBlockBytes]);
  const long before = threadMinorFaults();
  std::memset(block.get(), 1, kBlockBytes);
  return threadMinorFaults() - before;
}

// A block handed out while a scope lives is in memory already, and zeroed
// as a fresh page would be, also while scopes overlap and after the first
// of them ended.
TEST(TouchedAllocations, ABlockHandedOutInAScopeIsInMemoryAlready) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator hands out its own memory";
#endif
  if (std::getenv("MALLOC_PERTURB_")) GTEST_SKIP() << "the allocator fills blocks already";
  {
    const TouchedAllocations touched;
    EXPECT_LE(faultsWritingAFreshBlock(), 4);
    const std::unique_ptr<char[]> block(new char[kBlockBytes]);
    bool allZero = true;
    for (std::size_t i = 0; i < kBlockBytes; i += 4096) allZero = allZero && block[i] == 0;
    EXPECT_TRUE(allZero);
  }
  std::optional<TouchedAllocations> first(std::in_place);
  const TouchedAllocations second;
  first.reset();
  EXPECT_LE(faultsWritingAFreshBlock(), 4);
}

}  // namespace
}  // namespace dj::platform
