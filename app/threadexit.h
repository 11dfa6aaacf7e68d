#pragma once

#include <QThread>
#include <atomic>
#include <thread>

namespace dj::common {

// The end of a QThread's run(), in a way the race checker sees. Debian's Qt
// is not built with ThreadSanitizer and QThread::wait() waits on a futex, so
// wait() orders nothing in its eyes: an object destroyed after wait() shows
// a false race with what run() wrote. run() marks its end as its last act;
// after wait(), the owner awaits the mark, which orders everything run() did
// before what follows.
class ThreadExit {
 public:
  // run()'s last act.
  void mark() noexcept { m_done.store(true, std::memory_order_release); }
  // After thread.wait(): returns once run()'s mark is seen (at once when
  // the thread never ran).
  void await(const QThread& thread) const {
    while (thread.isFinished() && !m_done.load(std::memory_order_acquire))
      std::this_thread::yield();
  }

 private:
  std::atomic<bool> m_done{false};
};

}  // namespace dj::common
