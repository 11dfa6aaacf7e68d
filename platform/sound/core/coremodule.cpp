// The core module: handles, the shared last-error code, file decoding, the
// audio graph's channels, and the devices (null, PortAudio outputs and
// recording inputs).

#include <atomic>
#include <cstddef>

#include "platform/sound/core/audiothreads.h"
#include "platform/sound/core/channelregistry.h"
#include "platform/sound/core/corelog.h"
#include "platform/sound/core/decodermodule.h"
#include "platform/sound/core/decodestream.h"
#include "platform/sound/core/deviceregistry.h"
#include "platform/sound/core/graphsync.h"
#include "platform/sound/core/nodechannel.h"
#include "platform/sound/core/portaudiodevice.h"
#include "platform/sound/core/portaudiohost.h"
#include "platform/sound/core/pushstream.h"
#include "platform/sound/core/recordregistry.h"
#include "platform/sound/core/reportqueue.h"
#include "platform/sound/core/userstream.h"
#include "platform/sound/moduleexport.h"
#include "platform/sound/soundapi.h"

// What the other modules hold of a graph channel.
struct snd_node {
  // Shared ownership: the channel object outlives the removal of its handle until nodeRelease
  // deletes this struct.
  std::shared_ptr<dj::snd::coremodule::GraphChannel> channel;
};

namespace dj::snd::coremodule {
namespace {

// PortAudio first: the registries below close their streams before it stops.
PortAudioHost g_portAudio;
ChannelRegistry g_channels;
DeviceRegistry g_devices;
RecordRegistry g_records{g_portAudio};
ReportQueue g_reports;
// The gate that channelOf, validFormat and readyOrError test. init sets it last and shutdown
// clears it first, so calls outside that span fail with SND_ERROR_INIT.
std::atomic<bool> g_ready{false};
// Null when the host gave no mix table or one shorter than snd_mix_api here; streamFree then skips
// the mixer step.
std::atomic<const snd_mix_api*> g_mix{nullptr};

// Turns a handle into a shared reference that keeps the channel alive for the caller's scope. On
// null the last error is already set, here or by find(), so callers only return their own failure
// value.
std::shared_ptr<Channel> channelOf(uint32_t handle) {
  if (!g_ready.load()) {
    setLastError(SND_ERROR_INIT);
    return nullptr;
  }
  return g_channels.find(handle);
}

int init(const snd_init* init) {
  // The version is tested before the other fields are read, since their layout is only known to
  // match within one interface generation.
  if (!init || init->abi_version != SND_ABI_VERSION) return 0;
  setLogSink(init->log, init->log_user);
  // A host may pass a shorter snd_init that ends before decode_module, so the field is read only
  // when size covers it whole. Were it at offset 40 and 8 bytes wide, size would have to be at
  // least 48.
  const bool namesDecoder = init->size >= offsetof(snd_init, decode_module) + sizeof(const char*);
  setDecoderModulePath(namesDecoder ? init->decode_module : nullptr);
  routeDecoderLog(true);
  g_mix.store(init->mix && init->mix->header.size >= sizeof(snd_mix_api) ? init->mix : nullptr);
  // Outputs are numbered from 1 in the order back ends are added; device 0
  // is always the null device. PortAudio starts on first use.
  g_devices.addBackend(std::make_unique<PortAudioOutputs>(g_portAudio));
  g_reports.clear();
  g_ready.store(true);
  return 1;
}

// The order matters. The gate closes first, so later calls fail early; recordings and devices go
// before the channels they work on, and PortAudio stops after both. Retired objects are drained
// after that, because taking a device down retires its play list. The log sink goes last, so the
// earlier steps can still log.
void shutdown() {
  g_ready.store(false);
  g_records.shutdown();
  g_devices.shutdown();
  g_channels.clear();
  g_portAudio.stop();
  GraphSync::drainRetired();
  g_mix.store(nullptr);
  routeDecoderLog(false);
  setLogSink(nullptr, nullptr);
}

int errorGetCode() { return lastError(); }
void errorSetCode(int code) { setLastError(code); }

uint32_t streamCreateFile(const char* path, uint64_t offset, uint64_t length, uint32_t flags) {
  if (!g_ready.load()) {
    setLastError(SND_ERROR_INIT);
    return 0;
  }
  // Only whole files can be opened: a nonzero offset or length gives SND_ERROR_NOTAVAIL, and a
  // null path gives SND_ERROR_FILEOPEN whatever the other two hold.
  if (!path || offset != 0 || length != 0) {
    setLastError(path ? SND_ERROR_NOTAVAIL : SND_ERROR_FILEOPEN);
    return 0;
  }
  std::shared_ptr<Channel> stream = DecodeStream::open(path, flags);
  if (!stream) return 0;
  const uint32_t handle = g_channels.add(std::move(stream));
  setLastError(SND_OK);
  return handle;
}

int streamFree(uint32_t handle) {
  auto c = channelOf(handle);
  if (!c) return 0;
  if (auto* g = dynamic_cast<GraphChannel*>(c.get())) {
    // Out of its mixer and off its device first: neither calls it again.
    if (const snd_mix_api* mix = g_mix.load()) mix->channelFreeing(handle);
    // A decoding channel was never given a device by addGraphChannel, so there is no play list to
    // take it off.
    if (!g->isDecode())
      if (Device* d = g_devices.opened(uint32_t(g->device()))) d->remove(g);
  }
  // Dropped before remove(), so this call's own reference does not keep the channel alive past it.
  c.reset();
  return g_channels.remove(handle) ? 1 : 0;
}

uint32_t streamGetTag(uint32_t handle, const char* key, char* out, uint32_t size) {
  auto c = channelOf(handle);
  if (!c) {
    // A failed lookup still leaves the caller an empty string, provided the buffer has room for
    // the terminator.
    if (out && size > 0) out[0] = 0;
    return 0;
  }
  return c->fileTag(key, out, size);
}

uint64_t streamGetFilePosition(uint32_t handle, uint32_t mode) {
  auto c = channelOf(handle);
  return c ? c->filePosition(mode) : UINT64_MAX;
}

int channelGetInfo(uint32_t handle, snd_channel_info* info) {
  auto c = channelOf(handle);
  return c && c->info(info) ? 1 : 0;
}

uint64_t channelGetLength(uint32_t handle, uint32_t mode) {
  auto c = channelOf(handle);
  // UINT64_MAX marks failure because 0 is a valid length.
  if (!c) return UINT64_MAX;
  if (mode != SND_POS_BYTE) {
    setLastError(SND_ERROR_NOTAVAIL);
    return UINT64_MAX;
  }
  return c->lengthBytes();
}

uint64_t channelGetPosition(uint32_t handle, uint32_t mode) {
  auto c = channelOf(handle);
  if (!c) return UINT64_MAX;
  if (mode != SND_POS_BYTE) {
    setLastError(SND_ERROR_NOTAVAIL);
    return UINT64_MAX;
  }
  return c->positionBytes();
}

int channelSetPosition(uint32_t handle, uint64_t pos, uint32_t mode) {
  auto c = channelOf(handle);
  if (!c) return 0;
  if (mode != SND_POS_BYTE) {
    setLastError(SND_ERROR_NOTAVAIL);
    return 0;
  }
  return c->setPositionBytes(pos) ? 1 : 0;
}

int32_t channelGetData(uint32_t handle, void* buffer, uint32_t length) {
  if (g_ready.load(std::memory_order_relaxed)) {
    // Graph channels are read on audio threads: no lock on the way.
    RenderScope scope;
    Channel* live = g_channels.findInRender(handle);
    // Every live channel has its slot: a handle without one is stale, and
    // an audio thread reading it must not reach the registry's lock.
    if (!live) {
      setLastError(SND_ERROR_HANDLE);
      return -1;
    }
    if (auto* g = dynamic_cast<GraphChannel*>(live)) return g->getData(buffer, length);
  }
  // Reached by live channels that are not graph channels, and by calls outside init and shutdown,
  // for which channelOf sets SND_ERROR_INIT. The render scope has ended by now, so the raw pointer
  // found above must not be used: the handle is looked up again for a shared reference.
  auto c = channelOf(handle);
  return c ? c->getData(buffer, length) : -1;
}

double channelBytes2Seconds(uint32_t handle, uint64_t bytes) {
  auto c = channelOf(handle);
  if (!c) return -1.0;
  setLastError(SND_OK);
  // The integer division drops a partial frame: with 8-byte frames at 44100 Hz, 352807 bytes are
  // 44100 whole frames, so exactly 1.0 second.
  return double(bytes / c->frameBytes()) / double(c->rate());
}

uint64_t channelSeconds2Bytes(uint32_t handle, double seconds) {
  auto c = channelOf(handle);
  if (!c) return UINT64_MAX;
  // Written as a negation so that NaN, for which every comparison is false, is refused along with
  // negative values.
  if (!(seconds >= 0.0)) {
    setLastError(SND_ERROR_ILLPARAM);
    return UINT64_MAX;
  }
  setLastError(SND_OK);
  // Cut to whole frames before scaling to bytes, so the offset lands on a frame boundary: 0.5001 s
  // at 44100 Hz is 22054.41 frames, which gives 22054 frames, or 176432 bytes at 8 bytes each.
  return uint64_t(seconds * double(c->rate())) * c->frameBytes();
}

uint32_t channelIsActive(uint32_t handle) {
  auto c = channelOf(handle);
  return c ? c->isActive() : SND_ACTIVE_STOPPED;
}

int channelGetAttribute(uint32_t handle, uint32_t attrib, float* value) {
  auto c = channelOf(handle);
  return c && c->getAttribute(attrib, value) ? 1 : 0;
}

int channelSetAttribute(uint32_t handle, uint32_t attrib, float value) {
  auto c = channelOf(handle);
  return c && c->setAttribute(attrib, value) ? 1 : 0;
}

uint32_t channelSetSync(uint32_t handle, uint32_t type, uint64_t param, snd_sync_proc proc,
                        void* user) {
  auto c = channelOf(handle);
  return c ? c->addSync(handle, type, param, proc, user) : 0;
}

int channelRemoveSync(uint32_t handle, uint32_t sync) {
  auto c = channelOf(handle);
  return c && c->removeSync(sync) ? 1 : 0;
}

uint32_t channelSetDSP(uint32_t handle, snd_dsp_proc proc, void* user, int priority) {
  auto c = channelOf(handle);
  return c ? c->addDsp(handle, proc, user, priority) : 0;
}

int channelRemoveDSP(uint32_t handle, uint32_t dsp) {
  auto c = channelOf(handle);
  return c && c->removeDsp(dsp) ? 1 : 0;
}

// ---- graph channels ----------------------------------------------------------------

bool validFormat(uint32_t freq, uint32_t chans, uint32_t flags, bool needFloat) {
  if (!g_ready.load()) {
    setLastError(SND_ERROR_INIT);
    return false;
  }
  if (freq == 0 || freq > 384000) {
    setLastError(SND_ERROR_FREQ);
    return false;
  }
  // Device sizes its scratch block for kMaxChannels, so a wider channel would write past it. Float
  // samples are demanded for streamCreate but not for nodeCreate.
  if (chans == 0 || chans > GraphChannel::kMaxChannels ||
      (needFloat && !(flags & SND_SAMPLE_FLOAT))) {
    setLastError(SND_ERROR_FORMAT);
    return false;
  }
  return true;
}

// A non-decoding channel belongs to the calling thread's current device.
uint32_t addGraphChannel(std::shared_ptr<GraphChannel> channel) {
  if (!channel->isDecode()) {
    const uint32_t device = g_devices.current();
    // Without a current device the channel is dropped here, before it ever gets a handle.
    if (device == UINT32_MAX) return 0;
    // Set before add() makes the handle visible, so no other thread can find the channel while it
    // still lacks its device.
    channel->setDevice(int(device));
  }
  const uint32_t handle = g_channels.add(std::move(channel));
  // When the registry is full, add() has already set SND_ERROR_NOCHAN, which must reach the
  // caller.
  if (handle) setLastError(SND_OK);
  return handle;
}

uint32_t streamCreate(uint32_t freq, uint32_t chans, uint32_t flags, snd_stream_proc proc,
                      void* user) {
  if (!validFormat(freq, chans, flags, true)) return 0;
  if (!proc) {
    setLastError(SND_ERROR_ILLPARAM);
    return 0;
  }
  // Here the procedure is only a marker and is not handed on: such a stream gets its data through
  // streamPutData, and `user` plays no part.
  if (proc == SND_STREAMPROC_PUSH)
    return addGraphChannel(std::make_shared<PushStream>(freq, chans, flags));
  return addGraphChannel(std::make_shared<UserStream>(freq, chans, flags, proc, user));
}

uint32_t streamPutData(uint32_t handle, const void* buffer, uint32_t length) {
  if (!g_ready.load(std::memory_order_relaxed)) {
    setLastError(SND_ERROR_INIT);
    return UINT32_MAX;
  }
  RenderScope scope;  // the stream cannot be freed under the producer
  Channel* c = g_channels.findInRender(handle);
  if (!c) {
    setLastError(SND_ERROR_HANDLE);
    return UINT32_MAX;
  }
  // Only push streams accept data from outside; a handle to another kind of channel is valid but
  // refused with SND_ERROR_NOTAVAIL.
  auto* push = dynamic_cast<PushStream*>(c);
  if (!push) {
    setLastError(SND_ERROR_NOTAVAIL);
    return UINT32_MAX;
  }
  return push->put(buffer, length);
}

uint32_t channelGetLevel(uint32_t handle) {
  auto c = channelOf(handle);
  if (!c) return UINT32_MAX;
  auto* g = dynamic_cast<GraphChannel*>(c.get());
  if (!g) {
    setLastError(SND_ERROR_NOTAVAIL);
    return UINT32_MAX;
  }
  setLastError(SND_OK);
  return g->level();
}

// ---- devices -----------------------------------------------------------------------

bool readyOrError() {
  // Guards the calls that take no channel handle. Used on the left of &&, a failure stops the
  // expression before a registry is touched and comes out as 0.
  if (g_ready.load()) return true;
  setLastError(SND_ERROR_INIT);
  return false;
}

int deviceInit(int device, uint32_t freq, uint32_t flags) {
  return readyOrError() && g_devices.init(device, freq, flags);
}
int deviceFree() { return readyOrError() && g_devices.freeCurrent(); }
int setDevice(uint32_t device) { return readyOrError() && g_devices.setCurrent(device); }
uint32_t getDevice() { return readyOrError() ? g_devices.current() : UINT32_MAX; }
int getDeviceInfo(uint32_t device, snd_device_info* info) {
  return readyOrError() && g_devices.describe(device, info);
}
int getInfo(snd_info* info) { return readyOrError() && g_devices.currentInfo(info); }
int setConfig(uint32_t option, uint32_t value) {
  return readyOrError() && g_devices.setConfig(option, value);
}
uint32_t getConfig(uint32_t option) {
  return readyOrError() ? g_devices.config(option) : UINT32_MAX;
}

// The device a graph channel plays on; null with the last error set.
Device* deviceOf(const GraphChannel& g) {
  if (g.isDecode()) {
    setLastError(SND_ERROR_DECODE);
    return nullptr;
  }
  // Looked up by number on each call rather than kept as a pointer, since the device may have been
  // freed after the channel was created.
  Device* device = g_devices.opened(uint32_t(g.device()));
  if (!device) setLastError(SND_ERROR_INIT);
  return device;
}

int channelPlay(uint32_t handle, int restart) {
  auto c = channelOf(handle);
  if (!c) return 0;
  // A shared pointer rather than a raw one, because Device::play stores it in its list and so
  // keeps the channel alive while it is listed.
  auto g = std::dynamic_pointer_cast<GraphChannel>(c);
  if (!g) return c->play(restart != 0) ? 1 : 0;
  Device* device = deviceOf(*g);
  if (!device) return 0;
  // Position and state are set before play() lists the channel, because Device::render skips
  // whatever is not marked as playing. A paused channel is still on the list: the state change
  // alone resumes it, and play() then finds it there and returns.
  if (restart) g->restart();
  g->setPlayState(SND_ACTIVE_PLAYING);
  device->play(g);
  setLastError(SND_OK);
  return 1;
}

int channelPause(uint32_t handle) {
  auto c = channelOf(handle);
  if (!c) return 0;
  auto* g = dynamic_cast<GraphChannel*>(c.get());
  if (!g) return c->pause() ? 1 : 0;
  if (!deviceOf(*g)) return 0;
  // Only a playing channel can be paused, so a second pause in a row fails with SND_ERROR_NOPLAY.
  if (g->playState() != SND_ACTIVE_PLAYING) {
    setLastError(SND_ERROR_NOPLAY);
    return 0;
  }
  // The channel stays on the device's list, where render() passes over it until the state changes
  // back.
  g->setPlayState(SND_ACTIVE_PAUSED);
  setLastError(SND_OK);
  return 1;
}

int channelStop(uint32_t handle) {
  auto c = channelOf(handle);
  if (!c) return 0;
  auto* g = dynamic_cast<GraphChannel*>(c.get());
  if (!g) {
    if (!c->stop()) return 0;
    // A recording ends with its stop: the handle goes too.
    if (dynamic_cast<RecordChannel*>(c.get())) {
      c.reset();
      g_channels.remove(handle);
      setLastError(SND_OK);
    }
    return 1;
  }
  Device* device = deviceOf(*g);
  if (!device) return 0;
  // The state changes first, so a render that starts before the list is swapped already skips the
  // channel. Unlike a pause, a stop also takes it off the list.
  g->setPlayState(SND_ACTIVE_STOPPED);
  device->remove(g);
  setLastError(SND_OK);
  return 1;
}

int nullDeviceRender(float* out, uint32_t frames) DJ_NONBLOCKING {
  if (!readyOrError()) return 0;
  RenderScope scope;  // keeps a device freed meanwhile alive until we are done
  // Fetched inside the scope: a pointer taken before it could be freed before advance() runs.
  NullDevice* device = g_devices.nullDevice();
  if (!device) {
    setLastError(SND_ERROR_INIT);
    return 0;
  }
  device->advance(out, frames);
  setLastError(SND_OK);
  return 1;
}

int setVolume(float volume) { return readyOrError() && g_devices.setVolume(volume); }
float getVolume() { return readyOrError() ? g_devices.volume() : -1.0f; }
int getDeviceCaps(uint32_t device, snd_device_caps* caps) {
  return readyOrError() && g_devices.caps(device, caps);
}

// ---- recording devices -------------------------------------------------------------

int recordInit(int device) { return readyOrError() && g_records.init(device); }
int recordFree() { return readyOrError() && g_records.freeCurrent(); }
int recordSetDevice(uint32_t device) { return readyOrError() && g_records.setCurrent(device); }
uint32_t recordGetDevice() { return readyOrError() ? g_records.current() : UINT32_MAX; }
int recordGetDeviceInfo(uint32_t device, snd_device_info* info) {
  return readyOrError() && g_records.describe(device, info);
}
int recordGetDeviceCaps(uint32_t device, snd_device_caps* caps) {
  return readyOrError() && g_records.caps(device, caps);
}
int recordGetInfo(snd_record_info* info) { return readyOrError() && g_records.currentInfo(info); }

uint32_t recordStart(uint32_t freq, uint32_t chans, uint32_t flags, snd_record_proc proc,
                     void* user) {
  if (!readyOrError()) return 0;
  std::shared_ptr<RecordChannel> channel = g_records.start(freq, chans, flags, proc, user);
  if (!channel) return 0;
  // Copied, not moved, as begin() still needs the channel below. Registering first also means that
  // a full registry is noticed before begin() runs.
  const uint32_t handle = g_channels.add(channel);
  if (!handle) return 0;
  if (!channel->begin()) {
    // Kept across the cleanup, which may set the last error itself; the caller should learn why
    // begin() failed.
    const int error = lastError();
    channel.reset();
    g_channels.remove(handle);
    setLastError(error);
    return 0;
  }
  return handle;
}

int recordGetInput(int input, float* volume) {
  return readyOrError() ? g_records.input(input, volume) : -1;
}
int recordSetInput(int input, uint32_t, float volume) {
  return readyOrError() && g_records.setInput(input, volume);
}

// ---- the report queue --------------------------------------------------------------

int audioThreadTake(int* tid) {
  // takeAudioThread fills a pid_t while the table speaks of int, hence the local. *tid stays
  // untouched when 0 is returned.
  pid_t taken = 0;
  if (!tid || !takeAudioThread(taken)) return 0;
  *tid = int(taken);
  return 1;
}

// The report calls do not test g_ready, so they work outside init and shutdown too; init empties
// the queue.
int reportPost(const snd_report* report) { return report && g_reports.post(*report) ? 1 : 0; }
int reportTake(snd_report* report) { return report && g_reports.take(*report) ? 1 : 0; }
uint64_t reportDropped() { return g_reports.dropped(); }

// ---- graph nodes for the other modules ---------------------------------------------

uint32_t nodeCreate(const snd_node_procs* procs, void* node, uint32_t freq, uint32_t chans,
                    uint32_t flags) {
  if (!validFormat(freq, chans, flags, false)) return 0;
  // render is the one procedure a node cannot do without; the others are not checked here.
  if (!procs || !procs->render) {
    setLastError(SND_ERROR_ILLPARAM);
    return 0;
  }
  return addGraphChannel(std::make_shared<NodeChannel>(*procs, node, freq, chans, flags));
}

snd_node* nodeAcquire(uint32_t handle) {
  auto c = channelOf(handle);
  if (!c) return nullptr;
  auto g = std::dynamic_pointer_cast<GraphChannel>(c);
  if (!g) {
    setLastError(SND_ERROR_ILLTYPE);
    return nullptr;
  }
  setLastError(SND_OK);
  // The caller owns the result and must hand it to nodeRelease exactly once. Until then the
  // channel survives even if streamFree removes its handle.
  return new snd_node{std::move(g)};
}

// If this was the last reference, the channel is destroyed right here, on the releasing thread.
void nodeRelease(snd_node* node) { delete node; }
// The calls on a node go straight to its channel, with no handle lookup and no registry lock. They
// do not test for null either: `node` must come from nodeAcquire and not have been released yet.
uint32_t nodeRender(snd_node* node, float* out, uint32_t frames) {
  return node->channel->render(out, frames);
}
uint32_t nodeHandle(snd_node* node) { return node->channel->handle(); }
uint32_t nodeChannels(snd_node* node) { return node->channel->channels(); }
float nodeRate(snd_node* node) { return node->channel->rateAttribute(); }
float nodeVolume(snd_node* node) { return node->channel->volume(); }

// These forwards give the other modules the same GraphSync state that Device uses to retire its
// play lists, so one set of render scopes covers them all.
void graphEnter() { GraphSync::enter(); }
void graphLeave() { GraphSync::leave(); }
int graphSynchronize() { return GraphSync::synchronize() ? 1 : 0; }
int graphSettled() { return GraphSync::settled() ? 1 : 0; }
void graphDefer(void (*fn)(void*), void* arg) { GraphSync::defer(fn, arg); }
void graphDrain() { GraphSync::drainRetired(); }
void graphRetire(void (*fn)(void*), void* arg) { GraphSync::retire(fn, arg); }
uint64_t graphStageBegin() { return GraphSync::stageBegin(); }
void graphStageEnd() { GraphSync::stageEnd(); }
int graphHold(int on) { return GraphSync::hold(on != 0) ? 1 : 0; }
uint64_t graphRenderSeq() { return GraphSync::renderSequence(); }
// Unlike the calls behind readyOrError, this leaves the last error alone: before init the answer
// is simply 0.
int deviceEnded(uint32_t device) { return g_ready.load() && g_devices.ended(device) ? 1 : 0; }

int deviceRelist() {
  if (!g_ready.load()) {
    setLastError(SND_ERROR_INIT);
    return 0;
  }
  const bool relisted = g_portAudio.relist();
  setLastError(relisted ? SND_OK : SND_ERROR_BUSY);
  return relisted ? 1 : 0;
}

// The initialiser is positional, so the entries must stand in the order in which snd_core_api
// declares its fields. The compiler does not notice a swap of two functions with the same
// signature, such as channelPause and channelStop.
const snd_core_api kTable = {
    {SND_ABI_VERSION, sizeof(snd_core_api), "core", init, shutdown},
    errorGetCode,
    errorSetCode,
    streamCreateFile,
    streamFree,
    streamGetFilePosition,
    channelGetInfo,
    channelGetLength,
    channelGetPosition,
    channelSetPosition,
    channelGetData,
    channelBytes2Seconds,
    channelSeconds2Bytes,
    channelIsActive,
    channelGetAttribute,
    channelSetAttribute,
    channelSetSync,
    channelRemoveSync,
    channelSetDSP,
    channelRemoveDSP,
    streamCreate,
    streamPutData,
    channelGetLevel,
    deviceInit,
    deviceFree,
    setDevice,
    getDevice,
    getDeviceInfo,
    getInfo,
    setConfig,
    getConfig,
    channelPlay,
    channelPause,
    channelStop,
    nullDeviceRender,
    reportPost,
    reportTake,
    reportDropped,
    nodeCreate,
    nodeAcquire,
    nodeRelease,
    nodeRender,
    nodeHandle,
    nodeChannels,
    nodeRate,
    nodeVolume,
    graphEnter,
    graphLeave,
    graphSynchronize,
    graphRetire,
    graphStageBegin,
    graphStageEnd,
    graphHold,
    graphRenderSeq,
    setVolume,
    getVolume,
    getDeviceCaps,
    recordInit,
    recordFree,
    recordSetDevice,
    recordGetDevice,
    recordGetDeviceInfo,
    recordGetDeviceCaps,
    recordGetInfo,
    recordStart,
    recordGetInput,
    recordSetInput,
    graphSettled,
    audioThreadTake,
    graphDefer,
    graphDrain,
    deviceEnded,
    streamGetTag,
    deviceRelist,
};

}  // namespace
}  // namespace dj::snd::coremodule

// A caller built for another interface generation gets null instead of a table whose layout it
// would misread. The table is static, so the pointer stays valid for as long as the module is
// loaded.
SND_MODULE_EXPORT const snd_core_api* orvato_sound_core_entry(uint32_t abi_version) {
  if (abi_version != SND_ABI_VERSION) return nullptr;
  return &dj::snd::coremodule::kTable;
}
