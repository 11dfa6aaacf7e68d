/*
 * Turns timed steps into sorted spans, then charges time and xruns to each span's kind. own() cuts
 * the spans, and tally() sums them and asks kindAt() who owns each xrun. That lookup is a binary
 * search, so steps must arrive ordered by start.
 */
#include "tools/soak/xrunsteps.h"

#include <algorithm>

namespace dj::tools {

std::vector<XrunSteps::Span> XrunSteps::own(const std::vector<Step>& steps, int64_t window) {
  std::vector<Span> spans;
  spans.reserve(steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    // A `to` left at 0 counts as returning at `from`.
    int64_t to = std::max(steps[i].from, steps[i].to) + window;
    // With window 50, a step 0 to 100 followed by one at 120 owns 0 to 120, not 150.
    if (i + 1 < steps.size()) to = std::min(to, steps[i + 1].from);
    if (to > steps[i].from) spans.push_back({steps[i].kind, steps[i].from, to});
  }
  return spans;
}

std::vector<XrunSteps::Row> XrunSteps::tally(const std::vector<Span>& spans,
                                             const std::vector<int64_t>& xruns, int64_t start,
                                             int64_t end, const QString& rest) {
  std::vector<Row> rows{{rest, 0, 0, 0.0}};
  const auto row = [&](const QString& kind) -> Row& {
    for (Row& r : rows)
      if (r.kind == kind) return r;
    // May reallocate, so a Row& from an earlier call must not be used after this.
    rows.push_back({kind, 0, 0, 0.0});
    return rows.back();
  };
  int64_t covered = 0;
  for (const Span& s : spans) {
    const int64_t from = std::max(s.from, start);
    const int64_t to = std::min(s.to, end);
    Row& r = row(s.kind);
    // Counts spans outside the range too; they add no seconds.
    ++r.count;
    if (to > from) {
      r.seconds += double(to - from) * 1e-9;
      covered += to - from;
    }
  }
  rows.front().seconds = std::max<int64_t>(0, end - start - covered) * 1e-9;
  for (const int64_t t : xruns) {
    if (t < start || t >= end) continue;
    ++row(kindAt(spans, t, rest)).xruns;
  }
  return rows;
}

QString XrunSteps::kindAt(const std::vector<Span>& spans, int64_t t, const QString& rest,
                          int64_t* at) {
  // The last span starting at or before t.
  auto it = std::upper_bound(spans.begin(), spans.end(), t,
                             [](int64_t v, const Span& s) { return v < s.from; });
  if (it == spans.begin()) return rest;
  --it;
  // The end is exclusive.
  if (t >= it->to) return rest;
  if (at) *at = it->from;
  return it->kind;
}

}  // namespace dj::tools
