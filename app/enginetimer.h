#pragma once

#include <QList>
#include <QObject>
#include <cstdint>

class QTimer;

namespace dj::common {

class ManualTimerClock;

// A timer for the engine and the decks, used where they would use a QTimer.
// Normally it is a QTimer on the owner's event loop. While a
// ManualTimerClock is installed, timers made from then on fire only when that
// clock is advanced, so an offline renderer runs them on its own time and two
// renders behave the same.
class EngineTimer : public QObject {
  Q_OBJECT
 public:
  explicit EngineTimer(QObject* parent = nullptr);
  ~EngineTimer() override;

  void setInterval(int ms);
  int interval() const { return m_intervalMs; }
  void setSingleShot(bool on);
  bool isSingleShot() const { return m_singleShot; }
  void start(int ms);
  void start();
  void stop();
  bool isActive() const;

 signals:
  void timeout();

 private:
  friend class ManualTimerClock;
  QTimer* m_timer = nullptr;            // without a manual clock
  ManualTimerClock* m_clock = nullptr;  // with one
  int m_intervalMs = 0;
  bool m_singleShot = false;
  bool m_active = false;
  double m_dueSeconds = 0.0;
  uint64_t m_armOrder = 0;  // orders timers due at the same time
};

// The clock of an offline run. Install it before the engine and the decks
// make their timers; from then on EngineTimer::start arms against now(), and
// advanceTo fires every timer that falls due, in order of due time, with
// now() reading each timer's due time while its timeout runs. One thread
// uses it (the renderer runs the engine in its own thread).
class ManualTimerClock {
 public:
  ManualTimerClock();  // installs itself; at most one at a time
  ~ManualTimerClock();
  ManualTimerClock(const ManualTimerClock&) = delete;
  ManualTimerClock& operator=(const ManualTimerClock&) = delete;

  static ManualTimerClock* installed();

  double now() const { return m_nowSeconds; }
  void advanceTo(double seconds);

 private:
  friend class EngineTimer;
  void arm(EngineTimer* timer);
  void disarm(EngineTimer* timer);
  EngineTimer* nextDue(double untilSeconds, const QList<EngineTimer*>& skip) const;

  double m_nowSeconds = 0.0;
  uint64_t m_armCounter = 0;
  QList<EngineTimer*> m_timers;  // every timer bound to this clock
};

}  // namespace dj::common
