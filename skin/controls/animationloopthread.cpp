#include "skin/controls/animationloopthread.h"

#include <QMetaObject>
#include <QPointer>
#include <cmath>

#include "app/appsettings.h"

namespace dj::view {

animation_loop_thread::animation_loop_thread(QObject* parent) : QThread(parent) { start(); }

animation_loop_thread::~animation_loop_thread() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  wait();
}

std::chrono::nanoseconds animation_loop_thread::framePeriod(float targetFps) {
  const double fps = std::isfinite(targetFps) && targetFps > 0 ? double(targetFps) : 60.0;
  return std::chrono::nanoseconds(static_cast<long long>(std::llround(1e9 / fps)));
}

void animation_loop_thread::run() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point due = Clock::now();
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stop) {
    // The rate is read every frame, so a change applies at the next one.
    const auto period = framePeriod(app_settings::published()->target_fps);
    due += period;
    const Clock::time_point now = Clock::now();
    // After a late frame (a stalled machine, a changed rate) the clock starts
    // afresh instead of catching up with a burst of ticks.
    if (due <= now || due > now + period) due = now + period;
    if (m_wake.wait_until(lock, due, [this] { return m_stop; })) break;
    if (m_pending.exchange(true, std::memory_order_acq_rel)) {
      m_skipped.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    m_posted.fetch_add(1, std::memory_order_relaxed);
    lock.unlock();
    // Posted to this object, which lives on the GUI thread: the event is
    // dropped if the object is destroyed first.
    QMetaObject::invokeMethod(this, &animation_loop_thread::deliver, Qt::QueuedConnection);
    lock.lock();
  }
}

void animation_loop_thread::deliver() {
  // A view may delete the clock from its tick handler (smooth animation
  // switched off): then there is nothing left to reset.
  const QPointer<animation_loop_thread> self(this);
  emit update();
  if (self) m_pending.store(false, std::memory_order_release);
}

}  // namespace dj::view
