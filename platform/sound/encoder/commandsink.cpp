#include "platform/sound/encoder/commandsink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace dj::snd::encodermodule {

namespace {

// A write to a pipe whose reader has gone raises SIGPIPE in the writing
// thread; the writer thread blocks it and drops the pending signal, so a
// crashed encoder only fails its own writes.
void dropPendingSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  const timespec zero{0, 0};
  while (sigtimedwait(&set, nullptr, &zero) > 0) {
  }
}

}  // namespace

std::unique_ptr<CommandSink> CommandSink::start(const std::vector<std::string>& argv,
                                                const PcmFormat& format) {
  if (argv.empty() || argv[0].empty()) {
    errno = EINVAL;
    return nullptr;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling, whatever the host did.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  // The program ignores SIGXFSZ (its writes past the file-size limit fail
  // instead); the encoder's own writes get the default.
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    errno = rc;
    return nullptr;
  }
  std::unique_ptr<CommandSink> sink(new CommandSink());
  sink->m_pid = pid;
  sink->m_input = fds[1];
  sink->m_header = wavHeader(format, 0, true);
  return sink;
}

CommandSink::~CommandSink() {
  closeInput();
  if (m_pid > 0) finish();
}

bool CommandSink::sendHeader() {
  if (m_headerSent) return true;
  m_headerSent = true;
  return writeAll(m_header.data(), m_header.size());
}

bool CommandSink::writeAll(const uint8_t* data, size_t bytes) {
  while (bytes > 0) {
    const ssize_t n = ::write(m_input, data, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) dropPendingSigpipe();
      return false;
    }
    data += n;
    bytes -= size_t(n);
    m_bytesOut += uint64_t(n);
  }
  return true;
}

bool CommandSink::write(const uint8_t* data, size_t bytes) {
  if (m_failed || m_input < 0) return false;
  if (!sendHeader() || !writeAll(data, bytes)) {
    m_failed = true;
    // The program closed its input, mostly by ending: how it ended is the
    // reason the job reports, taken now rather than at the close.
    reap(std::chrono::seconds(1));
  }
  return !m_failed;
}

bool CommandSink::reap(std::chrono::milliseconds bound) {
  if (m_pid <= 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  pid_t done = 0;
  while ((done = ::waitpid(m_pid, &m_status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (done == 0) return false;
  m_pid = -1;
  if (done < 0 || !WIFEXITED(m_status) || WEXITSTATUS(m_status) != 0) m_failed = true;
  // Ended by SIGXFSZ, itself or (a shell script's 128 + the signal) what it ran.
  if (done > 0 && ((WIFSIGNALED(m_status) && WTERMSIG(m_status) == SIGXFSZ) ||
                   (WIFEXITED(m_status) && WEXITSTATUS(m_status) == 128 + SIGXFSZ)))
    m_error = EFBIG;
  return true;
}

void CommandSink::closeInput() {
  if (m_input >= 0) ::close(m_input);
  m_input = -1;
}

bool CommandSink::finish() {
  if (m_input >= 0 && !m_failed && !sendHeader()) m_failed = true;
  closeInput();  // end of file: the program finishes its output
  // A program that does not end within a minute after its input closed is
  // stuck; it is killed rather than waited for for ever.
  if (!reap(std::chrono::seconds(60))) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &m_status, 0);
    m_pid = -1;
    m_failed = true;
  }
  return !m_failed;
}

}  // namespace dj::snd::encodermodule
