#include "platform/system/threadscheduling.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

namespace dj::platform {

namespace {

constexpr char kService[] = "org.freedesktop.RealtimeKit1";
constexpr char kPath[] = "/org/freedesktop/RealtimeKit1";
constexpr char kInterface[] = "org.freedesktop.RealtimeKit1";
// A service that does not answer within this is taken for absent.
constexpr int kCallTimeoutMs = 2000;
constexpr char kRoleProperty[] = "dj.threadRole";

QDBusConnection connectionFor(const QString& address) {
  if (address == QLatin1String("system")) return QDBusConnection::systemBus();
  if (address == QLatin1String("session")) return QDBusConnection::sessionBus();
  return QDBusConnection::connectToBus(address, QStringLiteral("dj.threadscheduling:") + address);
}

std::optional<QVariant> property(QDBusConnection& bus, const char* name, QString& error) {
  QDBusMessage get = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QString::fromLatin1(kInterface) << QString::fromLatin1(name);
  const QDBusMessage reply = bus.call(get, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return std::nullopt;
  }
  return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

// The soft limit on a real-time thread's processor time without sleeping,
// for the handler below to restore (RLIM_INFINITY: none set).
std::atomic<rlim_t> g_softRealtimeTime{RLIM_INFINITY};
// The real-time threads the handler below dropped; read by the engine's
// tick, which says so. Counted in a signal handler: lock-free.
std::atomic<int> g_realtimeDrops{0};
static_assert(std::atomic<int>::is_always_lock_free);

// SIGXCPU: a real-time thread ran past the soft limit without sleeping. It
// is dropped to normal scheduling, so that the process goes on and the
// desktop gets the processor back. Only system calls and a lock-free
// counter here.
void onRealtimeTimeExceeded(int signal) {
  const int savedErrno = errno;
  const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  if (policy != SCHED_FIFO && policy != SCHED_RR) {
    // Not a real-time thread's overrun (the process's own processor time
    // limit, RLIMIT_CPU): what SIGXCPU does by default.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    errno = savedErrno;
    return;
  }
  // Counted first: at normal priority this thread may wait long before it
  // runs again, and whoever sees it dropped must see it counted.
  g_realtimeDrops.fetch_add(1, std::memory_order_seq_cst);
  // Keeping the flag RealtimeKit set: only the privileged may clear it.
  sched_param param{};
  if (sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &param) != 0)
    g_realtimeDrops.fetch_sub(1, std::memory_order_seq_cst);
  // The kernel moved the soft limit a second on as it sent the signal: put
  // back, the next thread that runs away is warned before the hard limit too.
  rlimit limit{};
  const rlim_t soft = g_softRealtimeTime.load(std::memory_order_relaxed);
  if (soft != RLIM_INFINITY && getrlimit(RLIMIT_RTTIME, &limit) == 0 && limit.rlim_cur != soft) {
    limit.rlim_cur = soft;
    setrlimit(RLIMIT_RTTIME, &limit);
  }
  errno = savedErrno;
}

// Takes SIGXCPU where nothing else of the process has (it still has its
// default action, which ends the process).
void handleRealtimeOverruns() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGXCPU, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
        current.sa_handler != SIG_DFL)
      return;
    struct sigaction action {};
    action.sa_handler = onRealtimeTimeExceeded;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXCPU, &action, nullptr);
  });
}

// Without a hard limit to take half of (the direct way, where nothing asks
// for one): the soft limit in microseconds.
constexpr rlim_t kSoftRealtimeTimeUsec = 1'000'000;

// RealtimeKit hands out real-time priority only to a process that limits
// the processor time its real-time threads may take without sleeping
// (RLIMIT_RTTIME), with a hard limit no higher than its own bound
// (`maxUsec`; RLIM_INFINITY on the direct way, where the hard limit stays
// as it is). At the hard limit the kernel kills the process; at the soft
// limit, half of it (a second where there is no hard limit), it sends
// SIGXCPU first, and the thread that ran away is dropped to normal
// scheduling. A callback thread sleeps every period, far inside either.
bool limitRealtimeTime(rlim_t maxUsec) {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
  rlimit wanted = limit;
  wanted.rlim_max = std::min(wanted.rlim_max, maxUsec);
  const rlim_t soft =
      wanted.rlim_max == RLIM_INFINITY ? kSoftRealtimeTimeUsec : wanted.rlim_max / 2;
  wanted.rlim_cur = std::min(wanted.rlim_cur, soft);
  if ((wanted.rlim_cur != limit.rlim_cur || wanted.rlim_max != limit.rlim_max) &&
      setrlimit(RLIMIT_RTTIME, &wanted) != 0)
    return false;
  g_softRealtimeTime.store(wanted.rlim_cur, std::memory_order_relaxed);
  handleRealtimeOverruns();
  return true;
}

// Without a JACK server: above the usual real-time threads of a desktop's
// other programs, below a JACK server's own.
constexpr int kAudioPriority = 8;
constexpr int kControllerBelowAudio = 2;

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A thread of this process that has ended (its id no longer names one).
bool threadEnded(pid_t tid) { return ::tgkill(::getpid(), tid, 0) != 0 && errno == ESRCH; }

// SCHED_FIFO as set directly, or SCHED_RR as RealtimeKit sets it.
bool realtime(pid_t tid) {
  const int policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

}  // namespace

RoleScheduling schedulingFor(ThreadRole role, int jackClientPriority) {
  const int audio = jackClientPriority > 0 ? jackClientPriority : kAudioPriority;
  switch (role) {
    case ThreadRole::Audio:
      return {audio, 0};
    case ThreadRole::ControllerInput:
      return {std::max(1, audio - kControllerBelowAudio), 0};
    case ThreadRole::Decoder:
      return {0, -5};
  }
  return {0, 0};
}

void startAs(QThread* thread, ThreadRole role) {
  if (!thread->property(kRoleProperty).isValid()) {
    thread->setProperty(kRoleProperty, int(role));
    // started() is emitted in the new thread itself, before run().
    QObject::connect(
        thread, &QThread::started, thread,
        [role] { ThreadScheduler::shared().applyToCurrentThread(role); }, Qt::DirectConnection);
  }
  thread->start();
}

ThreadScheduler::ThreadScheduler() : ThreadScheduler(Options{}) {}

ThreadScheduler::ThreadScheduler(Options options) : m_options(std::move(options)) {}

ThreadScheduler& ThreadScheduler::shared() {
  static ThreadScheduler scheduler;
  return scheduler;
}

SchedulingResult ThreadScheduler::applyToCurrentThread(ThreadRole role) {
  return apply(::gettid(), role);
}

void ThreadScheduler::setJackClientPriority(int priority) {
  const int rank = std::max(0, priority);
  if (m_jackPriority.exchange(rank, std::memory_order_relaxed) != rank)
    m_rankChanges.fetch_add(1, std::memory_order_release);
}

void ThreadScheduler::rerank() {
  std::vector<std::pair<pid_t, ThreadRole>> placed;
  {
    std::lock_guard lock(m_placedMutex);
    placed.swap(m_placed);
  }
  // The audio threads first: the controllers take their rank from theirs.
  std::stable_partition(placed.begin(), placed.end(),
                        [](const auto& entry) { return entry.second == ThreadRole::Audio; });
  // apply() records again each thread it grants. A thread that ended is
  // left alone, and so is one no longer real-time (dropped for running
  // away, or its id names a newer thread). The id is checked against this
  // process first: another process may have taken it.
  for (const auto& [tid, role] : placed)
    if (!threadEnded(tid) && realtime(tid)) apply(tid, role);
}

SchedulingResult ThreadScheduler::apply(pid_t tid, ThreadRole role) {
  // A rank change while the thread is placed (a round trip to RealtimeKit)
  // may rerank the placed threads before this one is recorded: placed again
  // until the rank held throughout.
  for (;;) {
    const uint64_t changes = rankChanges();
    RoleScheduling wanted = schedulingFor(role, jackClientPriority());
    if (wanted.fifoPriority == 0) return applyWanted(tid, wanted, 0);
    const int belowAudio = role == ThreadRole::Audio ? 0 : kControllerBelowAudio;
    if (belowAudio > 0) {
      std::lock_guard lock(m_placedMutex);
      if (m_audioRank > 0 && m_audioRankAt == changes)
        wanted.fifoPriority = std::max(1, std::min(wanted.fifoPriority, m_audioRank - belowAudio));
    }
    SchedulingResult result = applyWanted(tid, wanted, belowAudio);
    if (result.granted) {
      std::lock_guard lock(m_placedMutex);
      const auto stale = [tid](const auto& entry) {
        return entry.first == tid || threadEnded(entry.first);
      };
      m_placed.erase(std::remove_if(m_placed.begin(), m_placed.end(), stale), m_placed.end());
      m_placed.emplace_back(tid, role);
      if (role == ThreadRole::Audio) {
        const bool same = m_audioRank > 0 && m_audioRankAt == changes;
        m_audioRank = same ? std::min(m_audioRank, result.fifoPriority) : result.fifoPriority;
        m_audioRankAt = changes;
      }
    }
    if (!result.granted || rankChanges() == changes) return result;
  }
}

SchedulingResult ThreadScheduler::applyWanted(pid_t tid, const RoleScheduling& wanted,
                                              int belowAudio) {
  // A nice level alone is set directly where the limit allows it, so that a
  // worker's start waits on no bus; RealtimeKit is asked when it does not.
  if (wanted.fifoPriority == 0) {
    SchedulingResult direct = directly(tid, wanted);
    if (direct.granted) return direct;
    SchedulingResult viaBus = throughRealtimeKit(tid, wanted, belowAudio);
    if (viaBus.granted) return viaBus;
    viaBus.refusal = direct.refusal + QStringLiteral("; ") + viaBus.refusal;
    return viaBus;
  }
  // RealtimeKit first; but it gives no more than its ceiling, so a rank
  // above that (beside a JACK server whose clients run higher) is set
  // directly where this process may, and RealtimeKit's lesser one taken
  // only where it may not. Before the service first answered, its ceiling
  // shows in what it granted.
  const int ceiling = m_serviceCeiling.load(std::memory_order_relaxed);
  const bool directFirst = ceiling > 0 && wanted.fifoPriority > std::max(1, ceiling - belowAudio);
  SchedulingResult direct;
  if (directFirst) {
    direct = directly(tid, wanted);
    if (direct.granted) return direct;
  }
  SchedulingResult viaBus = throughRealtimeKit(tid, wanted, belowAudio);
  if (viaBus.granted && (directFirst || viaBus.fifoPriority >= wanted.fifoPriority)) return viaBus;
  if (!directFirst) {
    direct = directly(tid, wanted);
    if (direct.granted) return direct;
  }
  if (viaBus.granted) return viaBus;
  direct.refusal = viaBus.refusal + QStringLiteral("; ") + direct.refusal;
  return direct;
}

SchedulingResult ThreadScheduler::throughRealtimeKit(pid_t tid, const RoleScheduling& wanted,
                                                     int belowAudio) {
  SchedulingResult result;
  result.fifoPriority = wanted.fifoPriority;
  // QtDBus needs the application object; a process without one (a tool, a
  // test of the engine alone) has no bus to ask.
  if (!m_options.useBus || !QCoreApplication::instance()) {
    result.refusal = QStringLiteral("no RealtimeKit to ask");
    return result;
  }
  // A bus without the service does not grow one while the program runs:
  // asked once, so that every thread start does not wait on the buses.
  if (m_noService.load(std::memory_order_relaxed)) {
    result.refusal = QStringLiteral("RealtimeKit is not running");
    return result;
  }
  const QStringList addresses =
      m_options.busAddresses.isEmpty() ? QStringList{"system", "session"} : m_options.busAddresses;
  QStringList reasons;
  for (const QString& address : addresses) {
    QDBusConnection bus = connectionFor(address);
    if (!bus.isConnected()) continue;
    QString error;
    // Reading a property also starts the service when the bus only knows
    // how to.
    const std::optional<QVariant> maxPriority = property(bus, "MaxRealtimePriority", error);
    if (!maxPriority) continue;
    QDBusMessage call;
    int priority = 0;
    if (wanted.fifoPriority > 0) {
      const std::optional<QVariant> maxUsec = property(bus, "RTTimeUSecMax", error);
      if (maxUsec && maxUsec->toLongLong() > 0 &&
          !limitRealtimeTime(rlim_t(maxUsec->toLongLong()))) {
        reasons << QStringLiteral("the real-time time limit cannot be set");
        continue;
      }
      // Its ceiling caps the audio, and the rest as far below it.
      const int ceiling = std::max(1, maxPriority->toInt());
      m_serviceCeiling.store(ceiling, std::memory_order_relaxed);
      priority = std::min(wanted.fifoPriority, std::max(1, ceiling - belowAudio));
      call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                            QStringLiteral("MakeThreadRealtime"));
      call << qulonglong(tid) << uint(priority);
    } else {
      const std::optional<QVariant> minNice = property(bus, "MinNiceLevel", error);
      const int nice = minNice ? std::max(wanted.nice, minNice->toInt()) : wanted.nice;
      call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                            QStringLiteral("MakeThreadHighPriority"));
      call << qulonglong(tid) << nice;
    }
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
      result.granted = true;
      result.how = QStringLiteral("RealtimeKit");
      result.fifoPriority = priority;
      return result;
    }
    reasons << QStringLiteral("RealtimeKit refused (%1)").arg(reply.errorMessage());
  }
  if (reasons.isEmpty()) m_noService.store(true, std::memory_order_relaxed);
  result.refusal = reasons.isEmpty() ? QStringLiteral("RealtimeKit is not running")
                                     : reasons.join(QStringLiteral("; "));
  return result;
}

SchedulingResult ThreadScheduler::directly(pid_t tid, const RoleScheduling& wanted) {
  SchedulingResult result;
  result.fifoPriority = wanted.fifoPriority;
  if (wanted.fifoPriority > 0) {
    // Bounded as on RealtimeKit's way, before the thread runs real-time;
    // where no soft limit can be set, the thread is placed all the same.
    limitRealtimeTime(RLIM_INFINITY);
    sched_param param{};
    param.sched_priority = wanted.fifoPriority;
    // Threads this one starts do not inherit the real-time policy.
    if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) {
      result.granted = true;
      result.how = QStringLiteral("direct");
      return result;
    }
    const int error = errno;
    rlimit limit{};
    if (error == EPERM && getrlimit(RLIMIT_RTPRIO, &limit) == 0 &&
        limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < rlim_t(wanted.fifoPriority))
      result.refusal = QStringLiteral(
                           "the real-time priority limit (RLIMIT_RTPRIO) is %1, "
                           "below %2")
                           .arg(qulonglong(limit.rlim_cur))
                           .arg(wanted.fifoPriority);
    else
      result.refusal = QStringLiteral("setting SCHED_FIFO failed (%1)").arg(systemError(error));
    return result;
  }
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, id_t(tid));
  if (current == -1 && errno != 0) {
    result.refusal = systemError(errno);
    return result;
  }
  if (current <= wanted.nice || setpriority(PRIO_PROCESS, id_t(tid), wanted.nice) == 0) {
    result.granted = true;
    result.how = QStringLiteral("direct");
    return result;
  }
  result.refusal = QStringLiteral("the nice level limit (RLIMIT_NICE) does not allow %1 (%2)")
                       .arg(wanted.nice)
                       .arg(systemError(errno));
  return result;
}

int realtimeThreadsDropped() { return g_realtimeDrops.load(std::memory_order_seq_cst); }

QString withoutRealtimeMessage(const QString& refusal, int fifoPriority) {
  return QStringLiteral(
             "Audio runs without real-time priority: %1. To allow it, add your user to the "
             "'audio' group (with a real-time priority limit, rtprio, of at least %2) or run "
             "RealtimeKit, then log in again.")
      .arg(refusal)
      .arg(fifoPriority > 0 ? fifoPriority : schedulingFor(ThreadRole::Audio).fifoPriority);
}

AudioThreadPromoter::AudioThreadPromoter(ThreadScheduler& scheduler, Report report)
    : m_scheduler(scheduler), m_report(std::move(report)), m_thread([this] { run(); }) {}

AudioThreadPromoter::~AudioThreadPromoter() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void AudioThreadPromoter::promote(pid_t tid) {
  {
    std::lock_guard lock(m_mutex);
    m_waiting.push_back(tid);
  }
  m_changed.notify_all();
}

void AudioThreadPromoter::rerank() {
  {
    std::lock_guard lock(m_mutex);
    m_rerank = true;
  }
  m_changed.notify_all();
}

void AudioThreadPromoter::flush() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_waiting.empty() && !m_rerank && !m_busy; });
}

void AudioThreadPromoter::reportRefusal(const QString& refusal, int fifoPriority) {
  {
    std::lock_guard lock(m_mutex);
    if (m_reported) return;
    m_reported = true;
  }
  if (m_report) m_report(withoutRealtimeMessage(refusal, fifoPriority));
}

void AudioThreadPromoter::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stop || m_rerank || !m_waiting.empty(); });
    if (m_stop) return;
    if (m_rerank) {
      m_rerank = false;
      m_busy = true;
      lock.unlock();
      m_scheduler.rerank();
      lock.lock();
      m_busy = false;
      m_changed.notify_all();
      continue;
    }
    const pid_t tid = m_waiting.front();
    m_waiting.pop_front();
    m_busy = true;
    lock.unlock();
    const SchedulingResult result = m_scheduler.apply(tid, ThreadRole::Audio);
    // A thread may end before its turn here (the short stream of a device's
    // rate probe): it was refused nothing, and the refusal the user is told
    // of is one that holds for the threads that play.
    const bool refused = !result.granted && !threadEnded(tid);
    lock.lock();
    const bool first = refused && !m_reported;
    if (first) m_reported = true;
    if (first && m_report) {
      lock.unlock();
      m_report(withoutRealtimeMessage(result.refusal, result.fifoPriority));
      lock.lock();
    }
    m_busy = false;
    m_changed.notify_all();
  }
}

}  // namespace dj::platform
