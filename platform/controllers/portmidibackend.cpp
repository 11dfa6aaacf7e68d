/*
 * Drives PortMidi and adds to its device list the ALSA client and port of each entry. initialize
 * builds m_ports in PortMidi's order, so an index into it is also the device number that openInput
 * and openOutput pass on. Open streams are kept under rising handles until close or terminate, and
 * an unknown handle gives false, -1 or no action.
 */
#include "platform/controllers/portmidibackend.h"

#include <portmidi.h>
#include <porttime.h>

#include "platform/controllers/alsaports.h"

namespace dj::platform {

namespace {

constexpr int kListingAttempts = 3;

// Compares length, then name and direction at each index. If a port appeared between the listings,
// say 2 entries against 3, the lengths alone settle it.
bool sameOrder(const QList<MidiPortInfo>& alsa, int count) {
  if (alsa.size() != count) return false;
  for (int i = 0; i < count; ++i) {
    const PmDeviceInfo* info = Pm_GetDeviceInfo(i);
    if (!info || alsa[i].name != QString::fromUtf8(info->name) ||
        alsa[i].input != (info->input != 0))
      return false;
  }
  return true;
}

}  // namespace

// Passes the member, because the parameter has already been moved from.
PortMidiBackend::PortMidiBackend(BackendLog log) : m_log(std::move(log)) { routeAlsaErrors(m_log); }

PortMidiBackend::~PortMidiBackend() { terminate(); }

bool PortMidiBackend::initialize() {
  std::lock_guard lock(m_mutex);
  if (m_initialized) return true;
  // Runs PortTime at 1 ms; the streams are opened without a time function, so PortMidi takes its
  // timestamps from this clock.
  if (!Pt_Started()) Pt_Start(1, nullptr, nullptr);
  for (int attempt = 0; attempt < kListingAttempts; ++attempt) {
    if (Pm_Initialize() != pmNoError) {
      if (m_log) m_log(QStringLiteral("portmidi: initialisation failed"));
      return false;
    }
    const QList<MidiPortInfo> alsa = listAlsaPorts();
    const int count = Pm_CountDevices();
    // The third attempt is accepted even if the lists still differ. Name and direction then come
    // from PortMidi, and an index beyond the ALSA list keeps client and port at -1.
    if (sameOrder(alsa, count) || attempt + 1 == kListingAttempts) {
      m_ports.clear();
      for (int i = 0; i < count; ++i) {
        const PmDeviceInfo* info = Pm_GetDeviceInfo(i);
        MidiPortInfo port = i < alsa.size() ? alsa[i] : MidiPortInfo{};
        port.interface = QString::fromUtf8(info->interf);
        port.name = QString::fromUtf8(info->name);
        port.input = info->input != 0;
        port.output = info->output != 0;
        m_ports.append(port);
      }
      m_initialized = true;
      return true;
    }
    // Without this the next Pm_Initialize would do nothing and keep the old device list.
    Pm_Terminate();  // a port came or went between the two listings
  }
  return false;
}

void PortMidiBackend::terminate() {
  std::lock_guard lock(m_mutex);
  terminateLocked();
}

// Call with m_mutex held. Streams are closed before Pm_Terminate, while PortMidi can still close
// them. m_nextHandle runs on, so an old handle finds no stream after a new initialize.
void PortMidiBackend::terminateLocked() {
  if (!m_initialized) return;
  for (PortMidiStream* stream : std::as_const(m_streams)) Pm_Close(stream);
  m_streams.clear();
  Pm_Terminate();
  m_ports.clear();
  m_initialized = false;
}

QList<MidiPortInfo> PortMidiBackend::ports() {
  std::lock_guard lock(m_mutex);
  return m_ports;
}

// Needs no lock, as it touches no member.
QList<MidiPortInfo> PortMidiBackend::currentPorts() { return listAlsaPorts(); }

// Null for an unknown handle; call with m_mutex held.
PortMidiStream* PortMidiBackend::streamOf(int handle) const { return m_streams.value(handle); }

int PortMidiBackend::openInput(int index, int bufferEvents) {
  std::lock_guard lock(m_mutex);
  if (!m_initialized || index < 0 || index >= m_ports.size() || !m_ports[index].input) return -1;
  PortMidiStream* stream = nullptr;
  if (Pm_OpenInput(&stream, index, nullptr, bufferEvents, nullptr, nullptr) != pmNoError) return -1;
  m_streams.insert(m_nextHandle, stream);
  return m_nextHandle++;
}

int PortMidiBackend::openOutput(int index) {
  std::lock_guard lock(m_mutex);
  if (!m_initialized || index < 0 || index >= m_ports.size() || !m_ports[index].output) return -1;
  PortMidiStream* stream = nullptr;
  // With a latency of 0 PortMidi sends at once and ignores timestamps, which is why the writes
  // pass 0.
  if (Pm_OpenOutput(&stream, index, nullptr, 0, nullptr, nullptr, 0) != pmNoError) return -1;
  m_streams.insert(m_nextHandle, stream);
  return m_nextHandle++;
}

void PortMidiBackend::close(int handle) {
  std::lock_guard lock(m_mutex);
  // Taking the stream out of the table first makes a second close of the handle do nothing.
  if (PortMidiStream* stream = m_streams.take(handle)) Pm_Close(stream);
}

bool PortMidiBackend::poll(int handle) {
  std::lock_guard lock(m_mutex);
  PortMidiStream* stream = streamOf(handle);
  // Pm_Poll can also return a negative error, which counts here as no input.
  return stream && Pm_Poll(stream) == pmGotData;
}

int PortMidiBackend::read(int handle, MidiEvent* events, int max) {
  std::lock_guard lock(m_mutex);
  PortMidiStream* stream = streamOf(handle);
  if (!stream || max <= 0) return -1;
  PmEvent buffer[64];
  // One call gives at most 64 events: with max at 200, the rest wait for the next read.
  const int n = Pm_Read(stream, buffer, qMin(max, 64));
  if (n < 0) return -1;
  for (int i = 0; i < n; ++i) events[i] = {buffer[i].message, buffer[i].timestamp};
  return n;
}

void PortMidiBackend::setFilter(int handle, int filter) {
  std::lock_guard lock(m_mutex);
  if (PortMidiStream* stream = streamOf(handle)) Pm_SetFilter(stream, filter);
}

bool PortMidiBackend::writeShort(int handle, qint32 message) {
  std::lock_guard lock(m_mutex);
  PortMidiStream* stream = streamOf(handle);
  return stream && Pm_WriteShort(stream, 0, message) == pmNoError;
}

bool PortMidiBackend::writeSysEx(int handle, const QByteArray& bytes) {
  std::lock_guard lock(m_mutex);
  PortMidiStream* stream = streamOf(handle);
  if (!stream || bytes.isEmpty()) return false;
  // Pm_WriteSysEx wants a writable pointer and takes no length: it reads on until the F7 byte, so
  // the message must end with one.
  QByteArray copy = bytes;
  return Pm_WriteSysEx(stream, 0, reinterpret_cast<unsigned char*>(copy.data())) == pmNoError;
}

}  // namespace dj::platform
