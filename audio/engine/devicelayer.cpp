#include "audio/engine/devicelayer.h"

#include <atomic>

#include "platform/sound/soundapi.h"

namespace dj::audio {

namespace {

// The sound layer's devices. Recording devices and low-latency servers are
// not offered by the layer yet: they answer as an empty list.
class SoundDeviceLayer final : public DeviceLayer {
 public:
  int lastError() override {
    const snd_core_api* core = dj::snd::api().core;
    return core ? core->errorGetCode() : m_unbound;
  }

  bool describe(Kind kind, int index, Entry* entry) override {
    const snd_core_api* core = bound(kind);
    if (!core || index < 0) return false;
    snd_device_info info{};
    if (!core->getDeviceInfo(uint32_t(index), &info)) return false;
    entry->name = info.name ? QByteArray(info.name) : QByteArray();
    entry->id = info.id ? QByteArray(info.id) : QByteArray();
    entry->enabled = (info.flags & SND_DEVICE_ENABLED) != 0;
    entry->isDefault = (info.flags & SND_DEVICE_DEFAULT_FLAG) != 0;
    return true;
  }

  bool init(Kind kind, int index, int rate, bool measureLatency) override {
    const snd_core_api* core = bound(kind);
    return core && core->init(index, uint32_t(rate), measureLatency ? SND_DEVICE_LATENCY : 0);
  }

  bool setDevice(Kind kind, int index) override {
    const snd_core_api* core = bound(kind);
    return core && index >= 0 && core->setDevice(uint32_t(index));
  }

  int device(Kind kind) override {
    const snd_core_api* core = bound(kind);
    if (!core) return -1;
    const uint32_t d = core->getDevice();
    return d == UINT32_MAX ? -1 : int(d);
  }

  bool free(Kind kind) override {
    const snd_core_api* core = bound(kind);
    return core && core->free();
  }

  bool state(Kind kind, State* state) override {
    const snd_core_api* core = bound(kind);
    snd_info info{};
    if (!core || !core->getInfo(&info)) return false;
    state->outputs = int(info.speakers);
    state->rate = int(info.freq);
    state->latencyMs = int(info.latency);
    state->minbufMs = int(info.minbuf);
    return true;
  }

  bool setConfig(unsigned option, unsigned value) override {
    const snd_core_api* core = bound(Output);
    return core && core->setConfig(option, value);
  }

  int config(unsigned option) override {
    const snd_core_api* core = bound(Output);
    if (!core) return -1;
    const uint32_t v = core->getConfig(option);
    return v == UINT32_MAX ? -1 : int(v);
  }

  bool setVolume(Kind, bool, float) override { return unsupported(); }
  float volume(Kind, bool) override {
    unsupported();
    return -1.0f;
  }
  double rate() override {
    unsupported();
    return 0.0;
  }
  bool canSetRate(double) override { return unsupported(); }
  bool setRate(double) override { return unsupported(); }
  bool stop() override { return unsupported(); }
  bool resetOutputs() override { return unsupported(); }

 private:
  // The core table for ordinary outputs; null (with the error set) otherwise.
  const snd_core_api* bound(Kind kind) {
    const snd_core_api* core = dj::snd::api().core;
    if (kind != Output || !core) {
      failed(kind != Output ? SND_ERROR_DEVICE : SND_ERROR_INIT);
      return nullptr;
    }
    return core;
  }

  bool unsupported() {
    failed(SND_ERROR_NOTAVAIL);
    return false;
  }

  void failed(int code) {
    if (const snd_core_api* core = dj::snd::api().core) {
      core->errorSetCode(code);
    } else {
      m_unbound = code;
    }
  }

  static thread_local int m_unbound;
};

thread_local int SoundDeviceLayer::m_unbound = SND_ERROR_INIT;

SoundDeviceLayer g_soundLayer;
std::atomic<DeviceLayer*> g_installed{nullptr};

}  // namespace

DeviceLayer& DeviceLayer::current() {
  DeviceLayer* layer = g_installed.load(std::memory_order_acquire);
  return layer ? *layer : g_soundLayer;
}

void DeviceLayer::install(DeviceLayer* layer) {
  g_installed.store(layer, std::memory_order_release);
}

}  // namespace dj::audio
