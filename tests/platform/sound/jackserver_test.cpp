// The private JACK server of the tests: however a test ends, its server
// leaves no entry in JACK's registry, which holds only eight servers for the
// whole machine and clears the entry of a killed one only when a server of
// the same name starts again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/platform/sound/jackserver.h"

namespace {

using dj::test::JackServer;
using Clock = std::chrono::steady_clock;

template <typename Fn>
bool waitFor(Fn done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// This user's registry entry for `server`, running or not.
const dj::test::JackRegistration* entryOf(const std::vector<dj::test::JackRegistration>& entries,
                                          const std::string& server) {
  for (const auto& entry : entries)
    if (entry.uid == ::geteuid() && entry.server == server) return &entry;
  return nullptr;
}
bool registered(const std::string& server) {
  return entryOf(dj::test::jackRegistrations(), server) != nullptr;
}
bool jackdRunsAs(const std::string& server) {
  return dj::test::processRunningWith("-n" + std::string(1, '\0') + server + '\0');
}

// Kills a process and all its descendants with SIGKILL, each stopped
// first so that it makes no more, as ctest ends a test that ran past its
// time-out.
void killTree(pid_t pid) {
  ::kill(pid, SIGSTOP);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == pid)
      killTree(pid_t(std::atol(entry.path().filename().c_str())));
  }
  ::kill(pid, SIGKILL);
}

// A forked test process that starts a server, tells its name, and waits to
// be killed; or, with `crash`, kills its server and ends without stopping
// it. Empty with the reason in `why` when the server did not start.
std::string serverInAChild(pid_t* child, std::string* why, bool crash = false) {
  int told[2];
  if (::pipe(told) != 0) return {};
  *child = ::fork();
  if (*child == 0) {
    ::close(told[0]);
    JackServer server;
    std::string reason;
    std::string line = server.start(&reason) ? server.name() : "!" + reason;
    if (crash && line[0] != '!' && !server.crash()) line = "!crash() did not end the server";
    line += '\n';
    (void)!::write(told[1], line.data(), line.size());
    ::close(told[1]);
    if (crash) ::_exit(0);  // no destructor, no stop()
    for (;;) ::pause();
  }
  ::close(told[1]);
  // Up to the line's end: the server may hold the pipe open after it.
  std::string line;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd ready{told[0], POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(told[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, size_t(n));
  }
  ::close(told[0]);
  if (const size_t end = line.find('\n'); end != std::string::npos) line.resize(end);
  if (line.empty() || line[0] == '!') {
    *why = line.empty() ? "the child said nothing" : line.substr(1);
    return {};
  }
  return line;
}

// The test process killed outright: alone (a sanitizer's report, a crash,
// a kill), or with its whole process tree, as a time-out does.
TEST(JackServerFixture, ATestProcessKilledWhileItsServerRunsLeavesNoServerAndNoEntry) {
  for (const bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "the process tree killed" : "the process killed");
    pid_t child = -1;
    std::string why;
    const std::string name = serverInAChild(&child, &why);
    if (name.empty()) {
      if (child > 0) ::kill(child, SIGKILL), ::waitpid(child, nullptr, 0);
      ORVATO_JACK_MISSING(why);
    }
    ASSERT_TRUE(registered(name));
    if (tree)
      killTree(child);
    else
      ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(waitFor([&] { return !jackdRunsAs(name) && !registered(name); }))
        << dj::test::describeJackRegistry();
  }
  JackServer next;
  std::string why;
  EXPECT_TRUE(next.start(&why)) << why;
}

// A test that kills its server on purpose: by crash(), or with its pid.
TEST(JackServerFixture, AServerKilledOnPurposeLeavesNoEntryOnceStopped) {
  for (const bool byPid : {false, true}) {
    SCOPED_TRACE(byPid ? "SIGKILL to pid()" : "crash()");
    JackServer server;
    std::string why;
    if (!server.start(&why)) ORVATO_JACK_MISSING(why);
    const std::string name = server.name();
    if (byPid) {
      ASSERT_EQ(::kill(server.pid(), SIGKILL), 0);
    } else {
      ASSERT_TRUE(server.crash());
      EXPECT_FALSE(jackdRunsAs(name));
    }
    // What JACK itself leaves of a killed server (once it is reaped)...
    EXPECT_TRUE(waitFor([&] {
      const auto entries = dj::test::jackRegistrations();
      const dj::test::JackRegistration* left = entryOf(entries, name);
      return left && !left->running;
    })) << dj::test::describeJackRegistry();
    // ...is gone once the test stops it, and the next server starts.
    server.stop();
    EXPECT_FALSE(registered(name)) << dj::test::describeJackRegistry();
    EXPECT_TRUE(server.start(&why)) << why;
  }
}

// A server named with its pid, as older builds named theirs, killed: JACK
// keeps its entry.
std::string leaveEntry(std::string* why) {
  const pid_t jackd = ::fork();
  if (jackd == 0) {
    const std::string server = "orvato-test-" + std::to_string(::getpid());
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::execlp("jackd", "jackd", "-n", server.c_str(), "--no-realtime", "-d", "dummy", "-p", "1024",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string server = "orvato-test-" + std::to_string(jackd);
  const bool up = waitFor([&] { return registered(server); }, std::chrono::seconds(10));
  ::kill(jackd, SIGKILL);
  ::waitpid(jackd, nullptr, 0);
  if (!up) {
    *why = "jackd -n " + server + " did not register\n" + dj::test::describeJackRegistry();
    return {};
  }
  return server;
}

// Entries left by earlier runs killed outright, with a pid in the name (as
// older builds named their servers) or a name of the pool, are cleared by
// the next test that starts a server.
TEST(JackServerFixture, EntriesLeftByKilledTestServersAreClearedByTheNextStart) {
  if (!dj::test::jackdInstalled()) GTEST_SKIP() << "jackd is not installed";
  std::string why;
  pid_t child = -1;
  const std::string pooled = serverInAChild(&child, &why, true);
  if (child > 0) ::waitpid(child, nullptr, 0);
  ASSERT_FALSE(pooled.empty()) << why;
  const std::string older = leaveEntry(&why);
  ASSERT_FALSE(older.empty()) << why;
  for (const std::string& name : {older, pooled}) {
    const auto entries = dj::test::jackRegistrations();
    const dj::test::JackRegistration* left = entryOf(entries, name);
    ASSERT_NE(left, nullptr) << name;
    EXPECT_FALSE(left->running) << name;
  }

  JackServer next;
  ASSERT_TRUE(next.start(&why)) << why;
  const auto entries = dj::test::jackRegistrations();
  EXPECT_EQ(entryOf(entries, older), nullptr) << dj::test::describeJackRegistry();
  // The pool's name is cleared, or taken again by this server.
  const dj::test::JackRegistration* again = entryOf(entries, pooled);
  if (again) {
    EXPECT_EQ(next.name(), pooled);
    EXPECT_EQ(again->pid, next.pid());
  }
  next.stop();
  EXPECT_FALSE(registered(pooled)) << dj::test::describeJackRegistry();
}

}  // namespace
