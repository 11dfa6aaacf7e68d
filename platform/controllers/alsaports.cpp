/*
 * Lists the ALSA sequencer's ports by walking each client and then its ports, and forwards
 * alsa-lib's error messages to a callback. The listing opens and closes its own handle, while the
 * callback is a global behind a mutex, since errors can come from whichever thread is calling
 * alsa-lib.
 */
#include "platform/controllers/alsaports.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <cstdarg>
#include <mutex>

namespace dj::platform {

namespace {

std::mutex g_logLock;
BackendLog g_log;

// Text beyond 511 bytes is cut. The log runs with the lock held, so it must not call
// routeAlsaErrors itself.
void alsaError(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  std::lock_guard lock(g_logLock);
  if (g_log)
    g_log(QStringLiteral("alsa: %1 (%2:%3 %4, error %5)")
              .arg(QString::fromLocal8Bit(text), QString::fromLocal8Bit(file))
              .arg(line)
              .arg(QString::fromLocal8Bit(function))
              .arg(err));
}

}  // namespace

void routeAlsaErrors(BackendLog log) {
  {
    std::lock_guard lock(g_logLock);
    g_log = std::move(log);
  }
  snd_lib_error_set_handler(alsaError);
}

QList<MidiPortInfo> listAlsaPorts() {
  QList<MidiPortInfo> ports;
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return ports;
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  snd_seq_client_info_malloc(&client);
  snd_seq_port_info_malloc(&port);
  const int self = getpid();
  // Starting at -1 makes the query return the lowest client first; the port walk below restarts
  // the same way for each client.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    if (id == SND_SEQ_CLIENT_SYSTEM) continue;
    const bool own = snd_seq_client_info_get_pid(client) == self;
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      MidiPortInfo info;
      info.interface = QStringLiteral("ALSA");
      info.name = QString::fromUtf8(snd_seq_port_info_get_name(port));
      info.client = id;
      info.port = snd_seq_port_info_get_port(port);
      info.ownProcess = own;
      // A port with both subscription capabilities gives two entries that differ only in
      // direction.
      if (caps & SND_SEQ_PORT_CAP_SUBS_WRITE) {
        MidiPortInfo out = info;
        out.output = true;
        ports.append(out);
      }
      if (caps & SND_SEQ_PORT_CAP_SUBS_READ) {
        MidiPortInfo in = info;
        in.input = true;
        ports.append(in);
      }
    }
  }
  snd_seq_port_info_free(port);
  snd_seq_client_info_free(client);
  snd_seq_close(seq);
  return ports;
}

}  // namespace dj::platform
