#include "platform/system/threadscheduling.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/boundedwait.h"
#include "tests/support/freshprocess.h"
#include "tests/support/privileges.h"
#include "tests/support/sessionbus.h"

namespace {

using dj::platform::SchedulingResult;
using dj::platform::ThreadRole;
using dj::platform::ThreadScheduler;

// A thread that only waits, to be scheduled from outside.
class IdleThread {
 public:
  IdleThread()
      : m_thread([this] {
          m_tid = ::gettid();
          std::unique_lock lock(m_mutex);
          m_done.wait(lock, [this] { return m_stop; });
        }) {
    while (m_tid.load() == 0) std::this_thread::yield();
  }
  ~IdleThread() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_done.notify_all();
    m_thread.join();
  }
  pid_t tid() const { return m_tid.load(); }
  int policy() const { return sched_getscheduler(tid()) & ~SCHED_RESET_ON_FORK; }
  int fifoPriority() const {
    sched_param param{};
    sched_getparam(tid(), &param);
    return param.sched_priority;
  }
  int nice() const { return getpriority(PRIO_PROCESS, id_t(tid())); }

 private:
  std::atomic<pid_t> m_tid{0};
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_stop = false;
  std::thread m_thread;
};

// Stands in for RealtimeKit: grants what it is asked by setting the thread's
// scheduling itself as the real one does (SCHED_RR, not inherited by the
// threads it starts), with this process's rights (where the test runs
// without the privilege the real service has, the grant is only recorded),
// unless told to refuse; refuses a priority above its ceiling, as the real
// one does. Records each request, and holds the answer to the next
// MakeThreadRealtime when told to.
class FakeRealtimeKit : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
  Q_PROPERTY(int MaxRealtimePriority READ maxRealtimePriority SCRIPTABLE true)
  Q_PROPERTY(int MinNiceLevel READ minNiceLevel SCRIPTABLE true)
  Q_PROPERTY(qlonglong RTTimeUSecMax READ rtTimeUSecMax SCRIPTABLE true)
 public:
  bool refuse = false;
  int ceiling = 20;
  qlonglong rtTimeLimit = 5'000'000;
  std::atomic<qulonglong> lastThread{0};
  std::atomic<int> lastPriority{0};
  std::atomic<int> calls{0};
  std::map<qulonglong, int> granted;  // the real-time priority last granted to each thread
  bool holdNext = false;

  int maxRealtimePriority() const { return ceiling; }
  int minNiceLevel() const { return -15; }
  qlonglong rtTimeUSecMax() const { return rtTimeLimit; }

  bool holding() const { return m_heldThread != 0; }
  int heldPriority() const { return m_heldPriority; }
  // Grants the request held and answers it.
  void releaseHeld() {
    grant(m_heldThread, m_heldPriority);
    m_heldConnection.send(m_held.createReply());
    m_heldThread = 0;
  }

 public slots:
  Q_SCRIPTABLE void MakeThreadRealtime(qulonglong thread, uint priority) {
    ++calls;
    lastThread = thread;
    lastPriority = int(priority);
    if (refuse || int(priority) > ceiling) {
      sendErrorReply(QDBusError::AccessDenied, "Operation not permitted");
      return;
    }
    if (holdNext) {
      holdNext = false;
      setDelayedReply(true);
      m_held = message();
      m_heldConnection = connection();
      m_heldThread = thread;
      m_heldPriority = int(priority);
      return;
    }
    grant(thread, int(priority));
  }
  Q_SCRIPTABLE void MakeThreadHighPriority(qulonglong thread, int nice) {
    ++calls;
    lastThread = thread;
    lastPriority = nice;
    if (refuse)
      sendErrorReply(QDBusError::AccessDenied, "Operation not permitted");
    else
      setpriority(PRIO_PROCESS, id_t(thread), nice);
  }

 private:
  void grant(qulonglong thread, int priority) {
    granted[thread] = priority;
    sched_param param{};
    param.sched_priority = priority;
    sched_setscheduler(pid_t(thread), SCHED_RR | SCHED_RESET_ON_FORK, &param);
  }

  QDBusMessage m_held;
  QDBusConnection m_heldConnection{QString()};
  qulonglong m_heldThread = 0;
  int m_heldPriority = 0;
};

// A private bus with the stand-in service on it. `ready` is false when no
// bus could be started.
struct RealtimeKitOnABus {
  RealtimeKitOnABus()
      : service(QDBusConnection::connectToBus(QString(bus.address),
                                              "fake-rtkit:" + QString(bus.address))) {
    ready = !bus.address.isEmpty() && service.isConnected() &&
            service.registerObject("/org/freedesktop/RealtimeKit1", &rtkit,
                                   QDBusConnection::ExportScriptableSlots |
                                       QDBusConnection::ExportScriptableProperties) &&
            service.registerService("org.freedesktop.RealtimeKit1");
  }
  ~RealtimeKitOnABus() { QDBusConnection::disconnectFromBus(service.name()); }
  ThreadScheduler::Options options() const { return {{QString(bus.address)}, true}; }

  dj::test::SessionBus bus;
  QDBusConnection service;
  FakeRealtimeKit rtkit;
  bool ready = false;
};

// Runs `work` on a thread of its own while this thread's event loop serves
// the stand-in service; finish() (or the end of the scope) serves until the
// work ended, which is bounded as each call on the bus gives up after a few
// seconds.
class ServedWork {
 public:
  explicit ServedWork(std::function<void()> work)
      : m_thread([this, work = std::move(work)] {
          work();
          m_done = true;
        }) {}
  ~ServedWork() { finish(); }
  void finish() {
    if (!m_thread.joinable()) return;
    while (!m_done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    m_thread.join();
  }

 private:
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

// Serves the stand-in service until `done` holds or `limit` passed; returns
// whether it holds.
bool serveUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Gives up the privilege to exceed the resource limits (for the calling
// thread alone: capabilities are a thread's own), so the limit decides as
// for a user's process.
bool dropNicePrivilege() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

// The scheduler's calls wait for the service, which answers on this
// thread's event loop: the call runs on another thread, which may first give
// up the privilege to schedule beyond the process's limits.
SchedulingResult applyWhileServing(ThreadScheduler& scheduler, pid_t tid, ThreadRole role,
                                   bool withoutPrivilege = false) {
  SchedulingResult result;
  ServedWork([&] {
    if (withoutPrivilege && !dropNicePrivilege()) {
      result.refusal = "the privilege could not be dropped";
      return;
    }
    result = scheduler.apply(tid, role);
  }).finish();
  return result;
}

// What the tests below set on their threads: the audio's and the
// controllers' real-time priorities and the decoders' nice level.
std::string missingPrivilege() { return dj::test::missingSchedulingPrivilege(8, -5); }

TEST(ThreadScheduling, RealtimeKitOnTheBusIsAskedFirst) {
  // The stand-in service sets what it grants with this process's rights.
  DJ_SKIP_WITHOUT(missingPrivilege());
  RealtimeKitOnABus service;
  if (service.bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  ASSERT_TRUE(service.ready);
  FakeRealtimeKit& rtkit = service.rtkit;
  ThreadScheduler scheduler(service.options());

  struct Case {
    ThreadRole role;
    int policy;
    int value;  // the FIFO priority, or the nice level
  };
  for (const Case& c :
       {Case{ThreadRole::Audio, SCHED_RR, 8}, Case{ThreadRole::ControllerInput, SCHED_RR, 6}}) {
    SCOPED_TRACE(int(c.role));
    IdleThread thread;
    const SchedulingResult result = applyWhileServing(scheduler, thread.tid(), c.role);
    EXPECT_TRUE(result.granted) << result.refusal.toStdString();
    EXPECT_EQ(result.how.toStdString(), "RealtimeKit");
    EXPECT_EQ(rtkit.lastThread.load(), qulonglong(thread.tid()));
    EXPECT_EQ(rtkit.lastPriority.load(), c.value);
    EXPECT_EQ(thread.policy(), c.policy);
    EXPECT_EQ(thread.fifoPriority(), c.value);
  }
  // A nice level alone is set directly where the limit allows (it does here),
  // without a call on the bus.
  {
    IdleThread decoder;
    const int before = rtkit.calls;
    const SchedulingResult result =
        applyWhileServing(scheduler, decoder.tid(), ThreadRole::Decoder);
    EXPECT_TRUE(result.granted) << result.refusal.toStdString();
    EXPECT_EQ(result.how.toStdString(), "direct");
    EXPECT_EQ(rtkit.calls, before);
    EXPECT_EQ(decoder.nice(), -5);
  }
  // The process limits its real-time threads' time as the service demands.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
  EXPECT_LE(limit.rlim_cur, rlim_t(rtkit.rtTimeUSecMax()));

  // A service that refuses leaves the direct way, which this process has.
  rtkit.refuse = true;
  IdleThread refused;
  const int before = rtkit.calls;
  const SchedulingResult result = applyWhileServing(scheduler, refused.tid(), ThreadRole::Audio);
  EXPECT_EQ(rtkit.calls, before + 1);
  EXPECT_TRUE(result.granted);
  EXPECT_EQ(result.how.toStdString(), "direct");
  EXPECT_EQ(refused.policy(), SCHED_FIFO);
}

// Without a bus the thread is scheduled directly, where the limits or the
// privilege to exceed them allow it.
TEST(ThreadScheduling, WithoutABusTheThreadIsScheduledDirectly) {
  DJ_SKIP_WITHOUT(missingPrivilege());
  ThreadScheduler scheduler(ThreadScheduler::Options{{}, false});
  IdleThread audio, input, decoder;
  EXPECT_EQ(scheduler.apply(audio.tid(), ThreadRole::Audio).how.toStdString(), "direct");
  EXPECT_EQ(scheduler.apply(input.tid(), ThreadRole::ControllerInput).how.toStdString(), "direct");
  EXPECT_EQ(scheduler.apply(decoder.tid(), ThreadRole::Decoder).how.toStdString(), "direct");
  EXPECT_EQ(audio.policy(), SCHED_FIFO);
  EXPECT_EQ(audio.fifoPriority(), 8);
  EXPECT_EQ(input.policy(), SCHED_FIFO);
  EXPECT_EQ(input.fifoPriority(), 6);
  // Below the audio's, and above nothing of a JACK server's (10).
  EXPECT_LT(input.fifoPriority(), audio.fifoPriority());
  EXPECT_LT(audio.fifoPriority(), 10);
  EXPECT_EQ(decoder.policy(), SCHED_OTHER);
  EXPECT_EQ(decoder.nice(), -5);
}

// Runs the promoter on two threads in a child process without the
// privilege, at the given real-time priority limit, and no bus, beside a
// JACK server whose clients run at `jack` (0: none); returns what it
// reported, then the threads' policies and the number of reports.
std::string promoteInChild(rlim_t rtprio, int jack = 0) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    rlimit limit{rtprio, rtprio};
    std::string out;
    if (setrlimit(RLIMIT_RTPRIO, &limit) != 0 || !dropNicePrivilege()) {
      out = "setup failed";
    } else {
      ThreadScheduler scheduler(ThreadScheduler::Options{{}, false});
      scheduler.setJackClientPriority(jack);
      int reports = 0;
      {
        dj::platform::AudioThreadPromoter promoter(scheduler, [&](const QString& message) {
          ++reports;
          out += message.toStdString();
        });
        IdleThread first, second;
        promoter.promote(first.tid());
        promoter.promote(second.tid());
        promoter.flush();
        out += "\npolicy " + std::to_string(first.policy()) + " " +
               std::to_string(second.policy()) + "\nreports " + std::to_string(reports);
      }
    }
    (void)!write(pipeEnds[1], out.data(), out.size());
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string got;
  char buffer[512];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, size_t(n));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return got;
}

// Neither way allowed: the program says so once, with what to do (the
// limit that would allow the rank asked for), and its threads run on at
// normal priority.
TEST(ThreadScheduling, BothWaysRefusedAreSaidOnce) {
  for (const int jack : {0, 65}) {
    SCOPED_TRACE(jack);
    const std::string refused = promoteInChild(0, jack);
    const std::string rank = jack > 0 ? std::to_string(jack) : "8";
    EXPECT_EQ(refused.rfind("Audio runs without real-time priority: ", 0), 0u) << refused;
    EXPECT_NE(refused.find("(RLIMIT_RTPRIO) is 0, below " + rank), std::string::npos) << refused;
    EXPECT_NE(refused.find("'audio' group"), std::string::npos) << refused;
    EXPECT_NE(refused.find("rtprio, of at least " + rank + ")"), std::string::npos) << refused;
    EXPECT_NE(refused.find("\npolicy 0 0\nreports 1"), std::string::npos) << refused;
  }
}

// A JACK server in use decides the ranks: the audio threads beside its
// clients' process threads, the controllers' below; those already running
// move when it comes and goes.
TEST(ThreadScheduling, AJackServerInUseRanksTheThreads) {
  DJ_SKIP_WITHOUT(dj::test::missingSchedulingPrivilege(8));
  ThreadScheduler scheduler(ThreadScheduler::Options{{}, false});
  dj::platform::AudioThreadPromoter promoter(scheduler, nullptr);
  IdleThread audio, input;
  promoter.promote(audio.tid());
  ASSERT_TRUE(scheduler.apply(input.tid(), ThreadRole::ControllerInput).granted);
  promoter.flush();
  EXPECT_EQ(audio.fifoPriority(), 8);
  EXPECT_EQ(input.fifoPriority(), 6);

  struct Case {
    int jack;
    int audio;
    int input;
  };
  for (const Case& c : {Case{5, 5, 3}, Case{2, 2, 1}, Case{0, 8, 6}}) {
    const uint64_t changes = scheduler.rankChanges();
    scheduler.setJackClientPriority(c.jack);
    EXPECT_EQ(scheduler.rankChanges(), changes + 1);
    promoter.rerank();
    promoter.flush();
    EXPECT_EQ(audio.policy(), SCHED_FIFO) << "JACK at " << c.jack;
    EXPECT_EQ(audio.fifoPriority(), c.audio) << "JACK at " << c.jack;
    EXPECT_EQ(input.fifoPriority(), c.input) << "JACK at " << c.jack;
    // A thread that starts now gets the same.
    IdleThread later;
    ASSERT_TRUE(scheduler.apply(later.tid(), ThreadRole::Audio).granted);
    EXPECT_EQ(later.fifoPriority(), c.audio) << "JACK at " << c.jack;
  }
}

// A thread that places itself (a controller's input) while the JACK rank
// changes: the service's answer is held until the rank changed and the
// placed threads were reranked. The thread still ends at the new rank.
TEST(ThreadScheduling, AThreadPlacedWhileTheRankChangesTakesTheNewRank) {
  RealtimeKitOnABus service;
  if (service.bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  ASSERT_TRUE(service.ready);
  ThreadScheduler scheduler(service.options());
  IdleThread audio, input;
  ASSERT_TRUE(applyWhileServing(scheduler, audio.tid(), ThreadRole::Audio).granted);
  service.rtkit.holdNext = true;
  SchedulingResult result;
  ServedWork placing([&] { result = scheduler.apply(input.tid(), ThreadRole::ControllerInput); });
  ASSERT_TRUE(serveUntil([&] { return service.rtkit.holding(); }));
  EXPECT_EQ(service.rtkit.heldPriority(), 6);
  scheduler.setJackClientPriority(5);
  ServedWork([&] { scheduler.rerank(); }).finish();
  service.rtkit.releaseHeld();
  placing.finish();

  EXPECT_TRUE(result.granted) << result.refusal.toStdString();
  EXPECT_EQ(result.fifoPriority, 3);
  EXPECT_EQ(service.rtkit.granted[qulonglong(input.tid())], 3);
  // Where the stand-in could set what it granted, the rerank found the
  // audio thread real-time and moved it too.
  if (dj::test::missingSchedulingPrivilege(8).empty()) {
    EXPECT_EQ(input.fifoPriority(), 3);
    EXPECT_EQ(audio.fifoPriority(), 5);
    EXPECT_EQ(service.rtkit.granted[qulonglong(audio.tid())], 5);
  }
}

// Beside a JACK server whose clients run above RealtimeKit's ceiling (20 by
// default, JACK's at 65 here), where this process may not set the rank
// directly: the audio gets the ceiling and the controllers stay below it,
// whichever was placed first.
TEST(ThreadScheduling, AboveRealtimeKitsCeilingControllersStayBelowTheAudio) {
  RealtimeKitOnABus service;
  if (service.bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  ASSERT_TRUE(service.ready);
  const bool serviceSets = dj::test::missingSchedulingPrivilege(20).empty();
  // No real-time priority allowed without the privilege (which the threads
  // that place give up), as for a user outside the audio group.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &before), 0);
  rlimit none = before;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_RTPRIO, &none), 0);

  for (const bool audioFirst : {true, false}) {
    SCOPED_TRACE(audioFirst ? "audio first" : "controllers first");
    ThreadScheduler scheduler(service.options());
    scheduler.setJackClientPriority(65);
    IdleThread audio, input;
    SchedulingResult audioResult, inputResult;
    if (audioFirst)
      audioResult = applyWhileServing(scheduler, audio.tid(), ThreadRole::Audio, true);
    inputResult = applyWhileServing(scheduler, input.tid(), ThreadRole::ControllerInput, true);
    if (!audioFirst)
      audioResult = applyWhileServing(scheduler, audio.tid(), ThreadRole::Audio, true);

    EXPECT_TRUE(audioResult.granted) << audioResult.refusal.toStdString();
    EXPECT_EQ(audioResult.how.toStdString(), "RealtimeKit");
    EXPECT_EQ(audioResult.fifoPriority, 20);
    EXPECT_TRUE(inputResult.granted) << inputResult.refusal.toStdString();
    EXPECT_EQ(inputResult.fifoPriority, 18);
    EXPECT_EQ(service.rtkit.granted[qulonglong(audio.tid())], 20);
    EXPECT_EQ(service.rtkit.granted[qulonglong(input.tid())], 18);
    if (serviceSets) {
      EXPECT_EQ(audio.fifoPriority(), 20);
      EXPECT_EQ(input.fifoPriority(), 18);
    }
  }
  setrlimit(RLIMIT_RTPRIO, &before);
}

// The same server, where this process may set the rank itself: the audio
// runs at its clients' rank, the JACK thread's equal, and the controllers
// below; once the service's ceiling is known it is not asked.
TEST(ThreadScheduling, AboveRealtimeKitsCeilingTheRankIsSetDirectly) {
  DJ_SKIP_WITHOUT(dj::test::missingSchedulingPrivilege(65));
  RealtimeKitOnABus service;
  if (service.bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  ASSERT_TRUE(service.ready);
  ThreadScheduler scheduler(service.options());
  scheduler.setJackClientPriority(65);
  IdleThread audio, input, later;
  const SchedulingResult first = applyWhileServing(scheduler, audio.tid(), ThreadRole::Audio);
  EXPECT_EQ(first.how.toStdString(), "direct");
  EXPECT_EQ(audio.fifoPriority(), 65);
  const int calls = service.rtkit.calls;
  const SchedulingResult controller =
      applyWhileServing(scheduler, input.tid(), ThreadRole::ControllerInput);
  EXPECT_EQ(controller.how.toStdString(), "direct");
  EXPECT_EQ(input.fifoPriority(), 63);
  EXPECT_EQ(applyWhileServing(scheduler, later.tid(), ThreadRole::Audio).fifoPriority, 65);
  EXPECT_EQ(later.fifoPriority(), 65);
  EXPECT_EQ(service.rtkit.calls, calls);
}

// A real-time thread that never sleeps (a callback on a device that never
// blocks), on RealtimeKit's way with its usual bound of 200 ms: it is
// dropped to normal scheduling, and so is the next one, rather than the
// process being killed. Runs in a process of its own, which the kernel may
// kill.
TEST(ThreadScheduling, ARealtimeThreadThatNeverSleepsIsDroppedNotKilled) {
  DJ_SKIP_WITHOUT(missingPrivilege());
  if (!dj::test::SessionBus::available()) GTEST_SKIP() << "no dbus-daemon";
  dj::test::inFreshProcess([] {
    RealtimeKitOnABus service;
    ASSERT_TRUE(service.ready);
    service.rtkit.rtTimeLimit = 200'000;
    ThreadScheduler scheduler(service.options());
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      std::atomic<pid_t> tid{0};
      std::atomic<bool> go{false}, dropped{false};
      std::atomic<int> policyAfter{-1};
      std::thread spinning([&] {
        // As a user's thread, which may lower its own scheduling only so
        // far (RealtimeKit's flag stays).
        dropped = dropNicePrivilege();
        tid = ::gettid();
        if (!dj::test::waitUntil([&] { return go.load(); }, std::chrono::seconds(30)) || !dropped)
          return;
        // Spins while real-time, for 3 s at most.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while ((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_RR &&
               std::chrono::steady_clock::now() < until) {
        }
        policyAfter = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
      });
      while (tid == 0) std::this_thread::yield();
      const SchedulingResult result = applyWhileServing(scheduler, tid, ThreadRole::Audio);
      EXPECT_EQ(result.how.toStdString(), "RealtimeKit");
      go = true;
      spinning.join();
      EXPECT_TRUE(dropped);
      EXPECT_EQ(policyAfter.load(), SCHED_OTHER);
    }
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
    EXPECT_EQ(limit.rlim_max, rlim_t(200'000));
    EXPECT_EQ(limit.rlim_cur, rlim_t(100'000));
    // Each drop is counted, for the engine to tell.
    EXPECT_EQ(dj::platform::realtimeThreadsDropped(), 2);
  });
}

// The same on the direct way, where nothing asks for a bound: without a
// hard limit the thread is dropped after a second rather than holding its
// processor for good, and a hard limit is left as it was.
TEST(ThreadScheduling, OnTheDirectWayARealtimeThreadThatNeverSleepsIsDroppedToo) {
  DJ_SKIP_WITHOUT(missingPrivilege());
  dj::test::inFreshProcess([] {
    // No hard limit where this process may lift one (an earlier case's
    // RealtimeKit left one).
    rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_RTTIME, &none);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &before), 0);
    ThreadScheduler scheduler(ThreadScheduler::Options{{}, false});
    std::atomic<bool> placed{false};
    std::atomic<int> policyAfter{-1};
    std::thread spinning([&] {
      if (scheduler.applyToCurrentThread(ThreadRole::Audio).how != "direct") return;
      placed = true;
      // Spins while real-time, for 10 s at most.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while ((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_FIFO &&
             std::chrono::steady_clock::now() < until) {
      }
      policyAfter = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    });
    spinning.join();
    ASSERT_TRUE(placed);
    EXPECT_EQ(policyAfter.load(), SCHED_OTHER);
    EXPECT_EQ(dj::platform::realtimeThreadsDropped(), 1);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
    EXPECT_EQ(limit.rlim_max, before.rlim_max);
    const rlim_t soft = before.rlim_max == RLIM_INFINITY ? 1'000'000 : before.rlim_max / 2;
    EXPECT_EQ(limit.rlim_cur, std::min(before.rlim_cur, soft));
  });
}

// A thread that announced itself and ended before the promoter reached it
// (a device's rate probe) was refused nothing: only what the threads that
// play were refused is said, and then once.
TEST(ThreadScheduling, AThreadThatEndedIsNoRefusal) {
  ThreadScheduler scheduler(ThreadScheduler::Options{{}, false});
  std::vector<std::string> reports;
  std::mutex reportsMutex;
  dj::platform::AudioThreadPromoter promoter(scheduler, [&](const QString& message) {
    std::lock_guard lock(reportsMutex);
    reports.push_back(message.toStdString());
  });
  std::atomic<pid_t> endedTid{0};
  std::thread([&] { endedTid = ::gettid(); }).join();
  // The id is free once the kernel has let go of the thread.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::syscall(SYS_tgkill, ::getpid(), endedTid.load(), 0) == 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  ASSERT_EQ(errno, ESRCH) << "the ended thread's id still names a thread";
  promoter.promote(endedTid);
  promoter.flush();
  IdleThread playing;
  promoter.promote(playing.tid());
  promoter.flush();
  std::lock_guard lock(reportsMutex);
  if (playing.policy() == SCHED_FIFO) {
    EXPECT_TRUE(reports.empty()) << reports.front();
  } else {
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front().find("No such process"), std::string::npos) << reports.front();
  }
}

}  // namespace

#include "threadscheduling_test.moc"
