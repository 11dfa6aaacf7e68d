#include "library/restartablethread.h"
#include "platform/system/fatalsignals.h"
#include "platform/system/threadpriority.h"

#include <thread>

namespace dj::dbase {

namespace {
std::atomic<RestartableThread::LeavingHook> g_leavingHook{nullptr};
}

RestartableThread::RestartableThread(QObject* parent) : QThread(parent) {}

RestartableThread::~RestartableThread() { stop(); }

void RestartableThread::setLeavingHook(LeavingHook hook) { g_leavingHook.store(hook); }

void RestartableThread::startIfIdle(Priority priority) {
  if (isRunning() || m_launching.load(std::memory_order_acquire)) return;
  joinFinishedRun();
  m_stop.store(false, std::memory_order_release);
  m_launching.store(true, std::memory_order_release);
  ++m_runs;
  launch(priority);
}

bool RestartableThread::restartIfWorkLeft(Priority priority) {
  // A finished() of an earlier run arriving after a newer start: the newer
  // run is still going and reports its own end.
  if (m_runs > 0 && --m_runs > 0) return false;
  joinFinishedRun();
  if (!stopRequested() && hasWork()) startIfIdle(priority);
  return true;
}

void RestartableThread::stop() {
  m_stop.store(true, std::memory_order_release);
  joinFinishedRun();
}

void RestartableThread::stop_thread_recieved() { m_stop.store(true, std::memory_order_release); }

void RestartableThread::joinFinishedRun() {
  wait();
  while (isFinished() && !m_finished.load(std::memory_order_acquire)) std::this_thread::yield();
}

void RestartableThread::run() {
  platform::add_signal_stack();
  // Runs begin at the priority they were started with, which for
  // background work is below the GUI thread's.
  platform::lowerCurrentThreadPriority(priority());
  // Cleared here, not at the launch: a launch may be carried out later,
  // while the previous run still counts as finished.
  m_finished.store(false, std::memory_order_relaxed);
  m_launching.store(false, std::memory_order_release);
  runQueue();
  if (LeavingHook hook = g_leavingHook.load()) hook(this);
  m_finished.store(true, std::memory_order_release);
}

}  // namespace dj::dbase
