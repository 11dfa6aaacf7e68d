#pragma once

// A file system with no room, stood in for by the file-size limit: while
// this object lives (or until lift), every write that would grow a file
// past `room` bytes (0 unless told) fails with EFBIG, whoever the process
// runs as. The signal such a write raises is ignored meanwhile, as the
// program does; a child started meanwhile inherits the limit.

#include <sys/resource.h>

#include <csignal>

namespace dj::test {

class NoFileGrowth {
 public:
  explicit NoFileGrowth(rlim_t room = 0) {
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_limit);
    rlimit limited = m_limit;
    limited.rlim_cur = room;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~NoFileGrowth() { lift(); }
  NoFileGrowth(const NoFileGrowth&) = delete;
  NoFileGrowth& operator=(const NoFileGrowth&) = delete;

  // Writes may grow files again.
  void lift() {
    if (m_lifted) return;
    m_lifted = true;
    setrlimit(RLIMIT_FSIZE, &m_limit);
    std::signal(SIGXFSZ, m_handler);
  }

 private:
  rlimit m_limit{};
  void (*m_handler)(int) = nullptr;
  bool m_lifted = false;
};

}  // namespace dj::test
