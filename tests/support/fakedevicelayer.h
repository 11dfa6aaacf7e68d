#pragma once

#include <QByteArray>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "audio/engine/devicelayer.h"

namespace dj::test {

// A list of devices of each kind for the device and routing tests. Outputs
// are numbered from 1, recording devices and JACK servers from 0, as the
// sound layer numbers them. JACK servers keep their own rate.
class FakeDeviceLayer : public dj::audio::DeviceLayer {
 public:
  struct Device {
    QByteArray name;
    QByteArray id;
    int inputs = 0;
    int outputs = 0;
    int rate = 44100;
    int latencyMs = 10;
    int minbufMs = 7;
    int bufferFrames = 0;  // JACK servers
    bool enabled = true;
    bool isDefault = false;
    // What happened to it.
    bool open = false;
    int inits = 0;
    int frees = 0;
    int setRates = 0;
    float volume = 1.0f;
    bool failStop = false;
    bool failInit = false;
    bool ended = false;  // an open output stopped by itself (unplugged)
  };

  // A new list of devices makes the run's cache of what devices can do
  // forget what an earlier list taught it, on both sides of the fake's life.
  FakeDeviceLayer();
  ~FakeDeviceLayer() override;

  Device& add(Kind kind, const QByteArray& name, const QByteArray& id, int inputs, int outputs) {
    Device d;
    d.name = name;
    d.id = id;
    d.inputs = inputs;
    d.outputs = outputs;
    m_devices[kind].push_back(d);
    return m_devices[kind].back();
  }
  Device& at(Kind kind, int index) { return m_devices[kind][size_t(index - first(kind))]; }
  int count(Kind kind) const { return int(m_devices[kind].size()); }
  // Forgets the devices of a kind (to list others in their place).
  void clear(Kind kind) { m_devices[kind].clear(); }

  // How many times the thread that made the layer asked for a device's
  // description.
  int describedByMaker() const { return m_describedByMaker.load(); }

  int lastError() override { return m_error; }
  bool describe(Kind kind, int index, Entry* entry) override;
  bool init(Kind kind, int index, int rate, bool measureLatency) override;
  bool setDevice(Kind kind, int index) override;
  int device(Kind kind) override { return m_current[kind]; }
  bool free(Kind kind) override;
  bool state(Kind kind, State* state) override;
  bool outputEnded(int index) override {
    const Device* d = find(Output, index);
    return d && d->open && d->ended;
  }
  // Refused while an output or a recording device is open; otherwise
  // onRelist (when set) makes the lists what the devices are now: until
  // then the layer lists them as they were, as PortAudio does.
  bool relist() override;
  bool setConfig(unsigned option, unsigned value) override;
  int config(unsigned option) override;
  bool setVolume(Kind kind, bool input, float volume) override;
  float volume(Kind kind, bool input) override;
  double rate() override;
  bool canSetRate(double rate) override;
  bool setRate(double rate) override;
  bool stop() override;
  bool resetOutputs() override { return current(LowLatency) != nullptr; }

  std::map<unsigned, unsigned> configs;
  // Called on the opening thread as a device starts opening (an open to
  // play measures the latency; a probe does not).
  std::function<void(Kind kind, bool measureLatency)> beforeInit;
  std::function<void(FakeDeviceLayer& layer)> onRelist;

 private:
  static int first(Kind kind) { return kind == Output ? 1 : 0; }
  Device* find(Kind kind, int index);
  Device* current(Kind kind) { return find(kind, m_current[kind]); }
  bool fail(int code) {
    m_error = code;
    return false;
  }

  std::array<std::vector<Device>, 3> m_devices;
  const std::thread::id m_maker = std::this_thread::get_id();
  std::atomic<int> m_describedByMaker{0};
  std::array<int, 3> m_current{-1, -1, -1};
  int m_error = 0;
};

}  // namespace dj::test
