#include "app/enginetimer.h"

#include <QList>
#include <QTimer>
#include <algorithm>
#include <atomic>

namespace dj::common {

namespace {
std::atomic<ManualTimerClock*> g_clock{nullptr};
}

EngineTimer::EngineTimer(QObject* parent) : QObject(parent), m_clock(g_clock.load()) {
  // Without a manual clock the QTimer is made when the timer first starts:
  // the views make many timers that never run.
  if (m_clock) m_clock->m_timers.append(this);
}

EngineTimer::~EngineTimer() {
  if (m_clock && ManualTimerClock::installed() == m_clock) m_clock->m_timers.removeAll(this);
}

void EngineTimer::setInterval(int ms) {
  m_intervalMs = std::max(0, ms);
  if (m_timer) m_timer->setInterval(m_intervalMs);
}

void EngineTimer::setSingleShot(bool on) {
  m_singleShot = on;
  if (m_timer) m_timer->setSingleShot(on);
}

void EngineTimer::start(int ms) {
  setInterval(ms);
  start();
}

void EngineTimer::start() {
  if (m_clock) {
    m_clock->arm(this);
    return;
  }
  if (!m_timer) {
    m_timer = new QTimer(this);
    m_timer->setInterval(m_intervalMs);
    m_timer->setSingleShot(m_singleShot);
    connect(m_timer, &QTimer::timeout, this, &EngineTimer::timeout);
  }
  m_timer->start();
}

void EngineTimer::stop() {
  if (m_timer) m_timer->stop();
  m_active = false;
}

bool EngineTimer::isActive() const { return m_timer ? m_timer->isActive() : m_active; }

ManualTimerClock::ManualTimerClock() {
  ManualTimerClock* expected = nullptr;
  g_clock.compare_exchange_strong(expected, this);
}

ManualTimerClock::~ManualTimerClock() {
  for (EngineTimer* timer : std::as_const(m_timers)) timer->m_active = false;
  ManualTimerClock* expected = this;
  g_clock.compare_exchange_strong(expected, nullptr);
}

ManualTimerClock* ManualTimerClock::installed() { return g_clock.load(); }

void ManualTimerClock::arm(EngineTimer* timer) {
  timer->m_active = true;
  timer->m_dueSeconds = m_nowSeconds + timer->m_intervalMs / 1000.0;
  timer->m_armOrder = ++m_armCounter;
}

EngineTimer* ManualTimerClock::nextDue(double untilSeconds,
                                      const QList<EngineTimer*>& skip) const {
  EngineTimer* next = nullptr;
  for (EngineTimer* timer : m_timers) {
    if (!timer->m_active || timer->m_dueSeconds > untilSeconds || skip.contains(timer)) continue;
    if (!next || timer->m_dueSeconds < next->m_dueSeconds ||
        (timer->m_dueSeconds == next->m_dueSeconds && timer->m_armOrder < next->m_armOrder))
      next = timer;
  }
  return next;
}

void ManualTimerClock::advanceTo(double seconds) {
  // A timeout may start, stop or delete timers, so the next due one is looked
  // up afresh after each. A zero-interval repeating timer would never let
  // time move; it fires once per advance instead.
  QList<EngineTimer*> firedAtZero;
  while (EngineTimer* timer = nextDue(seconds, firedAtZero)) {
    if (timer->m_intervalMs == 0 && !timer->m_singleShot) firedAtZero.append(timer);
    m_nowSeconds = std::max(m_nowSeconds, timer->m_dueSeconds);
    if (timer->m_singleShot) {
      timer->m_active = false;
    } else {
      arm(timer);
    }
    emit timer->timeout();
  }
  m_nowSeconds = std::max(m_nowSeconds, seconds);
}

}  // namespace dj::common
