#pragma once

#include <QThread>
#include <atomic>

namespace dj::dbase {

// A library worker that runs until its queue is empty and then ends; its
// owner starts it again for later requests. Such a worker is created,
// started and deleted on the GUI thread only.
//
// A request can land while the worker leaves its loop: after its last empty
// check, before it has ended. The owner then sees it running and does not
// start it, so nobody would read the request. Hence the owner connects
// finished() (queued) to a slot that calls restartIfWorkLeft: it waits for
// the old run and starts a new one when work came in meanwhile.
class RestartableThread : public QThread {
  Q_OBJECT
 public:
  explicit RestartableThread(QObject* parent = nullptr);
  // Subclasses call stop() in their own destructors, while their queues
  // still exist.
  ~RestartableThread() override;

  // GUI thread: starts the worker unless it is running or its start is
  // already on the way.
  void startIfIdle(Priority priority);
  // GUI thread, from the slot connected to finished(): when this was the
  // last run started, waits for it and starts it again if work is waiting
  // (and no stop was asked). True when it was the last run.
  bool restartIfWorkLeft(Priority priority);
  // Asks the current run to end after its current item, and waits until it
  // has; any thread. Nothing is started again.
  void stop();
  // Whether requests are waiting; any thread.
  virtual bool hasWork() const = 0;

  // For tests: called by every run between its last empty check and its
  // return. Process-wide; nullptr for none.
  using LeavingHook = void (*)(RestartableThread* thread);
  static void setLeavingHook(LeavingHook hook);

 public slots:
  // Asks the current run to end after its current item.
  void stop_thread_recieved();

 protected:
  // The worker's loop: returns when its queue is empty or a stop was asked.
  virtual void runQueue() = 0;
  // How a run is started: at once, unless a subclass hands the start to
  // someone who starts it later (a start queue).
  virtual void launch(Priority priority) { start(priority); }
  bool stopRequested() const { return m_stop.load(std::memory_order_acquire); }

 private:
  void run() final;
  // After wait(): QThread::wait gives the race checker no ordering, the
  // run's last store does.
  void joinFinishedRun();

  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_finished{true};
  std::atomic<bool> m_launching{false};  // launched, its run not yet begun
  int m_runs = 0;  // runs started whose finished() was not yet handled; GUI thread
};

}  // namespace dj::dbase
