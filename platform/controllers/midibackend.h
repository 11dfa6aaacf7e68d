#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// The door to the system's MIDI layer: the port list, input streams and
// output streams. The program talks to MIDI through this interface only, so
// tests and tools swap in FakeMidiBackend. Knows nothing of the program.
namespace dj::platform {

struct MidiPortInfo {
  QString interface;  // "ALSA" for the real layer
  QString name;
  bool input = false;
  bool output = false;
  int client = -1;  // ALSA sequencer client and port; -1 when unknown
  int port = -1;
  bool ownProcess = false;  // a port this process made
};

struct MidiEvent {
  qint32 message = 0;    // status in the low byte, then data 1, data 2
  qint32 timestamp = 0;  // ms
};

// Log lines of a back end (and of alsa-lib, whose error handler it takes).
using BackendLog = std::function<void(const QString& line)>;

class MidiBackend {
 public:
  virtual ~MidiBackend() = default;

  // Both may be called again: initialising an initialised layer does
  // nothing, terminating a terminated one does nothing. terminate closes
  // every stream.
  virtual bool initialize() = 0;
  virtual void terminate() = 0;

  // The ports registered at the last initialize, by index.
  virtual QList<MidiPortInfo> ports() = 0;
  // The ports present now, in the same order, without registering them
  // (cheap; used for the device-list fingerprint). Any thread.
  virtual QList<MidiPortInfo> currentPorts() = 0;

  // Streams by handle; -1 when the port cannot be opened.
  virtual int openInput(int index, int bufferEvents) = 0;
  virtual int openOutput(int index) = 0;
  virtual void close(int stream) = 0;
  // Whether input is waiting.
  virtual bool poll(int stream) = 0;
  // Up to max events; the number read, or -1 on an error (a vanished port).
  virtual int read(int stream, MidiEvent* events, int max) = 0;
  // Drop active sensing, SysEx and clock messages and the like (the
  // layer's filter bits).
  virtual void setFilter(int stream, int filter) = 0;
  virtual bool writeShort(int stream, qint32 message) = 0;
  virtual bool writeSysEx(int stream, const QByteArray& bytes) = 0;
};

}  // namespace dj::platform
