#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dj::test {

// A private JACK server for a test:
//   jackd -n orvato-test-<uid>-<slot> --no-realtime -d dummy -p 1024 -P 4 -C 4
// (four ports each way, 48000 Hz unless told otherwise; with `realtime`,
// -R in place of --no-realtime, at jackd's default priority). start() sets
// JACK_DEFAULT_SERVER for the clients of this process and returns once a
// client can connect; stop() ends the server with SIGTERM (SIGKILL only
// when it has not gone within 20 s: a server whose client was killed in a
// cycle may take several seconds to end).
//
// JACK keeps every server in a machine-wide registry of eight entries
// (/dev/shm/jack-shm-registry) and clears an entry only when its server
// ends cleanly, or when a server of the same name and user starts again
// after it died. So the servers are named from a small pool per user (a
// slot is taken with a lock file, held until the server is gone), and no
// test leaves an entry behind, however it ends:
// - the server runs under a watcher process that is not this process's
//   child, so a time-out's kill of the test's process tree does not reach
//   it; once the test process is gone the watcher stops the server cleanly;
// - a server that was killed (crash(), or SIGKILL as the last resort) has
//   its entry cleared by stop(), which starts and cleanly stops a server of
//   that name once more;
// - start() first clears this user's entries of test servers that are
//   gone (earlier runs killed outright, older names with a pid in them).
// When the server still cannot start, the reason names what holds the
// registry.
class JackServer {
 public:
  JackServer() = default;
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;
  ~JackServer() { stop(); }
  // False with the reason in `why` (jackd missing, no free name, or it never
  // came up: then with jackd's own words and the registry's entries).
  bool start(std::string* why, bool realtime = false);
  void stop();
  // Ends the server as a crash would (SIGKILL) and returns once it is gone
  // (false when it did not go within 20 s). Its registry entry stays until
  // stop(), which clears it.
  bool crash();
  // Whether a server takes clients (at its start, and at the clean start
  // that clears a killed server's entry) is asked from another process
  // rather than by a client of this one: for a case that keeps a client of
  // a server that went away, which JACK's library would close (cancelling
  // its threads wherever they are) as soon as this process opened another.
  static void askReadyFromOutside(bool outside);
  const std::string& name() const { return m_name; }
  pid_t pid() const { return m_pid; }

 private:
  struct Run {
    pid_t pid = -1;
    int life = -1;    // closing it tells the watcher to stop the server
    int report = -1;  // the watcher's report: the server's pid, then its wait status
    int log = -1;     // jackd's output
    bool ended = false;
    int status = 0;
  };
  static bool launch(Run& run, const std::string& name, bool realtime, int lock,
                     std::string* why);
  static bool awaitEnd(Run& run, int timeoutMs);
  static void finish(Run& run);
  static void reclaim(const std::string& name, int lock);
  void sweep() const;

  std::string m_name;
  pid_t m_pid = -1;
  pid_t m_owner = -1;  // the process that started the server
  int m_lock = -1;
  Run m_run;
};

// Sends SIGCONT to a process once told, or after a bound: a case that
// stopped a server (SIGSTOP, a freeze) never leaves it stopped, however it
// ends.
class Thaw {
 public:
  Thaw(pid_t pid, std::chrono::milliseconds bound);
  ~Thaw() { now(); }
  Thaw(const Thaw&) = delete;
  Thaw& operator=(const Thaw&) = delete;
  // Sends it now (once), and returns when it was sent.
  void now();

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_now = false;
  std::thread m_thread;
};

// Whether jackd is installed where the build found it.
bool jackdInstalled();

// One server entry of JACK's registry, read without changing it.
struct JackRegistration {
  pid_t pid = 0;
  uid_t uid = 0;       // the user whose server it is
  std::string server;  // the name given with jackd -n
  bool running = false;
};
// The entries in use; empty with the reason in `why` when there is no
// registry or it cannot be read.
std::vector<JackRegistration> jackRegistrations(std::string* why = nullptr);
// The registry's entries in words, for a test's failure message.
std::string describeJackRegistry();

// Ends a test whose JACK server could not start: skipped where jackd is not
// installed, failed otherwise, with the reason. In the real-time tree, whose
// JACK tests are the proof that the JACK paths never block, a missing jackd
// fails too.
#ifdef ORVATO_JACK_REQUIRED
#define ORVATO_JACK_MISSING(why) FAIL() << (why)
#else
#define ORVATO_JACK_MISSING(why)                                     \
  do {                                                               \
    if (!::dj::test::jackdInstalled()) GTEST_SKIP() << (why);        \
    FAIL() << (why);                                                 \
  } while (false)
#endif

// Whether a process whose command line contains `text` is running.
bool processRunningWith(const std::string& text);

}  // namespace dj::test
