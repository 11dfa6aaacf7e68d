#pragma once

#include <QHash>
#include <QMap>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/controllers/midibackend.h"

namespace dj::platform {

// MIDI ports that exist only in memory, for tests and for replaying a log
// in place of a device. Ports come and go; a port pair answers a SysEx
// written to it with scripted replies after their delays; writes are kept.
// Thread-safe.
class FakeMidiBackend : public MidiBackend {
 public:
  using Clock = std::function<qint64()>;  // ms
  // clock decides when scripted replies become readable (default: a
  // monotonic clock).
  explicit FakeMidiBackend(Clock clock = {});

  // A port of client:port (both directions by default). Returns nothing; the
  // port is found by client and port.
  void addPort(const QString& name, int client, int port, bool input = true, bool output = true,
               bool ownProcess = false);
  // The port vanishes: open streams on it read -1 and refuse writes.
  void removePort(int client, int port);

  // Replies of client:port to the next SysEx written to it: each after its
  // delay in ms from the write.
  struct Reply {
    qint64 delayMs = 0;
    QByteArray bytes;
  };
  void setReplies(int client, int port, const QList<Reply>& replies);
  // An input message from client:port (PortMidi byte order).
  void pushInput(int client, int port, qint32 message, qint32 timestamp = 0);

  // What was written to client:port: short messages as 3 bytes, SysEx whole.
  QList<QByteArray> written(int client, int port) const;
  int initializeCount() const;
  int openStreams() const;

  bool initialize() override;
  void terminate() override;
  QList<MidiPortInfo> ports() override;
  QList<MidiPortInfo> currentPorts() override;
  int openInput(int index, int bufferEvents) override;
  int openOutput(int index) override;
  void close(int stream) override;
  bool poll(int stream) override;
  int read(int stream, MidiEvent* events, int max) override;
  void setFilter(int stream, int filter) override;
  bool writeShort(int stream, qint32 message) override;
  bool writeSysEx(int stream, const QByteArray& bytes) override;

 private:
  struct Port {
    MidiPortInfo info;
    std::deque<std::pair<qint64, MidiEvent>> pending;  // readable from the time given
    QList<Reply> replies;
    QList<QByteArray> written;
  };
  struct Stream {
    int client;
    int port;
    bool input;
  };
  QList<MidiPortInfo> presentLocked() const;
  Port* portOf(int client, int port);
  static qint64 key(int client, int port) { return (qint64(client) << 32) | quint32(port); }

  mutable std::mutex m_mutex;
  Clock m_clock;
  QMap<qint64, Port> m_ports;  // ordered by client, then port
  QList<MidiPortInfo> m_registered;
  bool m_initialized = false;
  int m_initializeCount = 0;
  QHash<int, Stream> m_streams;
  int m_nextHandle = 1;
};

}  // namespace dj::platform
