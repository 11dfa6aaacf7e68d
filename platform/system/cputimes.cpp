/*
 * Turns the summed "cpu" line of /proc/stat into idle, kernel and user times. Both ways of reading
 * only fetch the text and leave the arithmetic to parseCpuTimes. The results are running totals,
 * so a load figure needs the difference between two reads.
 */
#include "platform/system/cputimes.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QList>

namespace dj::platform {

CpuTimes parseCpuTimes(const QByteArray& statText, long ticksPerSecond) {
  CpuTimes times;
  if (ticksPerSecond <= 0) return times;
  for (const QByteArray& line : statText.split('\n')) {
    // The blank after cpu keeps out the per-processor lines, such as cpu0.
    if (!line.startsWith("cpu ")) continue;
    const QList<QByteArray> fields = line.simplified().split(' ');
    // cpu user nice system idle iowait irq softirq steal ...
    auto field = [&](int i) -> std::uint64_t {
      if (i >= fields.size()) return 0;
      bool ok = false;
      const qulonglong v = fields[i].toULongLong(&ok);
      return ok ? v : 0;
    };
    const std::uint64_t user = field(1) + field(2);
    const std::uint64_t idle = field(4) + field(5);
    // Guest time, columns 9 and 10, is left out because the kernel already counts it in user and
    // nice.
    const std::uint64_t kernel = field(3) + idle + field(6) + field(7) + field(8);
    // 100 ticks per second give 100,000 units per tick; the division drops any remainder.
    const std::uint64_t unit = 10'000'000ULL / static_cast<std::uint64_t>(ticksPerSecond);
    times.idle = idle * unit;
    times.kernel = kernel * unit;
    times.user = user * unit;
    break;
  }
  return times;
}

CpuTimes readCpuTimes(const QString& statPath) {
  QFile file(statPath);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // The first line is the one wanted; /proc files report no size.
  const QByteArray text = file.readLine(4096);
  return parseCpuTimes(text, sysconf(_SC_CLK_TCK));
}

CpuTimesReader::CpuTimesReader(const QString& statPath) : m_path(QFile::encodeName(statPath)) {}

CpuTimesReader::~CpuTimesReader() {
  if (m_fd >= 0) ::close(m_fd);
}

CpuTimes CpuTimesReader::read() {
  if (m_fd < 0) m_fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) return {};
  // A /proc file read again from offset 0 gives the current values.
  char text[512];
  const ssize_t got = ::pread(m_fd, text, sizeof text, 0);
  // Dropping the descriptor makes the next read open the file again.
  if (got <= 0) {
    ::close(m_fd);
    m_fd = -1;
    return {};
  }
  return parseCpuTimes(QByteArray(text, int(got)), sysconf(_SC_CLK_TCK));
}

}  // namespace dj::platform
