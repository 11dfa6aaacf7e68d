#pragma once

#include <sys/types.h>

#include <string>

namespace dj::test {

// A private JACK server for one test process:
//   jackd -n orvato-test-<pid> --no-realtime -d dummy -p 1024 -P 4 -C 4
// (four ports each way, 48000 Hz unless told otherwise; with `realtime`,
// -R in place of --no-realtime, at jackd's default priority). start() sets
// JACK_DEFAULT_SERVER for the clients of this process and returns once a
// client can connect; stop() ends the server by its pid (SIGTERM, then
// SIGKILL after 5 s).
class JackServer {
 public:
  ~JackServer() { stop(); }
  // False with the reason in `why` (jackd missing, or it never came up).
  bool start(std::string* why, bool realtime = false);
  void stop();
  const std::string& name() const { return m_name; }
  pid_t pid() const { return m_pid; }

 private:
  std::string m_name;
  pid_t m_pid = -1;
};

// Ends a test whose JACK server could not start: skipped, except in the
// real-time tree, whose JACK tests are the proof that the JACK paths never
// block and so must run.
#ifdef ORVATO_JACK_REQUIRED
#define ORVATO_JACK_MISSING(why) FAIL() << (why)
#else
#define ORVATO_JACK_MISSING(why) GTEST_SKIP() << (why)
#endif

// Whether a process whose command line contains `text` is running.
bool processRunningWith(const std::string& text);

}  // namespace dj::test
