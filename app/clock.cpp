/*
 * Supplies the program's times and the battery charge. Running time is counted on the steady clock
 * from g_start, and view_seconds() falls back to it when no manual clock is installed. The date
 * functions read the system clock instead, so their results must not be mixed with the others.
 */
#include "app/clock.h"

#include <sys/time.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <ctime>

#include "app/enginetimer.h"

namespace dj::common {

namespace {
// Taken during static initialisation, before main runs.
const auto g_start = std::chrono::steady_clock::now();
}  // namespace

double seconds_since_start() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
}

double view_seconds() {
  const ManualTimerClock* clock = ManualTimerClock::installed();
  return clock ? clock->now() : seconds_since_start();
}

void time_of_day(struct timeval* tv, struct timezone* tz) {
  if (tv) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tv->tv_sec = now.tv_sec;
    tv->tv_usec = now.tv_nsec / 1000;
  }
  if (tz) {
    tzset();
    tm local{};
    const time_t t = time(nullptr);
    localtime_r(&t, &local);
    // tm_gmtoff counts seconds east of UTC and tz_minuteswest minutes west of it, hence the sign:
    // 3600 becomes -60.
    tz->tz_minuteswest = static_cast<int>(-local.tm_gmtoff / 60);
    tz->tz_dsttime = local.tm_isdst > 0 ? 1 : 0;
  }
}

float battery_percent(const char* powerSupplyRoot) {
  const QDir root(QString::fromLocal8Bit(powerSupplyRoot));
  const QStringList supplies = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& name : supplies) {
    QFile type(root.filePath(name + "/type"));
    if (!type.open(QIODevice::ReadOnly) || type.readAll().trimmed() != "Battery") continue;
    QFile capacity(root.filePath(name + "/capacity"));
    // A battery without a readable number is passed over, so a later one can still answer.
    if (!capacity.open(QIODevice::ReadOnly)) continue;
    bool ok = false;
    const float percent = capacity.readAll().trimmed().toFloat(&ok);
    if (ok) return percent > 100.0f ? 100.0f : percent;
  }
  return 100.0f;
}

}  // namespace dj::common
