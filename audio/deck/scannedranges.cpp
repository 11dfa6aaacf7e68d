/*
 * Keeps scanned ranges sorted with a gap between neighbours: add() merges whatever touches, and
 * next() relies on that to take the space between one range's end and the following start as
 * unscanned.
 */
#include "audio/deck/scannedranges.h"

#include <algorithm>

namespace dj::audio {

void ScannedRanges::add(Range range) {
  if (range.start >= range.end) return;
  // Everything that touches or overlaps the new range melts into it.
  auto first = std::find_if(m_ranges.begin(), m_ranges.end(),
                            [&](const Range& r) { return r.end >= range.start; });
  auto last = first;
  // Touching counts as well as overlap: adding [10 20] to [0 10] [20 30] leaves the single range
  // [0 30].
  while (last != m_ranges.end() && last->start <= range.end) {
    range.start = std::min(range.start, last->start);
    range.end = std::max(range.end, last->end);
    ++last;
  }
  first = m_ranges.erase(first, last);
  // The erase gave back the position where the merged range belongs, so the order holds.
  m_ranges.insert(first, range);
}

std::optional<ScannedRanges::Range> ScannedRanges::next(qint64 position, qint64 length) const {
  Range candidate{position, length};
  for (size_t i = 0; i < m_ranges.size(); ++i) {
    const Range& r = m_ranges[i];
    if (r.start > position) {
      candidate = {position, r.start};
      break;
    }
    if (position <= r.end) {
      candidate = {r.end, i + 1 < m_ranges.size() ? m_ranges[i + 1].start : length};
      break;
    }
  }
  if (candidate.start < length) return candidate;

  // Nothing left after the position: go back to the start.
  if (m_ranges.empty()) return length > 0 ? std::optional<Range>(Range{0, length}) : std::nullopt;
  const Range& first = m_ranges.front();
  if (first.start > 0) return Range{0, first.start};
  if (first.end >= length) return std::nullopt;
  // With [0 10] [20 100], length 100 and position 50, the candidate above is the empty [100 100],
  // and this returns [10 20].
  return Range{first.end, m_ranges.size() > 1 ? m_ranges[1].start : length};
}

QString ScannedRanges::describe() const {
  QString text = QStringLiteral("Scanned Intervals: ");
  for (const Range& r : m_ranges) text += QStringLiteral("[%1 %2] ").arg(r.start).arg(r.end);
  return text;
}

}  // namespace dj::audio
