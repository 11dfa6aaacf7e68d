/*
 * Two JACK clients that join a server already running. One stamps the xruns as they are reported
 * and answers questions about the server's clock and period; the other writes silence to two
 * output ports. Each holds its client handle from a successful open() to its destructor, and a
 * failed open() leaves the handle null, for which the watch's queries answer 0.
 */
#include "tools/soak/jackwatch.h"

#include <jack/jack.h>
#include <jack/thread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace dj::tools {

JackWatch::~JackWatch() {
  if (!m_client) return;
  // Closed here, while m_times still exists, because xrun() writes into it through the pointer
  // given at registration.
  jack_deactivate(m_client);
  jack_client_close(m_client);
}

bool JackWatch::open(const QString& server, QString* error) {
  const QByteArray name = server.toLocal8Bit();
  jack_status_t status{};
  // JackNoStartServer makes the call fail instead of launching a server, and JackServerName makes
  // it read the extra name argument.
  m_client = jack_client_open("Orvato soak", jack_options_t(JackNoStartServer | JackServerName),
                              &status, name.constData());
  if (!m_client) {
    if (error) *error = QStringLiteral("no JACK server \"%1\" is running").arg(server);
    return false;
  }
  // The callback is registered first, since JACK takes callbacks only from a client that is not
  // yet active.
  if (jack_set_xrun_callback(m_client, &JackWatch::xrun, this) != 0 ||
      jack_activate(m_client) != 0) {
    if (error) *error = QStringLiteral("cannot join the JACK server \"%1\"").arg(server);
    jack_client_close(m_client);
    // Cleared so that the destructor does not close the client a second time.
    m_client = nullptr;
    return false;
  }
  return true;
}

uint32_t JackWatch::periodFrames() const { return m_client ? jack_get_buffer_size(m_client) : 0; }

uint32_t JackWatch::frameTime() const { return m_client ? jack_frame_time(m_client) : 0; }

uint64_t JackWatch::periodBeganUsecs() const {
  jack_nframes_t frames = 0;
  jack_time_t began = 0;
  jack_time_t next = 0;
  float periodUsecs = 0.0f;
  // Zero stands for an unknown start, which CallbackTimer::timed() takes as a call without a
  // period.
  if (!m_client || jack_get_cycle_times(m_client, &frames, &began, &next, &periodUsecs) != 0)
    return 0;
  return began;
}

uint64_t JackWatch::nowUsecs() { return jack_get_time(); }

uint32_t JackWatch::rate() const { return m_client ? jack_get_sample_rate(m_client) : 0; }

int JackWatch::clientPriority() const {
  if (!m_client || !jack_is_realtime(m_client)) return 0;
  return jack_client_real_time_priority(m_client);
}

std::vector<int64_t> JackWatch::xrunTimes() const {
  // The acquire pairs with the release in xrun(), so every entry below the count is written. The
  // count itself may pass kTimes and is cut here.
  const size_t n = std::min<uint64_t>(m_xruns.load(std::memory_order_acquire), kTimes);
  return std::vector<int64_t>(m_times.get(), m_times.get() + n);
}

// JACK's notification thread, the only writer.
int JackWatch::xrun(void* arg) {
  auto* self = static_cast<JackWatch*>(arg);
  // Stores the time first and then publishes the new count; beyond kTimes the xrun is counted
  // without a time.
  const uint64_t n = self->m_xruns.load(std::memory_order_relaxed);
  if (n < kTimes)
    self->m_times[n] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
  self->m_xruns.store(n + 1, std::memory_order_release);
  return 0;
}

}  // namespace dj::tools

namespace dj::tools {

SilentClient::~SilentClient() {
  if (!m_client) return;
  jack_deactivate(m_client);
  jack_client_close(m_client);
}

bool SilentClient::open(const QString& server, QString* error) {
  const QByteArray name = server.toLocal8Bit();
  jack_status_t status{};
  m_client =
      jack_client_open("Orvato soak silence", jack_options_t(JackNoStartServer | JackServerName),
                       &status, name.constData());
  if (!m_client) {
    if (error) *error = QStringLiteral("no JACK server \"%1\" is running").arg(server);
    return false;
  }
  for (int i = 1; i <= 2; ++i) {
    const std::string port = "out_" + std::to_string(i);
    if (jack_port_t* p = jack_port_register(m_client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsOutput, 0))
      m_ports.push_back(p);
  }
  // A port that failed to register was left out above, so the size check turns it into a failed
  // open.
  if (m_ports.size() != 2 || jack_set_process_callback(m_client, &SilentClient::process, this) ||
      jack_activate(m_client) != 0) {
    if (error) *error = QStringLiteral("cannot join the JACK server \"%1\"").arg(server);
    jack_client_close(m_client);
    m_client = nullptr;
    return false;
  }
  // Done after activation, because JACK connects only the ports of active clients. The server's
  // playback ports are inputs from a client's side.
  const char** playback = jack_get_ports(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                         JackPortIsPhysical | JackPortIsInput);
  // A server with one playback port gets one connection. Failed connections are ignored, and
  // open() still succeeds.
  for (size_t i = 0; playback && playback[i] && i < m_ports.size(); ++i)
    jack_connect(m_client, jack_port_name(m_ports[i]), playback[i]);
  jack_free(playback);
  return true;
}

// JACK's process thread.
int SilentClient::process(uint32_t frames, void* arg) {
  // Buffers are asked for in each cycle, as JACK may move them between cycles. All-zero bytes are
  // the float 0.0.
  for (jack_port_t* port : static_cast<SilentClient*>(arg)->m_ports)
    std::memset(jack_port_get_buffer(port, frames), 0, sizeof(float) * frames);
  return 0;
}

}  // namespace dj::tools
