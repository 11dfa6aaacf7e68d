#pragma once

#include <dlfcn.h>
#include <jack/jack.h>

#include <atomic>
#include <cstdarg>
#include <cstring>

namespace dj::test {

// Makes the sound module's next JACK client connections fail as a loaded
// machine makes them fail: the next `failures` connections of the module's
// clients (every one when negative) come back with `status` without asking
// the server; the rest, and the test's own clients, connect as usual.
//
// The module reaches the library's jack_client_open through the dynamic
// linker, which finds the test program's definition first: a test program
// that uses the fault defines it once, with ORVATO_JACK_CONNECT_FAULTS().
class JackConnectFault {
 public:
  JackConnectFault(int failures, int status) {
    s_calls.store(0);
    s_status.store(status);
    s_left.store(failures);
  }
  ~JackConnectFault() { s_left.store(0); }
  JackConnectFault(const JackConnectFault&) = delete;
  JackConnectFault& operator=(const JackConnectFault&) = delete;

  // The module's connections asked for since the fault was set, failed or
  // not.
  int calls() const { return s_calls.load(); }
  // Failures still to come.
  int left() const { return s_left.load(); }

  // The server ran but the exchange with it failed; no server runs.
  static constexpr int kServerError = JackFailure | JackServerError;
  static constexpr int kNoServer = JackFailure | JackServerFailed;

  // The program's jack_client_open; `server` is the server's name when the
  // options say one is given.
  static jack_client_t* open(const char* name, jack_options_t options, jack_status_t* status,
                             const char* server) {
    using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
    static const auto library = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "jack_client_open"));
    // The module's clients.
    if (name && (std::strcmp(name, "Orvato") == 0 || std::strcmp(name, "Orvato probe") == 0)) {
      s_calls.fetch_add(1);
      int left = s_left.load();
      bool fail = left < 0;
      while (!fail && left > 0) fail = s_left.compare_exchange_weak(left, left - 1);
      if (fail) {
        if (status) *status = jack_status_t(s_status.load());
        return nullptr;
      }
    }
    return (options & JackServerName) ? library(name, options, status, server)
                                      : library(name, options, status);
  }

 private:
  static inline std::atomic<int> s_left{0};
  static inline std::atomic<int> s_status{0};
  static inline std::atomic<int> s_calls{0};
};

}  // namespace dj::test

// Of the variable arguments only a server's name is passed on.
#define ORVATO_JACK_CONNECT_FAULTS()                                                   \
  extern "C" jack_client_t* jack_client_open(const char* name, jack_options_t options, \
                                             jack_status_t* status, ...) {             \
    const char* server = nullptr;                                                      \
    if (options & JackServerName) {                                                    \
      va_list more;                                                                    \
      va_start(more, status);                                                          \
      server = va_arg(more, const char*);                                              \
      va_end(more);                                                                    \
    }                                                                                  \
    return dj::test::JackConnectFault::open(name, options, status, server);            \
  }
