// The lowlatency module: JACK servers as low-latency devices. There is one
// device, the server this process talks to (device 0); it is listed only
// while that server runs, and the module never starts one.

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound/common/quietlibs.h"
#include "platform/sound/lowlatency/jackdevice.h"
#include "platform/sound/moduleexport.h"
#include "platform/sound/soundapi.h"

namespace dj::snd::jackmodule {
namespace {

const snd_core_api* g_core = nullptr;
snd_log_fn g_log = nullptr;
void* g_logUser = nullptr;
std::mutex g_mutex;  // every control call; never taken by the process thread
std::unique_ptr<JackDevice> g_device;
// Devices let go of whose client could not be closed yet (see letGo): kept,
// since the client's callback may still run into them.
std::vector<std::unique_ptr<JackDevice>> g_leftOpen;
std::unique_ptr<JackProbe> g_probe;  // for the listing while no device is open
std::deque<std::string> g_names;     // keeps the strings handed out valid

int done(int code) {
  if (g_core) g_core->errorSetCode(code);
  return code == SND_OK ? 1 : 0;
}

// The open device when the calling thread may use it, else null with the
// last error set. The caller holds g_mutex.
JackDevice* currentDevice() {
  if (!g_device) {
    done(SND_ERROR_INIT);
    return nullptr;
  }
  return g_device.get();
}

void logWarning(const char* line) {
  if (g_log) g_log(g_logUser, SND_LOG_WARNING, line);
}

// Closes the clients left open whose cycle has left since, or whose server
// answers again; true when one was. One whose server went away is closed
// only with `lost` (releaseLostLocked: the engine's tick, soon after the
// loss, and a listing or an open, which are refused while it is kept); the
// shutdown keeps it. The caller holds g_mutex.
bool closeLeftOpen(bool lost) {
  return std::erase_if(g_leftOpen, [lost](const std::unique_ptr<JackDevice>& d) {
           return (lost || !d->serverGone()) && d->close(false);
         }) > 0;
}

// A client of a server that went away still open (its cycle, or its
// notification thread, not out of it yet): while it is, the process opens
// no other client. JACK's library closes the clients of a server that went
// away by itself as the process opens another, cancelling their threads
// wherever they are (a cycle still inside: the end of the program), and a
// new client beside an old one would mix the old server's state with the
// new one's. The tick closes it once it can. The caller holds g_mutex.
bool lostClientKept() {
  if (g_device && g_device->serverGone() && g_device->clientOpen()) return true;
  return std::any_of(g_leftOpen.begin(), g_leftOpen.end(),
                     [](const std::unique_ptr<JackDevice>& d) { return d->serverGone(); });
}

// A device let go of while its server was frozen, and still frozen: the
// server would not answer a listing or an open either, which would wait
// for it. The client left open tells when the server runs again (its
// cycles come back). The caller holds g_mutex.
bool frozenClientKept() {
  return std::any_of(g_leftOpen.begin(), g_leftOpen.end(),
                     [](const std::unique_ptr<JackDevice>& d) { return d->serverFrozen(); });
}

// Lets go of the open device. Its client is closed unless that would cut
// off a cycle still inside it after the wait (the server stopped during a
// late cycle) or wait for a frozen server; then it is left open, said in
// the log, and closed later (closeLeftOpen). The caller holds g_mutex.
void letGo(bool wait) {
  if (!g_device) return;
  if (!g_device->close(wait)) {
    logWarning(g_device->cycleInside()
                   ? "A JACK cycle is still inside the device being closed (a late cycle, or the "
                     "server stopped during one): its client is left open, and closed once the "
                     "cycle has left."
                   : g_device->serverGone()
                   ? "The JACK server went away while the library still told the device's "
                     "client of it: the client is left open, and closed once the library is done."
                   : "The JACK server stopped answering (no cycle for more than a second): the "
                     "device's client is left open, not closed.");
    g_leftOpen.push_back(std::move(g_device));
  }
  g_device.reset();
}

int init(const snd_init* init) {
  if (!init || init->abi_version != SND_ABI_VERSION || !init->core) return 0;
  g_core = init->core;
  g_log = init->log;
  g_logUser = init->log_user;
  JackDevice::setLog(&logWarning);
  quietLibsBegin();
  installThreadCreator(true);
  std::lock_guard lock(g_mutex);
  g_probe = std::make_unique<JackProbe>();
  return 1;
}

// The library threads of a client left open end when they will, and their
// end runs this module's code: it stays loaded for the rest of the process.
void keepModuleLoaded() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&keepModuleLoaded), &info) && info.dli_fname)
    (void)::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void shutdown() {
  {
    std::lock_guard lock(g_mutex);
    letGo(true);
    closeLeftOpen(false);
    // Still open: kept for the process's life, as their callbacks may run.
    const bool kept = !g_leftOpen.empty();
    if (kept) keepModuleLoaded();
    for (std::unique_ptr<JackDevice>& d : g_leftOpen) {
      logWarning("A JACK client could not be closed at the end: it is left open.");
      d->abandon();
      (void)d.release();
    }
    g_leftOpen.clear();
    g_probe.reset();
    g_names.clear();
    if (!kept) installThreadCreator(false);
  }
  quietLibsEnd();
  JackDevice::setLog(nullptr);
  g_log = nullptr;
  g_core = nullptr;
}

// The server the open device played on went away: its client and the
// probe's (the same server) are closed before anything connects again;
// not while a cycle is still inside the client (asked again later). The
// caller holds g_mutex.
bool releaseLostLocked() {
  const bool leftOpenClosed = closeLeftOpen(true);
  if (!g_device || !g_device->closeIfGone()) return leftOpenClosed;
  // The server told the device it went, so it tells the probe's client too.
  if (g_probe) g_probe->close();
  return true;
}

// SND_OK with the server's caps, else why not.
int capsOf(uint32_t device, JackServerCaps& caps) {
  if (device != 0) return SND_ERROR_DEVICE;
  releaseLostLocked();
  if (g_device && !g_device->serverGone()) {
    caps = g_device->caps();
    return SND_OK;
  }
  if (lostClientKept()) return SND_ERROR_BUSY;
  if (frozenClientKept()) return SND_ERROR_DEVICE;
  return g_probe && g_probe->probe(caps) ? SND_OK : SND_ERROR_DEVICE;
}

int getDeviceInfo(uint32_t device, snd_device_info* info) {
  if (!info) return done(SND_ERROR_ILLPARAM);
  std::lock_guard lock(g_mutex);
  JackServerCaps caps;
  if (const int error = capsOf(device, caps); error != SND_OK) return done(error);
  g_names.push_back(caps.name);
  info->name = g_names.back().c_str();
  info->driver = "jack";
  info->id = "";
  info->flags = SND_DEVICE_ENABLED | (g_device ? SND_DEVICE_INIT : 0u);
  return done(SND_OK);
}

int getDeviceCaps(uint32_t device, snd_device_caps* out) {
  if (!out) return done(SND_ERROR_ILLPARAM);
  std::lock_guard lock(g_mutex);
  JackServerCaps caps;
  if (const int error = capsOf(device, caps); error != SND_OK) return done(error);
  out->inputs = caps.inputs;
  out->outputs = caps.outputs;
  out->freq = caps.rate;
  out->latency_ms = caps.rate ? 1000.0 * caps.bufferFrames / caps.rate : 0.0;
  return done(SND_OK);
}

int deviceInit(int device, uint32_t) {
  std::lock_guard lock(g_mutex);
  if (device != 0) return done(SND_ERROR_DEVICE);
  releaseLostLocked();
  if (g_device && g_device->serverGone()) letGo(false);  // the server went away: start over
  closeLeftOpen(false);
  if (g_device) {
    return done(SND_ERROR_ALREADY);
  }
  if (lostClientKept()) return done(SND_ERROR_BUSY);
  if (frozenClientKept()) return done(SND_ERROR_DEVICE);
  int error = SND_ERROR_DEVICE;
  g_device = JackDevice::open(error);
  if (!g_device) return done(error);
  return done(SND_OK);
}

int deviceFree() {
  std::lock_guard lock(g_mutex);
  if (!g_device) return done(SND_ERROR_INIT);
  letGo(true);
  return done(SND_OK);
}

int setDevice(uint32_t device) {
  std::lock_guard lock(g_mutex);
  if (device != 0) return done(SND_ERROR_DEVICE);
  if (!g_device) return done(SND_ERROR_INIT);
  return done(SND_OK);
}

uint32_t getDevice() {
  std::lock_guard lock(g_mutex);
  if (!g_device) {
    done(SND_ERROR_INIT);
    return UINT32_MAX;
  }
  done(SND_OK);
  return 0;
}

int getInfo(snd_lowlatency_info* info) {
  if (!info) return done(SND_ERROR_ILLPARAM);
  std::lock_guard lock(g_mutex);
  JackDevice* d = currentDevice();
  if (!d) return 0;
  const JackServerCaps& caps = d->caps();
  info->name = caps.name.c_str();
  info->inputs = caps.inputs;
  info->outputs = caps.outputs;
  info->bufmin = info->bufmax = info->bufpref = caps.bufferFrames;
  info->rate = caps.rate;
  info->priority = caps.clientPriority;
  info->threadPriority = d->threadPriority();
  return done(SND_OK);
}

double getRate() {
  std::lock_guard lock(g_mutex);
  JackDevice* d = currentDevice();
  if (!d) return 0.0;
  done(SND_OK);
  return d->caps().rate;
}

// The server's rate is the only one: JACK runs every client at it.
int rateFits(double rate) {
  std::lock_guard lock(g_mutex);
  JackDevice* d = currentDevice();
  if (!d) return 0;
  return done(std::fabs(rate - double(d->caps().rate)) < 0.5 ? SND_OK : SND_ERROR_FREQ);
}
int canSetRate(double rate) { return rateFits(rate); }
int setRate(double rate) { return rateFits(rate); }

int start(uint32_t, uint32_t) {
  std::lock_guard lock(g_mutex);
  JackDevice* d = currentDevice();
  return d ? done(d->start()) : 0;
}

int stop() {
  std::lock_guard lock(g_mutex);
  JackDevice* d = currentDevice();
  return d ? done(d->stop()) : 0;
}

int isStarted() {
  std::lock_guard lock(g_mutex);
  JackDevice* d = currentDevice();
  if (!d) return 0;
  done(SND_OK);
  return d->playing() ? 1 : 0;
}

uint32_t getLatency(int input) {
  std::lock_guard lock(g_mutex);
  JackDevice* d = currentDevice();
  if (!d) return UINT32_MAX;
  done(SND_OK);
  return d->latency(input != 0);
}

int channelEnable(int input, uint32_t channel, snd_lowlatency_proc proc, void* user) {
  std::lock_guard lock(g_mutex);
  JackDevice* d = currentDevice();
  return d ? done(d->enable(input != 0, channel, proc, user)) : 0;
}

int channelJoin(int input, uint32_t channel, int32_t channel2) {
  std::lock_guard lock(g_mutex);
  JackDevice* d = currentDevice();
  return d ? done(d->join(input != 0, channel, channel2)) : 0;
}

int channelSetFormat(int input, uint32_t channel, uint32_t format) {
  std::lock_guard lock(g_mutex);
  JackDevice* d = currentDevice();
  return d ? done(d->setFormat(input != 0, channel, format)) : 0;
}

int channelSetRate(int input, uint32_t channel, double rate) {
  std::lock_guard lock(g_mutex);
  JackDevice* d = currentDevice();
  return d ? done(d->setChannelRate(input != 0, channel, rate)) : 0;
}

int channelReset(int input, int32_t channel, uint32_t flags) {
  std::lock_guard lock(g_mutex);
  JackDevice* d = currentDevice();
  return d ? done(d->reset(input != 0, channel, flags)) : 0;
}

int channelSetVolume(int input, int32_t channel, float volume) {
  std::lock_guard lock(g_mutex);
  JackDevice* d = currentDevice();
  return d ? done(d->setVolume(input != 0, channel, volume)) : 0;
}

float channelGetVolume(int input, int32_t channel) {
  std::lock_guard lock(g_mutex);
  JackDevice* d = currentDevice();
  if (!d) return -1.0f;
  const float v = d->volume(input != 0, channel);
  done(v < 0.0f ? SND_ERROR_ILLPARAM : SND_OK);
  return v;
}

uint64_t getFramesProcessed() {
  std::lock_guard lock(g_mutex);
  JackDevice* d = currentDevice();
  if (!d) return 0;
  done(SND_OK);
  return d->framesProcessed();
}

int releaseLost() {
  // The engine's tick asks every time: with nothing lost it answers without
  // the lock, which a listing may hold while a server takes its time.
  if (!JackDevice::anyLostOpen()) return 0;
  std::lock_guard lock(g_mutex);
  return releaseLostLocked() ? 1 : 0;
}

int isFrozen() {
  std::lock_guard lock(g_mutex);
  done(SND_OK);
  return g_device && g_device->frozenLong() ? 1 : 0;
}

int cycleInside() {
  std::lock_guard lock(g_mutex);
  done(SND_OK);
  return g_device && g_device->cycleInside() ? 1 : 0;
}

const snd_lowlatency_api kTable = {
    {SND_ABI_VERSION, sizeof(snd_lowlatency_api), "lowlatency", init, shutdown},
    getDeviceInfo,
    getDeviceCaps,
    deviceInit,
    deviceFree,
    setDevice,
    getDevice,
    getInfo,
    getRate,
    canSetRate,
    setRate,
    start,
    stop,
    isStarted,
    getLatency,
    channelEnable,
    channelJoin,
    channelSetFormat,
    channelSetRate,
    channelReset,
    channelSetVolume,
    channelGetVolume,
    getFramesProcessed,
    releaseLost,
    cycleInside,
    isFrozen,
};

}  // namespace
}  // namespace dj::snd::jackmodule

SND_MODULE_EXPORT const snd_lowlatency_api* orvato_sound_lowlatency_entry(uint32_t abi_version) {
  return abi_version == SND_ABI_VERSION ? &dj::snd::jackmodule::kTable : nullptr;
}
