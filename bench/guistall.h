#pragma once

// The GUI-thread stall probe: a 1 ms timer on the thread that creates it,
// recording the longest gap between two of its ticks. A gap longer than a
// frame (16 ms) is a stall the user would see. Benchmarks report it as a
// counter; it asserts nothing.
//
//   GuiStallProbe probe;          // on the GUI thread, before the work
//   ... run the event loop while the work goes on ...
//   state.counters["stall_ms"] = probe.longestGapMs();

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <ctime>

class GuiStallProbe {
 public:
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
    m_lastNs = 0;
    m_lastCpuNs = threadCpuNs();
    m_timer.start();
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
  static qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
  }
  void tick() {
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 cpu = threadCpuNs();
    m_longestNs = std::max(m_longestNs, now - m_lastNs);
    m_longestBusyNs = std::max(m_longestBusyNs, cpu - m_lastCpuNs);
    m_lastNs = now;
    m_lastCpuNs = cpu;
  }

  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_lastNs = 0;
  qint64 m_longestNs = 0;
  qint64 m_lastCpuNs = 0;
  qint64 m_longestBusyNs = 0;
};
