#pragma once

#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dj::view {

// The animation clock of the scrolling waveforms while smooth animation is
// on: a thread that ticks at the published target frame rate. Each tick
// emits update() on the GUI thread (this object's thread), where every
// connected view reads the decks' positions itself.
//
// The thread never waits for the GUI thread: it posts a tick only while no
// tick is pending, so a busy GUI thread skips frames instead of queuing
// them, and destroying the clock never waits for a tick to be handled. The
// destructor stops and wakes the thread and joins it; a tick still posted
// dies with the object.
class animation_loop_thread : public QThread {
  Q_OBJECT
 public:
  explicit animation_loop_thread(QObject* parent = nullptr);  // starts at once
  ~animation_loop_thread() override;

  // The frame period the thread uses for a published target rate: a rate of
  // 0 or below, or not finite, counts as 60 frames per second.
  static std::chrono::nanoseconds framePeriod(float targetFps);

  // Ticks posted and ticks skipped because one was still pending.
  long long postedTicks() const { return m_posted.load(std::memory_order_relaxed); }
  long long skippedTicks() const { return m_skipped.load(std::memory_order_relaxed); }

 signals:
  void update();

 protected:
  void run() override;

 private:
  void deliver();  // GUI thread: one tick

  std::mutex m_mutex;  // guards m_stop for the wake-up
  std::condition_variable m_wake;
  bool m_stop = false;
  std::atomic<bool> m_pending{false};
  std::atomic<long long> m_posted{0};
  std::atomic<long long> m_skipped{0};
};

}  // namespace dj::view
