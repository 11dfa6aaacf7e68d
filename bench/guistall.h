#pragma once

// The GUI-thread stall probe: a 1 ms timer on the thread that creates it,
// recording the longest gap between two of its ticks. A gap longer than a
// frame (16 ms) is a stall the user would see. Benchmarks report it as a
// counter; it asserts nothing.
//
//   GuiStallProbe probe;          // on the GUI thread, before the work
//   ... run the event loop while the work goes on ...
//   state.counters["stall_ms"] = probe.longestGapMs();
//
// With recordGaps() it also keeps every gap, for percentiles and for
// finding what ran when the longest ones happened.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "bench/benchclock.h"

class GuiStallProbe {
 public:
  // One gap between two ticks: when it ended (ns since start()), its
  // length and the thread's CPU time in it.
  struct Gap {
    qint64 endNs;
    qint64 ns;
    qint64 busyNs;
  };

  GuiStallProbe() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    start();
  }

  // Starts (again) from no gap at all.
  void start() {
    m_longestNs = 0;
    m_longestBusyNs = 0;
    m_clock.start();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    m_startMonotonicNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    m_lastNs = 0;
    m_lastCpuNs = threadCpuNs();
    m_gaps.clear();
    m_timer.start();
  }
  // Keeps every gap from now on (room for `expected` without reallocating).
  void recordGaps(size_t expected = 200000) {
    m_record = true;
    m_gaps.reserve(expected);
  }
  const std::vector<Gap>& gaps() const { return m_gaps; }
  // A time of gaps() (ns since start()) on the monotonic clock, in ns.
  qint64 monotonicNs(qint64 sinceStartNs) const { return m_startMonotonicNs + sinceStartNs; }
  // The gap that `percent` of the recorded gaps do not exceed, in ms.
  double percentileGapMs(double percent) const {
    if (m_gaps.empty()) return 0;
    std::vector<qint64> lengths;
    lengths.reserve(m_gaps.size());
    for (const Gap& gap : m_gaps) lengths.push_back(gap.ns);
    const size_t rank =
        std::min(lengths.size() - 1,
                 size_t(std::max(1.0, std::ceil(percent / 100.0 * double(lengths.size())))) - 1);
    std::nth_element(lengths.begin(), lengths.begin() + rank, lengths.end());
    return double(lengths[rank]) / 1e6;
  }
  void stop() {
    tick();
    m_timer.stop();
  }
  // Of the longest gaps, the most CPU time the thread itself spent between
  // two ticks, in milliseconds: the work that held the loop, apart from
  // the time a busy machine did not schedule the thread.
  double longestBusyMs() const { return double(m_longestBusyNs) / 1e6; }
  // The longest time the thread's event loop did not run the timer, in
  // milliseconds, up to now.
  double longestGapMs() const {
    const qint64 current = m_timer.isActive() ? m_clock.nsecsElapsed() - m_lastNs : 0;
    return double(std::max(m_longestNs, current)) / 1e6;
  }

 private:
  void tick() {
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 cpu = threadCpuNs();
    m_longestNs = std::max(m_longestNs, now - m_lastNs);
    m_longestBusyNs = std::max(m_longestBusyNs, cpu - m_lastCpuNs);
    if (m_record) m_gaps.push_back({now, now - m_lastNs, cpu - m_lastCpuNs});
    m_lastNs = now;
    m_lastCpuNs = cpu;
  }

  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_startMonotonicNs = 0;
  qint64 m_lastNs = 0;
  qint64 m_longestNs = 0;
  qint64 m_lastCpuNs = 0;
  qint64 m_longestBusyNs = 0;
  bool m_record = false;
  std::vector<Gap> m_gaps;
};
