#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace dj::platform {

// What a thread does decides how it is scheduled:
// - Audio: device callback threads. Real-time (SCHED_FIFO, or SCHED_RR as
//   RealtimeKit sets it) above every other thread of ours. With a JACK
//   server in use, at the priority the server gives its clients' process
//   threads (it says which: Debian's runs them 5 below its own 10), so that
//   no thread of ours preempts the one that mixes for it, and an output on
//   another device is its equal. Without one, at 8. A rank above what
//   RealtimeKit hands out (its MaxRealtimePriority) is set directly where
//   this process may; where it may not, the thread runs at RealtimeKit's
//   ceiling.
// - ControllerInput: MIDI and HID input, which carry the DJ's hands to the
//   engine. Real-time below the rank the audio threads got (never under 1).
// - Decoder: decoders and beat clocks, which keep the audio's rings full.
//   Nice -5: ahead of the GUI and the workers, still under the normal
//   scheduler. (Analysis and other background work run nicer than normal,
//   see threadpriority.h.)
enum class ThreadRole { Audio, ControllerInput, Decoder };

struct RoleScheduling {
  int fifoPriority;  // 0: not real-time, `nice` applies
  int nice;
};
// `jackClientPriority`: the real-time priority a JACK server in use gives
// its clients' process threads; 0 when none is in use or it runs none.
RoleScheduling schedulingFor(ThreadRole role, int jackClientPriority = 0);

struct SchedulingResult {
  bool granted = false;
  QString how;      // "RealtimeKit" or "direct" when granted
  QString refusal;  // why neither way worked, when not granted
  // The real-time priority the thread got when granted, the one asked for
  // when refused; 0 for a nice level alone.
  int fifoPriority = 0;
};

// Asks for a role's scheduling of one thread of this process: through
// RealtimeKit when a bus offers that service, else directly
// (sched_setscheduler / setpriority, which RLIMIT_RTPRIO and RLIMIT_NICE or
// the privilege to exceed them allow). Every call may wait on a D-Bus round
// trip: never call it from an audio thread.
//
// RealtimeKit demands a bound on the processor time a real-time thread may
// take without sleeping (RLIMIT_RTTIME). Once a thread was made real-time
// either way, a real-time thread of this process that runs past half that
// bound (a second without one; a callback on a device that never blocks)
// gets SIGXCPU and is dropped to normal scheduling, rather than the process
// being killed at the bound or, without one, holding its processor; this
// handler is installed only where SIGXCPU had its default action.
class ThreadScheduler {
 public:
  struct Options {
    // The D-Bus addresses to look for RealtimeKit on, in order. Empty: the
    // system bus, then the session bus.
    QStringList busAddresses;
    // False: RealtimeKit is not asked (a process without any bus).
    bool useBus = true;
  };

  ThreadScheduler();
  explicit ThreadScheduler(Options options);

  // The process's own scheduler, on the system and session buses.
  static ThreadScheduler& shared();

  // A thread placed while the JACK priority changes ends at the new rank.
  SchedulingResult apply(pid_t tid, ThreadRole role);
  // The calling thread.
  SchedulingResult applyToCurrentThread(ThreadRole role);

  // Any thread, without waiting: the priority a JACK server now in use
  // gives its clients (0: none in use). Threads scheduled from now on take
  // their rank from it; those already running move with rerank().
  void setJackClientPriority(int priority);
  int jackClientPriority() const { return m_jackPriority.load(std::memory_order_relaxed); }
  // Counts the changes of the JACK priority, so a control thread can tell
  // when to rerank.
  uint64_t rankChanges() const { return m_rankChanges.load(std::memory_order_acquire); }
  // Schedules every real-time thread this scheduler placed again, at the
  // ranks of now (the audio threads first, so the controllers follow the
  // rank they got); threads that ended or are no longer real-time are
  // forgotten. Waits on D-Bus as apply() does.
  void rerank();

 private:
  // `belowAudio`: how far below the audio's rank the role runs, so that
  // RealtimeKit's ceiling caps it as far below.
  SchedulingResult applyWanted(pid_t tid, const RoleScheduling& wanted, int belowAudio);
  SchedulingResult throughRealtimeKit(pid_t tid, const RoleScheduling& wanted, int belowAudio);
  static SchedulingResult directly(pid_t tid, const RoleScheduling& wanted);

  const Options m_options;
  std::atomic<bool> m_noService{false};  // no bus offered RealtimeKit
  std::atomic<int> m_serviceCeiling{0};  // RealtimeKit's MaxRealtimePriority; 0 before it answered
  std::atomic<int> m_jackPriority{0};
  std::atomic<uint64_t> m_rankChanges{0};
  std::mutex m_placedMutex;
  std::vector<std::pair<pid_t, ThreadRole>> m_placed;  // real-time threads granted
  // The lowest rank an audio thread got, and at which count of rank changes
  // (under m_placedMutex).
  int m_audioRank = 0;
  uint64_t m_audioRankAt = 0;
};

// Starts `thread`, which as its first act (from QThread::started, before
// run()) takes the scheduling of `role` from the shared scheduler.
void startAs(QThread* thread, ThreadRole role);

// Any thread, without waiting: how many real-time threads of this process
// were dropped to normal scheduling for running past the soft limit.
int realtimeThreadsDropped();

// The text the program shows once when audio threads stay at normal
// priority: "Audio runs without real-time priority: " + refusal + what to do
// to allow `fifoPriority` (0: the audio's rank without a JACK server).
QString withoutRealtimeMessage(const QString& refusal, int fifoPriority = 0);

// Applies Audio scheduling to threads that announce themselves, on a thread
// of its own, so that whoever hands over a thread id never waits on D-Bus.
// The first refusal is passed to `report` (on the worker's thread), later
// ones are not: the program says it once.
class AudioThreadPromoter {
 public:
  using Report = std::function<void(const QString& message)>;
  explicit AudioThreadPromoter(ThreadScheduler& scheduler, Report report);
  ~AudioThreadPromoter();
  AudioThreadPromoter(const AudioThreadPromoter&) = delete;
  AudioThreadPromoter& operator=(const AudioThreadPromoter&) = delete;

  // Control threads (takes a short lock): schedules thread `tid` soon.
  void promote(pid_t tid);
  // Control threads (takes a short lock): soon reranks every real-time
  // thread the scheduler placed (ThreadScheduler::rerank).
  void rerank();
  // Waits until every thread handed over so far was dealt with.
  void flush();
  // Control threads: a sound thread this does not place (a JACK server's
  // process thread for our client) runs without real-time priority, for
  // `refusal`. Passed to `report` (on the calling thread) as a refusal of
  // its own would be: only when nothing was said before.
  void reportRefusal(const QString& refusal, int fifoPriority);

 private:
  void run();

  ThreadScheduler& m_scheduler;
  const Report m_report;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<pid_t> m_waiting;
  bool m_busy = false;
  bool m_rerank = false;
  bool m_stop = false;
  bool m_reported = false;
  std::thread m_thread;
};

}  // namespace dj::platform
