#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/realtime/nonblocking.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace dj::tools {

// A JACK client of its own on the server the program plays on: it counts
// the xruns the server reports and tells the server's period.
class JackWatch {
 public:
  JackWatch() = default;
  ~JackWatch();
  JackWatch(const JackWatch&) = delete;
  JackWatch& operator=(const JackWatch&) = delete;

  // Joins the running server `server` (never starts one). False with the
  // reason in `error`.
  bool open(const QString& server, QString* error);
  uint64_t xruns() const { return m_xruns.load(); }
  // When the first xruns were reported (steady-clock nanoseconds, up to
  // kTimes of them), in the order they came.
  std::vector<int64_t> xrunTimes() const;
  // The server's frame clock: frames since it started (wraps at 2^32).
  uint32_t frameTime() const;
  // When the server began the period under way, on the monotonic clock in
  // microseconds (the server's own time): read from its shared clock, so
  // any thread may ask, an audio thread too.
  uint64_t periodBeganUsecs() const DJ_NONBLOCKING;
  // The server's time now, in microseconds, on the clock it reads.
  static uint64_t nowUsecs() DJ_NONBLOCKING;
  uint32_t periodFrames() const;
  uint32_t rate() const;
  // The real-time priority of the server's client threads (0 when the
  // server does not run them in real time).
  int clientPriority() const;

 private:
  static constexpr size_t kTimes = 1 << 18;
  static int xrun(void* self);

  jack_client_t* m_client = nullptr;
  std::atomic<uint64_t> m_xruns{0};
  std::unique_ptr<int64_t[]> m_times{new int64_t[kTimes]};
};

// A client that takes part in every period and plays nothing: its process
// callback writes silence into two outputs joined to the server's playback
// ports, as a player with nothing to play does. While it lives, the server
// runs a graph like the engine's.
class SilentClient {
 public:
  SilentClient() = default;
  ~SilentClient();
  SilentClient(const SilentClient&) = delete;
  SilentClient& operator=(const SilentClient&) = delete;

  // Joins the running server `server`; false with the reason in `error`.
  bool open(const QString& server, QString* error);

 private:
  static int process(uint32_t frames, void* self) DJ_NONBLOCKING;

  jack_client_t* m_client = nullptr;
  std::vector<jack_port_t*> m_ports;
};

}  // namespace dj::tools
