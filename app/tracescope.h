#pragma once

#include <QString>
#include <functional>

// Marks the beginning and end of a function in the log, with the time it
// took: "orvato: BEGIN: name" and "orvato: END__: name - Took 0.012s".
class TraceScope {
 public:
  explicit TraceScope(const char* name);
  ~TraceScope();
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

  // Seams for tests: the monotonic clock in seconds and the line sink.
  using Clock = std::function<double()>;
  using Sink = std::function<void(const QString&)>;
  static void setClock(Clock clock);
  static void setSink(Sink sink);

  static QString beginLine(const char* name);
  static QString endLine(const char* name, double seconds);

 private:
  double m_start;
  const char* m_name;
};

namespace dj {

// x bounded to the closed interval between a and b, given in either order.
float clamp_value(float x, float a, float b);

}  // namespace dj
