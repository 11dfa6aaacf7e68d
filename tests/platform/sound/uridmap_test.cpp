// The plug-in host's URID map: one number per URI, found without a lock or an
// allocation on the mixing thread, where a URI never mapped before gets 0.

#include "platform/sound/plugin/uridmap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/realtime/nonblocking.h"

namespace dj::test {
namespace {

using snd::pluginmodule::UridMap;

struct Answer {
  LV2_URID id;
  const char* uri;  // unmapped back
};

// Asks as a plug-in's run does: inside the host's real-time scope, in a
// function the RealtimeSanitizer tree checks for locks and allocations.
Answer askInRender(UridMap& map, const char* uri) noexcept DJ_NONBLOCKING {
  const UridMap::RealtimeScope scope;
  const LV2_URID id = map.map(uri);
  return {id, map.unmap(id)};
}

Answer askOutside(UridMap& map, const char* uri) {
  const LV2_URID id = map.map(uri);
  return {id, map.unmap(id)};
}

std::string uriOf(int i) { return "urn:orvato:test:uri:" + std::to_string(i); }

TEST(UridMap, KnownUrisAnswerInARenderAndNewOnesWaitForAControlThread) {
  UridMap map;
  // In order, through one map (ids are handed out from 1).
  const struct {
    const char* what;
    const char* uri;
    bool inRender;
    LV2_URID id;  // 0: refused
  } cases[] = {
      {"first URI, control thread", "urn:a", false, 1},
      {"the same URI again", "urn:a", false, 1},
      {"a known URI inside a render", "urn:a", true, 1},
      {"a new URI inside a render", "urn:b", true, 0},
      {"still new: the render mapped nothing", "urn:b", true, 0},
      {"the new URI from a control thread", "urn:b", false, 2},
      {"now known inside a render", "urn:b", true, 2},
      {"a URI that only shares a prefix", "urn:", false, 3},
      {"an empty URI is a URI", "", false, 4},
      {"no URI at all", nullptr, false, 0},
      {"no URI at all inside a render", nullptr, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = c.inRender ? askInRender(map, c.uri) : askOutside(map, c.uri);
    EXPECT_EQ(a.id, c.id);
    if (c.id == 0) {
      EXPECT_EQ(a.uri, nullptr);
    } else {
      ASSERT_NE(a.uri, nullptr);
      EXPECT_STREQ(a.uri, c.uri);
    }
  }
  EXPECT_EQ(map.unmap(0), nullptr);
  EXPECT_EQ(map.unmap(5), nullptr);
  EXPECT_EQ(map.unmap(~LV2_URID(0)), nullptr);
}

// Past the first table's room the map moves to larger ones: every number
// still unmaps to its URI and every URI is still found inside a render.
TEST(UridMap, ThousandsOfUrisRoundTripThroughEveryGrowth) {
  UridMap map;
  constexpr int kCount = 5000;
  std::vector<std::string> uris;
  for (int i = 0; i < kCount; ++i) uris.push_back(uriOf(i));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(map.map(uris[i].c_str()), LV2_URID(i + 1));
  for (int i = 0; i < kCount; ++i) {
    const Answer a = askInRender(map, uris[i].c_str());
    ASSERT_EQ(a.id, LV2_URID(i + 1)) << uris[i];
    ASSERT_NE(a.uri, nullptr);
    ASSERT_EQ(a.uri, uris[i]);
  }
  EXPECT_EQ(map.unmap(kCount + 1), nullptr);
  // Through the LV2 features, as a plug-in calls them.
  const auto* lv2map = static_cast<const LV2_URID_Map*>(map.mapFeature()->data);
  const auto* lv2unmap = static_cast<const LV2_URID_Unmap*>(map.unmapFeature()->data);
  EXPECT_STREQ(map.mapFeature()->URI, LV2_URID__map);
  EXPECT_STREQ(map.unmapFeature()->URI, LV2_URID__unmap);
  EXPECT_EQ(lv2map->map(lv2map->handle, uris[77].c_str()), 78u);
  EXPECT_STREQ(lv2unmap->unmap(lv2unmap->handle, 78), uris[77].c_str());
}

// A render thread reads while a control thread maps new URIs and the table
// grows under it (the ThreadSanitizer tree checks the hand-over).
TEST(UridMap, ARenderThreadReadsWhileTheTableGrows) {
  UridMap map;
  constexpr int kKnown = 64, kAdded = 4000;
  for (int i = 0; i < kKnown; ++i) map.map(uriOf(i).c_str());
  std::vector<std::string> known, added;
  for (int i = 0; i < kKnown; ++i) known.push_back(uriOf(i));
  for (int i = kKnown; i < kKnown + kAdded; ++i) added.push_back(uriOf(i));
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread render([&] {
    for (int round = 0; !done.load(std::memory_order_acquire) || round < 2; ++round)
      for (int i = 0; i < kKnown; ++i) {
        const Answer a = askInRender(map, known[i].c_str());
        if (a.id != LV2_URID(i + 1) || !a.uri || a.uri != known[i]) wrong.fetch_add(1);
        // A number the control thread may be handing out: nothing yet, or its URI.
        const char* late = map.unmap(LV2_URID(kKnown + 1 + round % kAdded));
        if (late && late != added[round % kAdded]) wrong.fetch_add(1);
      }
  });
  for (int i = 0; i < kAdded; ++i) ASSERT_EQ(map.map(added[i].c_str()), LV2_URID(kKnown + i + 1));
  done.store(true, std::memory_order_release);
  render.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace dj::test
