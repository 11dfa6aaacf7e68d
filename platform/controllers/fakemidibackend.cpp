/*
 * Simulates a MIDI layer with ports held in memory, all behind one mutex. initialize copies the
 * ports present into a registered list, and openInput and openOutput turn an index of that list
 * into a stream handle. A stream stores its client and port, not a pointer, so poll, read and the
 * writes look the port up afresh and fail cleanly once it has been removed. Pushed input and
 * scripted replies share one queue per port, where each entry carries the time from which it can
 * be read.
 */
#include "platform/controllers/fakemidibackend.h"

#include <chrono>

namespace dj::platform {

FakeMidiBackend::FakeMidiBackend(Clock clock) : m_clock(std::move(clock)) {
  // An empty clock is replaced here, so poll, read and writeSysEx can call m_clock without testing
  // it.
  if (!m_clock) {
    m_clock = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
}

void FakeMidiBackend::addPort(const QString& name, int client, int port, bool input, bool output,
                              bool ownProcess) {
  std::lock_guard lock(m_mutex);
  // Adding the same client and port again overwrites the info but keeps queued input, replies and
  // what was written. The registered list stays as it was until the next terminate and initialize.
  Port& p = m_ports[key(client, port)];
  p.info.interface = QStringLiteral("ALSA");
  p.info.name = name;
  p.info.client = client;
  p.info.port = port;
  p.info.input = input;
  p.info.output = output;
  p.info.ownProcess = ownProcess;
}

void FakeMidiBackend::removePort(int client, int port) {
  std::lock_guard lock(m_mutex);
  // Streams on the port stay in m_streams and still count in openStreams until they are closed. If
  // the same client and port is added again, they work again.
  m_ports.remove(key(client, port));
}

void FakeMidiBackend::setReplies(int client, int port, const QList<Reply>& replies) {
  std::lock_guard lock(m_mutex);
  // Replaces replies still waiting for a SysEx; an absent port is ignored.
  if (Port* p = portOf(client, port)) p->replies = replies;
}

void FakeMidiBackend::pushInput(int client, int port, qint32 message, qint32 timestamp) {
  std::lock_guard lock(m_mutex);
  if (Port* p = portOf(client, port)) p->pending.push_back({0, MidiEvent{message, timestamp}});
}

QList<QByteArray> FakeMidiBackend::written(int client, int port) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_ports.constFind(key(client, port));
  return it == m_ports.constEnd() ? QList<QByteArray>() : it->written;
}

int FakeMidiBackend::initializeCount() const {
  std::lock_guard lock(m_mutex);
  return m_initializeCount;
}

int FakeMidiBackend::openStreams() const {
  std::lock_guard lock(m_mutex);
  return m_streams.size();
}

// Call with m_mutex held, and use the pointer only while it is held: another thread could remove
// the port afterwards.
FakeMidiBackend::Port* FakeMidiBackend::portOf(int client, int port) {
  const auto it = m_ports.find(key(client, port));
  return it == m_ports.end() ? nullptr : &*it;
}

// Output entry before input entry, as the real layer lists them.
QList<MidiPortInfo> FakeMidiBackend::presentLocked() const {
  // A two-way port takes two indexes. With 20:0 two-way and 24:0 input only, index 0 is 20:0's
  // output, 1 its input and 2 the input of 24:0.
  QList<MidiPortInfo> list;
  for (const Port& p : m_ports) {
    if (p.info.output) {
      MidiPortInfo out = p.info;
      out.input = false;
      list.append(out);
    }
    if (p.info.input) {
      MidiPortInfo in = p.info;
      in.output = false;
      list.append(in);
    }
  }
  return list;
}

bool FakeMidiBackend::initialize() {
  std::lock_guard lock(m_mutex);
  // A repeated call neither refreshes the list nor counts; terminate must come first for new ports
  // to be registered.
  if (m_initialized) return true;
  m_registered = presentLocked();
  m_initialized = true;
  ++m_initializeCount;
  return true;
}

void FakeMidiBackend::terminate() {
  std::lock_guard lock(m_mutex);
  // The ports themselves and m_nextHandle are kept, so a handle from before terminate is never
  // given out again.
  m_streams.clear();
  m_registered.clear();
  m_initialized = false;
}

QList<MidiPortInfo> FakeMidiBackend::ports() {
  std::lock_guard lock(m_mutex);
  return m_registered;
}

QList<MidiPortInfo> FakeMidiBackend::currentPorts() {
  std::lock_guard lock(m_mutex);
  return presentLocked();
}

int FakeMidiBackend::openInput(int index, int) {
  std::lock_guard lock(m_mutex);
  if (!m_initialized || index < 0 || index >= m_registered.size() || !m_registered[index].input)
    return -1;
  const MidiPortInfo& info = m_registered[index];
  // The registered list is a snapshot, so the port may have vanished since.
  if (!portOf(info.client, info.port)) return -1;
  m_streams.insert(m_nextHandle, {info.client, info.port, true});
  return m_nextHandle++;
}

int FakeMidiBackend::openOutput(int index) {
  std::lock_guard lock(m_mutex);
  if (!m_initialized || index < 0 || index >= m_registered.size() || !m_registered[index].output)
    return -1;
  const MidiPortInfo& info = m_registered[index];
  if (!portOf(info.client, info.port)) return -1;
  m_streams.insert(m_nextHandle, {info.client, info.port, false});
  return m_nextHandle++;
}

void FakeMidiBackend::close(int stream) {
  std::lock_guard lock(m_mutex);
  m_streams.remove(stream);
}

bool FakeMidiBackend::poll(int stream) {
  std::lock_guard lock(m_mutex);
  const auto s = m_streams.constFind(stream);
  if (s == m_streams.constEnd() || !s->input) return false;
  Port* p = portOf(s->client, s->port);
  return p && !p->pending.empty() && p->pending.front().first <= m_clock();
}

int FakeMidiBackend::read(int stream, MidiEvent* events, int max) {
  std::lock_guard lock(m_mutex);
  const auto s = m_streams.constFind(stream);
  if (s == m_streams.constEnd() || !s->input) return -1;
  Port* p = portOf(s->client, s->port);
  if (!p) return -1;  // the port vanished
  const qint64 now = m_clock();
  int n = 0;
  // Only the front entry is tested, so events leave in the order they were queued: with entries
  // due at 100 and 50, nothing is read at 60.
  while (n < max && !p->pending.empty() && p->pending.front().first <= now) {
    events[n++] = p->pending.front().second;
    p->pending.pop_front();
  }
  return n;
}

// Filters are not simulated: read returns the events whatever was set.
void FakeMidiBackend::setFilter(int, int) {}

bool FakeMidiBackend::writeShort(int stream, qint32 message) {
  std::lock_guard lock(m_mutex);
  const auto s = m_streams.constFind(stream);
  if (s == m_streams.constEnd() || s->input) return false;
  Port* p = portOf(s->client, s->port);
  if (!p) return false;
  // The low byte goes first: 0x007F3C90 is kept as 90 3C 7F.
  const char bytes[3] = {char(message & 0xFF), char((message >> 8) & 0xFF),
                         char((message >> 16) & 0xFF)};
  p->written.append(QByteArray(bytes, 3));
  return true;
}

bool FakeMidiBackend::writeSysEx(int stream, const QByteArray& bytes) {
  std::lock_guard lock(m_mutex);
  const auto s = m_streams.constFind(stream);
  if (s == m_streams.constEnd() || s->input) return false;
  Port* p = portOf(s->client, s->port);
  if (!p) return false;
  p->written.append(bytes);
  // The replies arrive as the real layer delivers SysEx: four bytes per
  // event, the first in the lowest byte.
  const qint64 now = m_clock();
  // Delays all count from this write, not from the reply before: 10 and 30 fall due at now + 10
  // and now + 30.
  for (const Reply& reply : std::as_const(p->replies)) {
    for (qsizetype i = 0; i < reply.bytes.size(); i += 4) {
      // Bytes F0 7E 00 06 F7 become 0x06007EF0 and 0x000000F7, the last event padded with zeros.
      // The step through quint8 keeps bytes from 0x80 up from spilling sign bits into the higher
      // ones.
      qint32 message = 0;
      for (int k = 0; k < 4 && i + k < reply.bytes.size(); ++k)
        message |= qint32(quint8(reply.bytes[i + k])) << (8 * k);
      p->pending.push_back({now + reply.delayMs, MidiEvent{message, 0}});
    }
  }
  // Replies serve one SysEx; the next gets none unless setReplies is called again.
  p->replies.clear();
  return true;
}

}  // namespace dj::platform
