#pragma once

#include <QByteArray>

namespace dj::audio {

// The device calls the audio devices and the routing make, grouped by the
// three kinds of device: ordinary outputs (numbered from 1), recording
// devices (from 0) and low-latency servers (JACK, from 0). The program goes
// through the sound layer; tests install a fake list of devices.
//
// Every call leaves the calling thread's error code behind (lastError):
// init answers SND_ERROR_ALREADY (14) for a device that is open already,
// which it then makes current all the same.
class DeviceLayer {
 public:
  enum Kind { Output = 0, Record = 1, LowLatency = 2 };

  struct Entry {
    QByteArray name;
    QByteArray id;  // survives re-plugging; may be empty
    bool enabled = false;
    bool isDefault = false;
  };

  // The current device of a kind, as it was opened.
  struct State {
    int inputs = 0;
    int outputs = 0;
    int rate = 0;          // Hz; 0 when not known
    int latencyMs = 0;     // outputs: the measured latency
    int minbufMs = 0;      // outputs: the shortest buffer the device takes
    int bufferFrames = 0;  // low-latency servers: the buffer size, frames
  };

  virtual ~DeviceLayer() = default;

  // The layer in use: the sound layer unless a test installed another.
  static DeviceLayer& current();
  // Installs `layer` (not owned); null goes back to the sound layer.
  static void install(DeviceLayer* layer);

  virtual int lastError() = 0;
  virtual bool describe(Kind kind, int index, Entry* entry) = 0;
  virtual bool init(Kind kind, int index, int rate, bool measureLatency) = 0;
  virtual bool setDevice(Kind kind, int index) = 0;
  virtual int device(Kind kind) = 0;  // -1 when none is current
  virtual bool free(Kind kind) = 0;   // the current device of that kind
  virtual bool state(Kind kind, State* state) = 0;
  // Whether the open output `index` stopped playing by itself: the card
  // went away (unplugged) or its driver failed. False while it plays, when
  // it is not open, and when the layer cannot tell at once (it never waits).
  virtual bool outputEnded(int index) = 0;
  // Takes the lists of outputs and recording devices again, as the devices
  // are now (a card plugged in since they were taken, or back under another
  // number), when none of them is open: the numbers may change. False when
  // one is open, or the layer keeps no list to take again.
  virtual bool relist() { return false; }

  // Process-wide output settings (SND_CONFIG_*).
  virtual bool setConfig(unsigned option, unsigned value) = 0;
  virtual int config(unsigned option) = 0;  // -1 on failure

  // Volume of the current device of a kind: outputs and recording devices
  // have one master; a low-latency server has one per side.
  virtual bool setVolume(Kind kind, bool input, float volume) = 0;
  virtual float volume(Kind kind, bool input) = 0;  // -1 on failure

  // The current low-latency server.
  virtual double rate() = 0;  // 0 on failure
  virtual bool canSetRate(double rate) = 0;
  virtual bool setRate(double rate) = 0;
  virtual bool stop() = 0;
  virtual bool resetOutputs() = 0;  // unjoins and disables every output channel
};

}  // namespace dj::audio
