#pragma once

#include <QString>
#include <cstdint>

namespace dj::platform {

// The processor time the whole system has spent since boot, summed over all
// processors, in 100 ns units. kernel includes idle, as the load formula
// expects: total = kernel + user, busy = total - idle.
struct CpuTimes {
  std::uint64_t idle = 0;
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
};

// Reads the "cpu" line of /proc/stat (idle and iowait count as idle). All
// zero when the file cannot be read.
CpuTimes readCpuTimes(const QString& statPath = QStringLiteral("/proc/stat"));

// Reads /proc/stat as readCpuTimes does, through a descriptor kept open, so
// a reader polled every few milliseconds opens nothing after the first read.
// One thread at a time.
class CpuTimesReader {
 public:
  explicit CpuTimesReader(const QString& statPath = QStringLiteral("/proc/stat"));
  ~CpuTimesReader();
  CpuTimesReader(const CpuTimesReader&) = delete;
  CpuTimesReader& operator=(const CpuTimesReader&) = delete;
  CpuTimes read();

 private:
  QByteArray m_path;
  int m_fd = -1;
};

// Parses the text of /proc/stat; ticksPerSecond is the kernel's USER_HZ.
CpuTimes parseCpuTimes(const QByteArray& statText, long ticksPerSecond);

}  // namespace dj::platform
