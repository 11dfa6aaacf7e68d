#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace dj::tools {

// Where the xruns of a set fell. Times are steady-clock nanoseconds.
//
// A set is a row of steps done one after another on the engine thread (an
// action, a track load, the outputs rebuilt). A step owns the time from its
// start until `window` after it returned, or until the next step starts if
// that is sooner; the time no step owns is the rest ("nothing changing").
// Each xrun the server reported goes to the owner of its moment, and the
// time each kind owns gives the kind's rate, so a kind that brings xruns on
// stands out against the rest of the same run.
class XrunSteps {
 public:
  struct Step {
    QString kind;
    int64_t from = 0;
    int64_t to = 0;  // when it returned
  };
  // A stretch of time of one kind; spans never overlap.
  struct Span {
    QString kind;
    int64_t from = 0;
    int64_t to = 0;
  };
  struct Row {
    QString kind;
    uint64_t count = 0;  // steps or spans of the kind
    uint64_t xruns = 0;
    double seconds = 0.0;
    double perMinute() const { return seconds > 0.0 ? 60.0 * double(xruns) / seconds : 0.0; }
  };

  // The stretches the steps own, in time order (steps given in time order).
  static std::vector<Span> own(const std::vector<Step>& steps, int64_t window);

  // Tallies the xruns and the time between `start` and `end` by the kind of
  // span each falls in; `rest` names the time no span covers. The rest
  // comes first, then the kinds in the order they first appear; xruns
  // outside [start, end) are left out.
  static std::vector<Row> tally(const std::vector<Span>& spans, const std::vector<int64_t>& xruns,
                                int64_t start, int64_t end, const QString& rest);

  // The kind of span at `t` (or `rest`), for a log line; `at` is set to
  // where that span began (or left alone).
  static QString kindAt(const std::vector<Span>& spans, int64_t t, const QString& rest,
                        int64_t* at = nullptr);
};

}  // namespace dj::tools
