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

// RealtimeKit hands out real-time priority only to a process that limits
// the processor time its real-time threads may take without sleeping
// (RLIMIT_RTTIME), no higher than its own bound: a runaway thread then gets
// SIGXCPU instead of freezing the desktop. A callback thread sleeps every
// period, far inside that bound.
bool limitRealtimeTime(qlonglong maxUsec) {
  if (maxUsec <= 0) return true;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
  const auto bound = rlim_t(maxUsec);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= bound &&
      limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= bound)
    return true;
  limit.rlim_cur = limit.rlim_max = bound;
  return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

// Without a JACK server: above the usual real-time threads of a desktop's
// other programs, below a JACK server's own.
constexpr int kAudioPriority = 8;
constexpr int kControllerBelowAudio = 2;

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A thread of this process that has ended (its id no longer names one).
bool threadEnded(pid_t tid) { return ::tgkill(::getpid(), tid, 0) != 0 && errno == ESRCH; }

bool realtime(pid_t tid) { return (sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK) == SCHED_FIFO; }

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
  // apply() records again each thread it grants. A thread no longer
  // real-time has ended (or its id names a newer thread): left alone.
  for (const auto& [tid, role] : placed)
    if (realtime(tid)) apply(tid, role);
}

SchedulingResult ThreadScheduler::apply(pid_t tid, ThreadRole role) {
  const RoleScheduling wanted = schedulingFor(role, jackClientPriority());
  if (wanted.fifoPriority > 0) {
    SchedulingResult result = applyWanted(tid, wanted);
    if (result.granted) {
      std::lock_guard lock(m_placedMutex);
      const auto stale = [tid](const auto& entry) {
        return entry.first == tid || threadEnded(entry.first);
      };
      m_placed.erase(std::remove_if(m_placed.begin(), m_placed.end(), stale), m_placed.end());
      m_placed.emplace_back(tid, role);
    }
    return result;
  }
  return applyWanted(tid, wanted);
}

SchedulingResult ThreadScheduler::applyWanted(pid_t tid, const RoleScheduling& wanted) {
  // A nice level alone is set directly where the limit allows it, so that a
  // worker's start waits on no bus; RealtimeKit is asked when it does not.
  if (wanted.fifoPriority == 0) {
    SchedulingResult direct = directly(tid, wanted);
    if (direct.granted) return direct;
    SchedulingResult viaBus = throughRealtimeKit(tid, wanted);
    if (viaBus.granted) return viaBus;
    viaBus.refusal = direct.refusal + QStringLiteral("; ") + viaBus.refusal;
    return viaBus;
  }
  SchedulingResult viaBus = throughRealtimeKit(tid, wanted);
  if (viaBus.granted) return viaBus;
  SchedulingResult direct = directly(tid, wanted);
  if (direct.granted) return direct;
  direct.refusal = viaBus.refusal + QStringLiteral("; ") + direct.refusal;
  return direct;
}

SchedulingResult ThreadScheduler::throughRealtimeKit(pid_t tid, const RoleScheduling& wanted) {
  SchedulingResult result;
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
    if (wanted.fifoPriority > 0) {
      const std::optional<QVariant> maxUsec = property(bus, "RTTimeUSecMax", error);
      if (maxUsec && !limitRealtimeTime(maxUsec->toLongLong())) {
        reasons << QStringLiteral("the real-time time limit cannot be set");
        continue;
      }
      const int priority = std::min(wanted.fifoPriority, std::max(1, maxPriority->toInt()));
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
  if (wanted.fifoPriority > 0) {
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

QString withoutRealtimeMessage(const QString& refusal) {
  return QStringLiteral(
             "Audio runs without real-time priority: %1. To allow it, add your user to the "
             "'audio' group (with a real-time priority limit, rtprio, of at least %2) or run "
             "RealtimeKit, then log in again.")
      .arg(refusal)
      .arg(schedulingFor(ThreadRole::Audio).fifoPriority);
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
      m_report(withoutRealtimeMessage(result.refusal));
      lock.lock();
    }
    m_busy = false;
    m_changed.notify_all();
  }
}

}  // namespace dj::platform
