#pragma once

#include <QHash>
#include <mutex>

#include "platform/controllers/midibackend.h"

typedef void PortMidiStream;

namespace dj::platform {

// MIDI through PortMidi over the ALSA sequencer. One mutex is held around
// every PortMidi call: PortMidi's ALSA layer reads every port through one
// shared sequencer handle, so two input threads must never poll at once.
// The ALSA client and port of each PortMidi index come from our own listing,
// which follows PortMidi's order; when the two lists disagree (a port came
// or went between them) PortMidi is initialised again.
class PortMidiBackend : public MidiBackend {
 public:
  explicit PortMidiBackend(BackendLog log = {});
  ~PortMidiBackend() override;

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
  PortMidiStream* streamOf(int handle) const;
  void terminateLocked();

  std::recursive_mutex m_mutex;
  BackendLog m_log;
  bool m_initialized = false;
  QList<MidiPortInfo> m_ports;
  QHash<int, PortMidiStream*> m_streams;
  int m_nextHandle = 1;
};

}  // namespace dj::platform
