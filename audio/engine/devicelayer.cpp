/*
 * Forwards each device request to one of two function tables fetched from the sound API: the core
 * table for outputs and recording devices, the low-latency table for servers. Requests first check
 * that the table they need is there, then switch on the kind and turn the answer into the plain
 * values of DeviceLayer. Failures leave a per-thread error code behind, kept by the core table
 * when it is bound and by a local variable until then. Callers reach all this through current(),
 * which prefers an installed layer over the built-in one.
 */
#include "audio/engine/devicelayer.h"

#include <atomic>

#include "platform/sound/soundapi.h"

namespace dj::audio {

namespace {

// Stands in for the core table's error code while there is no such table; it starts as
// SND_ERROR_INIT, so a thread that has made no call yet already reads "not initialised".
thread_local int t_unboundError = SND_ERROR_INIT;

const snd_core_api* core() { return dj::snd::api().core; }

void setError(int code) {
  if (const snd_core_api* c = core()) {
    c->errorSetCode(code);
  } else {
    t_unboundError = code;
  }
}

bool fail(int code) {
  setError(code);
  return false;
}

// A null name or id becomes an empty array. QByteArray copies the characters, so the entry stays
// valid whatever happens to the strings in `info`.
void fillEntry(const snd_device_info& info, DeviceLayer::Entry* entry) {
  entry->name = info.name ? QByteArray(info.name) : QByteArray();
  entry->id = info.id ? QByteArray(info.id) : QByteArray();
  entry->enabled = (info.flags & SND_DEVICE_ENABLED) != 0;
  entry->isDefault = (info.flags & SND_DEVICE_DEFAULT_FLAG) != 0;
}

// UINT32_MAX is the failure answer of the unsigned getters and becomes -1; config() uses the same
// mapping for its values.
int deviceNumber(uint32_t d) { return d == UINT32_MAX ? -1 : int(d); }

class SoundDeviceLayer final : public DeviceLayer {
 public:
  int lastError() override { return core() ? core()->errorGetCode() : t_unboundError; }

  bool describe(Kind kind, int index, Entry* entry) override {
    // Negative indexes stop here because the cast below would turn -1 into 4294967295. On failure
    // `entry` is left untouched.
    if (!ready(kind) || index < 0) return fail(SND_ERROR_DEVICE);
    snd_device_info info{};
    bool ok = false;
    switch (kind) {
      case Output:
        ok = core()->getDeviceInfo(uint32_t(index), &info);
        break;
      case Record:
        ok = core()->recordGetDeviceInfo(uint32_t(index), &info);
        break;
      case LowLatency:
        ok = ll()->getDeviceInfo(uint32_t(index), &info);
        break;
      default:
        return fail(SND_ERROR_DEVICE);
    }
    if (ok) fillEntry(info, entry);
    return ok;
  }

  bool init(Kind kind, int index, int rate, bool measureLatency) override {
    if (!ready(kind)) return false;
    switch (kind) {
      case Output:
        // Only outputs use `rate` and `measureLatency`; the other two kinds ignore both.
        return core()->init(index, uint32_t(rate), measureLatency ? SND_DEVICE_LATENCY : 0);
      case Record:
        return core()->recordInit(index);
      case LowLatency:
        return ll()->init(index, 0);
      default:
        return fail(SND_ERROR_DEVICE);
    }
  }

  bool setDevice(Kind kind, int index) override {
    if (!ready(kind) || index < 0) return fail(SND_ERROR_DEVICE);
    switch (kind) {
      case Output:
        return core()->setDevice(uint32_t(index));
      case Record:
        return core()->recordSetDevice(uint32_t(index));
      case LowLatency:
        return ll()->setDevice(uint32_t(index));
      default:
        return fail(SND_ERROR_DEVICE);
    }
  }

  int device(Kind kind) override {
    if (!ready(kind)) return -1;
    switch (kind) {
      case Output:
        return deviceNumber(core()->getDevice());
      case Record:
        return deviceNumber(core()->recordGetDevice());
      case LowLatency:
        return deviceNumber(ll()->getDevice());
      default:
        return -1;
    }
  }

  bool free(Kind kind) override {
    if (!ready(kind)) return false;
    switch (kind) {
      case Output:
        return core()->free();
      case Record:
        return core()->recordFree();
      case LowLatency:
        return ll()->free();
      default:
        return fail(SND_ERROR_DEVICE);
    }
  }

  // Each kind writes only the fields it knows, so the others keep what the caller put there; pass
  // a fresh State to read them as 0.
  bool state(Kind kind, State* state) override {
    if (!ready(kind)) return false;
    switch (kind) {
      case Output: {
        snd_info info{};
        if (!core()->getInfo(&info)) return false;
        state->outputs = int(info.speakers);
        state->rate = int(info.freq);
        state->latencyMs = int(info.latency);
        state->minbufMs = int(info.minbuf);
        return true;
      }
      case Record: {
        snd_record_info info{};
        if (!core()->recordGetInfo(&info)) return false;
        // The top byte of `formats` holds the channel count: 0x02000000 >> 24 gives 2.
        state->inputs = int(info.formats >> 24);
        state->rate = int(info.freq);
        return true;
      }
      case LowLatency: {
        snd_lowlatency_info info{};
        if (!ll()->getInfo(&info)) return false;
        state->inputs = int(info.inputs);
        state->outputs = int(info.outputs);
        state->rate = int(info.rate);
        state->bufferFrames = int(info.bufpref);
        return true;
      }
      default:
        return fail(SND_ERROR_DEVICE);
    }
  }

  bool outputEnded(int index) override {
    // Comparing with 1 makes any other answer, an error included, count as not ended. Index 0 is
    // refused, as outputs are numbered from 1.
    return index > 0 && core() && core()->deviceEnded(uint32_t(index)) == 1;
  }

  bool relist() override { return ready(Output) && core()->deviceRelist() == 1; }

  bool setConfig(unsigned option, unsigned value) override {
    return ready(Output) && core()->setConfig(option, value);
  }

  int config(unsigned option) override {
    return ready(Output) ? deviceNumber(core()->getConfig(option)) : -1;
  }

  bool setVolume(Kind kind, bool input, float volume) override {
    if (!ready(kind)) return false;
    switch (kind) {
      case Output:
        return core()->setVolume(volume);
      case Record:
        // Input -1 is the master, and flags of 0 pass no change besides the volume. `input`
        // matters only for low-latency servers.
        return core()->recordSetInput(-1, 0, volume);
      case LowLatency:
        return ll()->channelSetVolume(input ? 1 : 0, -1, volume);
    }
    return fail(SND_ERROR_NOTAVAIL);
  }

  float volume(Kind kind, bool input) override {
    if (!ready(kind)) return -1.0f;
    switch (kind) {
      case Output:
        return core()->getVolume();
      case Record: {
        float v = -1.0f;
        // -1 is the failure answer here, not a level, so `v` is used only when the call succeeded.
        return core()->recordGetInput(-1, &v) == -1 ? -1.0f : v;
      }
      case LowLatency:
        return ll()->channelGetVolume(input ? 1 : 0, -1);
    }
    fail(SND_ERROR_NOTAVAIL);
    return -1.0f;
  }

  double rate() override { return ready(LowLatency) ? ll()->getRate() : 0.0; }
  bool canSetRate(double rate) override { return ready(LowLatency) && ll()->canSetRate(rate); }
  bool setRate(double rate) override { return ready(LowLatency) && ll()->setRate(rate); }
  bool stop() override { return ready(LowLatency) && ll()->stop(); }
  bool resetOutputs() override {
    return ready(LowLatency) && ll()->channelReset(0, -1, SND_LL_RESET_ENABLE | SND_LL_RESET_JOIN);
  }

 private:
  static const snd_lowlatency_api* ll() { return dj::snd::api().lowlatency; }

  // Whether the layer is bound and offers devices of this kind.
  static bool ready(Kind kind) {
    // The core table is required for low-latency servers too, since their errors are also read
    // through it.
    if (!core()) return fail(SND_ERROR_INIT);
    if (kind == LowLatency && !ll()) return fail(SND_ERROR_INIT);
    return true;
  }
};

SoundDeviceLayer g_soundLayer;
std::atomic<DeviceLayer*> g_installed{nullptr};

}  // namespace

DeviceLayer& DeviceLayer::current() {
  // Acquire pairs with the release in install(), so a thread that sees the new pointer also sees
  // the finished object behind it. The reference returned is not guarded: an installed layer must
  // outlive every caller still using it.
  DeviceLayer* layer = g_installed.load(std::memory_order_acquire);
  return layer ? *layer : g_soundLayer;
}

void DeviceLayer::install(DeviceLayer* layer) {
  g_installed.store(layer, std::memory_order_release);
}

}  // namespace dj::audio
