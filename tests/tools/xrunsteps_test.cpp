// The soak's account of where a set's xruns fell: which step owns a moment
// and what each kind of step adds up to.

#include "tools/soak/xrunsteps.h"

#include <gtest/gtest.h>

namespace dj::tools {
namespace {

constexpr int64_t kMs = 1000000;

TEST(XrunSteps, EachXrunGoesToTheStepUnderWayOrToTheRest) {
  // Steps one after another (milliseconds): a load that takes 10, an EQ
  // move at once followed by another, and a load late in the set.
  const std::vector<XrunSteps::Step> steps = {
      {"load", 0, 10 * kMs},
      {"eq", 15 * kMs, 16 * kMs},
      {"eq", 20 * kMs, 20 * kMs},
      {"load", 100 * kMs, 150 * kMs},
  };
  const std::vector<XrunSteps::Span> spans = XrunSteps::own(steps, 10 * kMs);
  // The first load owns until the next step began; the last EQ move and the
  // late load until the window after them ran out.
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(spans[0].to, 15 * kMs);
  EXPECT_EQ(spans[1].to, 20 * kMs);
  EXPECT_EQ(spans[2].to, 30 * kMs);
  EXPECT_EQ(spans[3].to, 160 * kMs);

  const struct {
    int64_t ms;
    const char* kind;
  } moments[] = {{0, "load"},   {14, "load"},  {15, "eq"},     {29, "eq"},   {30, "quiet"},
                 {99, "quiet"}, {159, "load"}, {160, "quiet"}, {-5, "quiet"}};
  for (const auto& m : moments)
    EXPECT_EQ(XrunSteps::kindAt(spans, m.ms * kMs, "quiet"), QString(m.kind)) << m.ms << " ms";

  // Xruns at those moments, the last two outside the set: the rest comes
  // first, then the kinds as they appear, each with the time it owned.
  const std::vector<int64_t> xruns = {0,        14 * kMs,  15 * kMs,  29 * kMs, 30 * kMs,
                                      99 * kMs, 159 * kMs, 160 * kMs, -5 * kMs, 200 * kMs};
  const std::vector<XrunSteps::Row> rows = XrunSteps::tally(spans, xruns, 0, 200 * kMs, "quiet");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].kind, "quiet");
  EXPECT_EQ(rows[0].xruns, 3u);
  EXPECT_NEAR(rows[0].seconds, 0.110, 1e-9);
  EXPECT_EQ(rows[1].kind, "load");
  EXPECT_EQ(rows[1].count, 2u);
  EXPECT_EQ(rows[1].xruns, 3u);
  EXPECT_NEAR(rows[1].seconds, 0.075, 1e-9);
  EXPECT_NEAR(rows[1].perMinute(), 60.0 * 3 / 0.075, 1e-6);
  EXPECT_EQ(rows[2].kind, "eq");
  EXPECT_EQ(rows[2].count, 2u);
  EXPECT_EQ(rows[2].xruns, 2u);
  EXPECT_NEAR(rows[2].seconds, 0.015, 1e-9);
}

}  // namespace
}  // namespace dj::tools
