#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace dj::audio {

// The parts of a decoded stream a waveform scan has covered, as sorted,
// disjoint byte ranges, and the choice of what to scan next.
class ScannedRanges {
 public:
  struct Range {
    qint64 start = 0;  // bytes of the decoded stream
    qint64 end = 0;    // exclusive
    bool operator==(const Range&) const = default;
  };

  // Records a scanned range, joining it with every range it touches or
  // overlaps. An empty range changes nothing.
  void add(Range range);
  void clear() { m_ranges.clear(); }
  const std::vector<Range>& ranges() const { return m_ranges; }

  // The range to scan next when the scan wants to go on from `position`:
  // from there up to the next scanned range (or the end), skipping a scanned
  // range the position lies in; with nothing left after the position, the
  // first gap from the start. Nothing when the whole stream is scanned.
  std::optional<Range> next(qint64 position, qint64 length) const;

  // "Scanned Intervals: [start end] [start end] "
  QString describe() const;

 private:
  std::vector<Range> m_ranges;
};

}  // namespace dj::audio
