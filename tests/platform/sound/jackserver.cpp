#include "tests/platform/sound/jackserver.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace dj::test {

namespace {

using Clock = std::chrono::steady_clock;

// Names a user's test servers take; a few so that test programs run side
// by side, and a test that runs a second server, each find one, while the
// registry keeps room for the servers of others.
constexpr int kSlots = 4;
constexpr const char* kPrefix = "orvato-test-";
constexpr int kStopSeconds = 20;

// JACK's registry: a header, then MAX_SERVERS entries of {pid, name}; the
// name is "jack-<uid>:<server>:". Only the fields read here are described;
// the header's own sizes are checked against them before anything is read.
constexpr const char* kRegistry = "/dev/shm/jack-shm-registry";
constexpr uint32_t kRegistryMagic = 0x4a41434b;
constexpr int kMaxServers = 8;
constexpr size_t kServerNameSize = 256 + 1;
struct RegistryServer {
  int32_t pid;
  char name[kServerNameSize];
};
struct RegistryHeader {
  uint32_t magic;
  uint16_t protocol;
  int32_t type;
  uint32_t size;
  uint32_t hdrLen;
  uint32_t entryLen;
  RegistryServer server[kMaxServers];
};

void quiet(const char*) {}

std::atomic<bool> s_askedFromOutside{false};

// Whether server `name` takes a client, asked by jack_wait in a process of
// its own: no client of this process is opened (JACK's library closes the
// clients a process still holds of a server that went away as soon as the
// process opens another).
bool answersOutside(const std::string& name) {
  int out[2];
  if (::pipe(out) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDERR_FILENO);
    ::close(out[0]);
    ::execlp("jack_wait", "jack_wait", "-s", name.c_str(), "-c", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; child > 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, size_t(n));
  ::close(out[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  return said.rfind("running", 0) == 0;  // "running", not "not running"
}

std::string slotName(int slot) {
  return kPrefix + std::to_string(::geteuid()) + "-" + std::to_string(slot);
}

// A server name this fixture gave now or gave before: orvato-test-<pid>
// (older builds) or orvato-test-<uid>-<slot>; the slot, or -1 for the
// older form.
bool ownServerName(const std::string& server, int* slot) {
  if (server.rfind(kPrefix, 0) != 0) return false;
  const std::string rest = server.substr(std::strlen(kPrefix));
  if (rest.empty() || rest.find_first_not_of("0123456789-") != std::string::npos) return false;
  const size_t dash = rest.find('-');
  if (dash == std::string::npos) {
    *slot = -1;
    return true;
  }
  if (rest.substr(0, dash) != std::to_string(::geteuid())) return false;
  const std::string n = rest.substr(dash + 1);
  if (n.empty() || n.find('-') != std::string::npos || n.size() > 3) return false;
  *slot = std::stoi(n);
  return *slot < kSlots;
}

// The folder of this user's slot locks, made private to the user; -1 with
// the reason when it is not this user's own.
int lockFolder(std::string* why) {
  const std::string path = "/tmp/orvato-jack-" + std::to_string(::geteuid());
  ::mkdir(path.c_str(), 0700);
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st{};
  if (dir < 0 || ::fstat(dir, &st) != 0 || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH))) {
    if (dir >= 0) ::close(dir);
    if (why) *why = path + " is not a folder of this user's own, for the test servers' locks";
    return -1;
  }
  return dir;
}

// The lock of `slot`, taken without waiting; -1 when another holds it.
int tryLock(int dir, int slot) {
  const std::string file = "slot-" + std::to_string(slot);
  const int fd = ::openat(dir, file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads exactly `size` bytes, waiting at most `timeoutMs` in all.
bool readAll(int fd, void* data, size_t size, int timeoutMs) {
  auto* bytes = static_cast<char*>(data);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < size) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, int(std::max<long long>(0, left)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool writeAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

void closeFrom(int first) {
  if (::close_range(unsigned(first), ~0u, 0) == 0) return;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const int last = limit.rlim_cur == RLIM_INFINITY ? 65536 : int(std::min<rlim_t>(limit.rlim_cur, 65536));
  for (int fd = first; fd < last; ++fd) ::close(fd);
}

// The end of jackd's output, its banner left out, for a failure's reason.
std::string tail(int log) {
  if (log < 0) return {};
  struct stat st{};
  if (::fstat(log, &st) != 0 || st.st_size == 0) return {};
  const off_t from = std::max<off_t>(0, st.st_size - 2000);
  std::string text(size_t(st.st_size - from), '\0');
  const ssize_t n = ::pread(log, text.data(), text.size(), from);
  text.resize(size_t(std::max<ssize_t>(0, n)));
  static const char* const banner[] = {"jackdmp ", "Copyright ", "This is free software",
                                       "under certain conditions"};
  std::string said;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    bool skip = line.empty();
    for (const char* opening : banner) skip = skip || line.rfind(opening, 0) == 0;
    if (!skip) said += (said.empty() ? "" : "\n") + line;
  }
  return said;
}

bool registered(const std::string& server) {
  for (const JackRegistration& entry : jackRegistrations())
    if (entry.uid == ::geteuid() && entry.server == server) return true;
  return false;
}

// The child's side of launch(): a watcher, made by a second fork so that it
// is no descendant of the test process, which starts jackd and stops it
// once the life pipe closes (stop(), or the test process ended however it
// did). Only async-signal-safe calls: this is a fork of a process that may
// run other threads.
[[noreturn]] void watch(const char* jackd, char* const* argv, int life, int report, int log,
                        int lock) {
  ::setsid();
  // Its own descriptors at 3..6, every other one of the test process closed
  // (a pipe end held here would keep a test's reader waiting).
  const int fds[4] = {::fcntl(life, F_DUPFD, 100), ::fcntl(report, F_DUPFD, 100),
                      ::fcntl(log, F_DUPFD, 100),
                      lock >= 0 ? ::fcntl(lock, F_DUPFD, 100) : ::open("/dev/null", O_RDONLY)};
  for (int i = 0; i < 4; ++i)
    if (fds[i] < 0 || ::dup2(fds[i], 3 + i) < 0) ::_exit(127);
  closeFrom(7);
  life = 3, report = 4, log = 5;
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  const pid_t watcher = ::getpid();
  const pid_t server = ::fork();
  if (server == 0) {
    // The server goes with its watcher, should that be killed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != watcher) ::_exit(127);
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &fallback, nullptr);
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    // The slot's lock (6) stays open in jackd: the name is not handed on
    // before this server is gone.
    ::close(3), ::close(4), ::close(5);
    if (devnull > 6) ::close(devnull);
    ::execve(jackd, argv, environ);
    ::_exit(127);
  }
  const int32_t told = server > 0 ? int32_t(server) : -1;
  writeAll(report, &told, sizeof told);
  if (server < 0) ::_exit(1);

  int status = 0;
  for (;;) {
    pollfd p{life, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (::waitpid(server, &status, WNOHANG) == server) break;
    if (ready <= 0) continue;
    char byte;
    if (::read(life, &byte, 1) > 0) continue;
    // Stop the server, as its user would; SIGKILL only as the last resort.
    ::kill(server, SIGTERM);
    timespec pause{0, 10 * 1000 * 1000};
    int waited = 0;
    while (::waitpid(server, &status, WNOHANG) != server) {
      if (waited++ >= kStopSeconds * 100) {
        ::kill(server, SIGKILL);
        ::waitpid(server, &status, 0);
        break;
      }
      ::nanosleep(&pause, nullptr);
    }
    break;
  }
  const int32_t ended = status;
  writeAll(report, &ended, sizeof ended);
  ::_exit(0);
}

}  // namespace

bool jackdInstalled() {
  const std::string jackd = ORVATO_JACKD;
  return !jackd.empty() && ::access(jackd.c_str(), X_OK) == 0;
}

bool JackServer::launch(Run& run, const std::string& name, bool realtime, int lock,
                        std::string* why) {
  const std::string jackd = ORVATO_JACKD;
  const char* mode = realtime ? "-R" : "--no-realtime";
  const char* argv[] = {jackd.c_str(), "-n", name.c_str(), mode, "-d", "dummy", "-p", "1024",
                        "-P",          "4",  "-C",         "4",  nullptr};
  int life[2] = {-1, -1}, report[2] = {-1, -1};
  run.log = ::memfd_create("jackd", MFD_CLOEXEC);
  if (run.log < 0 || ::pipe2(life, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    if (why) *why = std::string("no pipe for jackd (") + std::strerror(errno) + ")";
    for (int fd : {life[0], life[1], report[0], report[1]})
      if (fd >= 0) ::close(fd);
    finish(run);
    return false;
  }
  const pid_t middle = ::fork();
  if (middle == 0) {
    if (::fork() == 0)
      watch(jackd.c_str(), const_cast<char* const*>(argv), life[0], report[1], run.log, lock);
    ::_exit(0);
  }
  ::close(life[0]);
  ::close(report[1]);
  run.life = life[1];
  run.report = report[0];
  if (middle > 0) ::waitpid(middle, nullptr, 0);
  int32_t pid = -1;
  if (middle < 0 || !readAll(run.report, &pid, sizeof pid, 10000) || pid <= 0) {
    if (why) *why = "jackd could not be started";
    finish(run);
    return false;
  }
  run.pid = pid;

  // Ready when a client connects.
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    if (awaitEnd(run, 0)) {
      if (why) {
        *why = "jackd -n " + name + " exited at start";
        const std::string said = tail(run.log);
        if (!said.empty()) *why += ", saying:\n" + said;
        *why += "\n" + describeJackRegistry();
      }
      finish(run);
      return false;
    }
    if (s_askedFromOutside.load()) {
      if (answersOutside(name)) return true;
    } else {
      jack_status_t status{};
      if (jack_client_t* client = jack_client_open(
              "orvato-test-probe", jack_options_t(JackNoStartServer | JackServerName), &status,
              name.c_str())) {
        jack_client_close(client);
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (why) *why = "jackd -n " + name + " did not accept clients within 10 s";
  ::close(run.life);
  run.life = -1;
  awaitEnd(run, (kStopSeconds + 5) * 1000);
  finish(run);
  return false;
}

// Whether the watcher has told the server's end, waiting at most
// `timeoutMs` for it.
bool JackServer::awaitEnd(Run& run, int timeoutMs) {
  if (run.ended) return true;
  if (run.report < 0) return false;
  int32_t status = 0;
  pollfd p{run.report, POLLIN, 0};
  if (timeoutMs == 0 && ::poll(&p, 1, 0) <= 0) return false;
  if (!readAll(run.report, &status, sizeof status, timeoutMs)) return false;
  run.ended = true;
  run.status = status;
  return true;
}

void JackServer::finish(Run& run) {
  for (int* fd : {&run.life, &run.report, &run.log}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  run = Run{};
}

// Clears a registry entry left by a server of `name` that was killed: JACK
// reclaims it when a server of that name and user starts again, so one is
// started and stopped cleanly. `lock` is the name's slot lock, or -1.
void JackServer::reclaim(const std::string& name, int lock) {
  Run run;
  if (!launch(run, name, false, lock, nullptr)) return;
  ::close(run.life);
  run.life = -1;
  awaitEnd(run, (kStopSeconds + 5) * 1000);
  finish(run);
}

// Clears this user's registry entries of test servers that are gone.
void JackServer::sweep() const {
  std::string why;
  const int dir = lockFolder(&why);
  for (const JackRegistration& entry : jackRegistrations()) {
    int slot = -1;
    // The same test of liveness JACK makes before it reclaims an entry.
    if (entry.uid != ::geteuid() || !ownServerName(entry.server, &slot) ||
        ::kill(entry.pid, 0) == 0 || entry.server == m_name)
      continue;
    if (slot < 0) {
      reclaim(entry.server, -1);
    } else if (dir >= 0) {
      const int lock = tryLock(dir, slot);
      if (lock < 0) continue;  // in use: its next server reclaims it
      reclaim(entry.server, lock);
      ::close(lock);
    }
  }
  if (dir >= 0) ::close(dir);
}

bool JackServer::start(std::string* why, bool realtime) {
  stop();
  if (!jackdInstalled()) {
    if (why) *why = "jackd is not installed";
    return false;
  }
  // A name of the pool, waiting a while for one when all are taken.
  const int dir = lockFolder(why);
  if (dir < 0) return false;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  int slot = 0;
  for (;;) {
    for (slot = 0; slot < kSlots; ++slot)
      if ((m_lock = tryLock(dir, slot)) >= 0) break;
    if (m_lock >= 0) break;
    if (Clock::now() >= deadline) {
      ::close(dir);
      if (why)
        *why = "all " + std::to_string(kSlots) +
               " JACK test server names of this user stayed in use for 60 s\n" +
               describeJackRegistry();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::close(dir);
  m_name = slotName(slot);
  sweep();
  ::setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
  if (!launch(m_run, m_name, realtime, m_lock, why)) {
    // A server that came up but did not answer was killed at the last.
    if (registered(m_name)) reclaim(m_name, m_lock);
    ::close(m_lock);
    m_lock = -1;
    return false;
  }
  m_pid = m_run.pid;
  m_owner = ::getpid();
  return true;
}

bool JackServer::crash() {
  if (m_pid <= 0) return false;
  if (!awaitEnd(m_run, 0)) ::kill(m_pid, SIGKILL);
  return awaitEnd(m_run, kStopSeconds * 1000);
}

void JackServer::stop() {
  if (m_lock < 0) return;
  if (m_owner != ::getpid()) {
    // A forked copy of the test process: the server stays its owner's.
    finish(m_run);
    ::close(m_lock);
    m_lock = -1;
    m_pid = -1;
    return;
  }
  if (m_run.life >= 0) {
    ::close(m_run.life);
    m_run.life = -1;
  }
  awaitEnd(m_run, (kStopSeconds + 5) * 1000);
  finish(m_run);
  // Killed (by crash(), a test, or as the last resort): its entry stays in
  // the registry until a server of its name starts again.
  if (registered(m_name)) reclaim(m_name, m_lock);
  ::close(m_lock);
  m_lock = -1;
  m_pid = -1;
}

std::vector<JackRegistration> jackRegistrations(std::string* why) {
  std::vector<JackRegistration> entries;
  const int fd = ::open(kRegistry, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (why) *why = std::string("no JACK registry (") + std::strerror(errno) + ")";
    return entries;
  }
  RegistryHeader header{};
  const ssize_t n = ::pread(fd, &header, sizeof header, 0);
  ::close(fd);
  if (n != ssize_t(sizeof header) || header.magic != kRegistryMagic ||
      header.hdrLen != sizeof header) {
    if (why) *why = "JACK's registry has a form this test does not know";
    return entries;
  }
  for (const RegistryServer& server : header.server) {
    if (server.pid == 0) continue;
    JackRegistration entry;
    entry.pid = server.pid;
    // "jack-<uid>:<server>:"
    const std::string key(server.name, strnlen(server.name, sizeof server.name));
    const size_t colon = key.find(':');
    if (key.rfind("jack-", 0) == 0 && colon != std::string::npos && key.back() == ':') {
      entry.uid = uid_t(std::strtoul(key.c_str() + 5, nullptr, 10));
      entry.server = key.substr(colon + 1, key.size() - colon - 2);
    } else {
      entry.uid = uid_t(-1);
      entry.server = key;
    }
    entry.running = ::kill(entry.pid, 0) == 0 || errno == EPERM;
    entries.push_back(entry);
  }
  return entries;
}

std::string describeJackRegistry() {
  std::string why;
  const std::vector<JackRegistration> entries = jackRegistrations(&why);
  if (!why.empty()) return why;
  std::string text = "JACK's registry (" + std::string(kRegistry) + ") holds " +
                     std::to_string(entries.size()) + " of its " + std::to_string(kMaxServers) +
                     " server entries:";
  for (const JackRegistration& entry : entries) {
    text += "\n  " + entry.server + " of user " + std::to_string(entry.uid) + ", pid " +
            std::to_string(entry.pid) + (entry.running ? ", running" : ", gone");
    if (!entry.running) continue;
    std::ifstream comm("/proc/" + std::to_string(entry.pid) + "/comm");
    std::string command;
    if (std::getline(comm, command) && command != "jackd") text += " (the pid is now " + command + "'s)";
  }
  text += "\nAn entry whose server is gone is cleared only when a server of the same name and "
          "user starts again.";
  return text;
}

bool processRunningWith(const std::string& text) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    if (!file) continue;
    std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

void JackServer::askReadyFromOutside(bool outside) { s_askedFromOutside.store(outside); }

Thaw::Thaw(pid_t pid, std::chrono::milliseconds bound)
    : m_thread([this, pid, bound] {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, bound, [this] { return m_now; });
        ::kill(pid, SIGCONT);
      }) {}

void Thaw::now() {
  {
    std::lock_guard lock(m_mutex);
    m_now = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace dj::test
