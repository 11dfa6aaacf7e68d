#include "tests/platform/sound/jackserver.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

extern char** environ;

namespace dj::test {

namespace {

void quiet(const char*) {}

bool exited(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

bool JackServer::start(std::string* why, bool realtime) {
  const std::string jackd = ORVATO_JACKD;
  if (jackd.empty() || ::access(jackd.c_str(), X_OK) != 0) {
    if (why) *why = "jackd is not installed";
    return false;
  }
  m_name = "orvato-test-" + std::to_string(::getpid());
  ::setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
  const char* mode = realtime ? "-R" : "--no-realtime";
  const char* argv[] = {
      jackd.c_str(), "-n", m_name.c_str(), mode, "-d", "dummy", "-p", "1024", "-P", "4",
      "-C",          "4",  nullptr};
  // The server goes when this process does, however it ends: a test that
  // aborts (a sanitizer's report, a time-out) must not leave a server
  // behind, since the host allows only a few at once.
  const pid_t parent = ::getpid();
  m_pid = ::fork();
  if (m_pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    ::execve(jackd.c_str(), const_cast<char* const*>(argv), environ);
    ::_exit(127);
  }
  if (m_pid < 0) {
    m_pid = -1;
    if (why) *why = "jackd could not be started";
    return false;
  }
  // Ready when a client connects.
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (exited(m_pid)) {
      m_pid = -1;
      if (why) *why = "jackd exited at start";
      return false;
    }
    jack_status_t status{};
    if (jack_client_t* client = jack_client_open("orvato-test-probe", JackNoStartServer, &status)) {
      jack_client_close(client);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop();
  if (why) *why = "jackd did not accept clients within 10 s";
  return false;
}

void JackServer::stop() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!exited(m_pid)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m_pid = -1;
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

}  // namespace dj::test
