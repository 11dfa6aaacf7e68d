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
#include <QObject>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
// scheduling itself (the test runs with the privilege the real service has)
// unless told to refuse, and records each request.
class FakeRealtimeKit : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
  Q_PROPERTY(int MaxRealtimePriority READ maxRealtimePriority SCRIPTABLE true)
  Q_PROPERTY(int MinNiceLevel READ minNiceLevel SCRIPTABLE true)
  Q_PROPERTY(qlonglong RTTimeUSecMax READ rtTimeUSecMax SCRIPTABLE true)
 public:
  bool refuse = false;
  std::atomic<qulonglong> lastThread{0};
  std::atomic<int> lastPriority{0};
  std::atomic<int> calls{0};

  int maxRealtimePriority() const { return 20; }
  int minNiceLevel() const { return -15; }
  qlonglong rtTimeUSecMax() const { return 5'000'000; }

 public slots:
  Q_SCRIPTABLE void MakeThreadRealtime(qulonglong thread, uint priority) {
    ++calls;
    lastThread = thread;
    lastPriority = int(priority);
    if (refuse) {
      sendErrorReply(QDBusError::AccessDenied, "Operation not permitted");
      return;
    }
    sched_param param{};
    param.sched_priority = int(priority);
    sched_setscheduler(pid_t(thread), SCHED_FIFO, &param);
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
};

// The scheduler's calls wait for the service, which answers on this
// thread's event loop: the call runs on another thread.
SchedulingResult applyWhileServing(ThreadScheduler& scheduler, pid_t tid, ThreadRole role) {
  SchedulingResult result;
  std::atomic<bool> done{false};
  std::thread caller([&] {
    result = scheduler.apply(tid, role);
    done = true;
  });
  // Each of its calls on the bus gives up after a few seconds.
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  caller.join();
  return result;
}

// What the tests below set on their threads: the audio's and the
// controllers' real-time priorities and the decoders' nice level.
std::string missingPrivilege() { return dj::test::missingSchedulingPrivilege(8, -5); }

TEST(ThreadScheduling, RealtimeKitOnTheBusIsAskedFirst) {
  // The stand-in service sets what it grants with this process's rights.
  DJ_SKIP_WITHOUT(missingPrivilege());
  dj::test::SessionBus bus;
  if (bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  QDBusConnection service = QDBusConnection::connectToBus(QString(bus.address), "fake-rtkit");
  ASSERT_TRUE(service.isConnected());
  FakeRealtimeKit rtkit;
  ASSERT_TRUE(service.registerObject(
      "/org/freedesktop/RealtimeKit1", &rtkit,
      QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableProperties));
  ASSERT_TRUE(service.registerService("org.freedesktop.RealtimeKit1"));
  ThreadScheduler scheduler(ThreadScheduler::Options{{QString(bus.address)}, true});

  struct Case {
    ThreadRole role;
    int policy;
    int value;  // the FIFO priority, or the nice level
  };
  for (const Case& c :
       {Case{ThreadRole::Audio, SCHED_FIFO, 8}, Case{ThreadRole::ControllerInput, SCHED_FIFO, 6}}) {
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

// Gives up the privilege to exceed the resource limits (for the calling
// thread, the only one of a forked child), so the limit decides as for a
// user's process.
bool dropNicePrivilege() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

// Runs the promoter on two threads in a child process without the
// privilege, at the given real-time priority limit, and no bus; returns
// what it reported, then the threads' policies and the number of reports.
std::string promoteInChild(rlim_t rtprio) {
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

// Neither way allowed: the program says so once, with what to do, and its
// threads run on at normal priority.
TEST(ThreadScheduling, BothWaysRefusedAreSaidOnce) {
  const std::string refused = promoteInChild(0);
  EXPECT_EQ(refused.rfind("Audio runs without real-time priority: ", 0), 0u) << refused;
  EXPECT_NE(refused.find("(RLIMIT_RTPRIO) is 0"), std::string::npos) << refused;
  EXPECT_NE(refused.find("'audio' group"), std::string::npos) << refused;
  EXPECT_NE(refused.find("\npolicy 0 0\nreports 1"), std::string::npos) << refused;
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
