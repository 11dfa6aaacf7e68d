#pragma once

#include <QString>
#include <functional>

// Marks the beginning and end of a function in the log, with the time it
// took: "orvato: BEGIN: name" and "orvato: END__: name - Took 0.012s".
//
// A Step is one of the steps of the start (or of a library's load) whose
// time is worth a line in every run's log: its end line goes to the step
// sink when one is set. Every other line is a Detail, for the sink.
class TraceScope {
 public:
  enum Kind { Detail, Step };

  explicit TraceScope(const char* name, Kind kind = Detail);
  ~TraceScope();
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

  // Seams for tests: the monotonic clock in seconds and the line sinks.
  // Without a step sink, steps' end lines go to the sink with the rest.
  using Clock = std::function<double()>;
  using Sink = std::function<void(const QString&)>;
  static void setClock(Clock clock);
  static void setSink(Sink sink, Sink stepSink = {});

  static QString beginLine(const char* name);
  static QString endLine(const char* name, double seconds);

 private:
  double m_start;
  const char* m_name;
  Kind m_kind;
};

namespace dj {

// x bounded to the closed interval between a and b, given in either order.
float clamp_value(float x, float a, float b);

}  // namespace dj
