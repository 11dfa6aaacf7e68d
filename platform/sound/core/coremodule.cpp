// The core module: handles, the shared last-error code and file decoding.

#include <atomic>

#include "platform/sound/core/channelregistry.h"
#include "platform/sound/core/corelog.h"
#include "platform/sound/core/decodestream.h"
#include "platform/sound/moduleexport.h"
#include "platform/sound/soundapi.h"

namespace dj::snd::coremodule {
namespace {

ChannelRegistry g_channels;
std::atomic<bool> g_ready{false};

std::shared_ptr<Channel> channelOf(uint32_t handle) {
  if (!g_ready.load()) {
    setLastError(SND_ERROR_INIT);
    return nullptr;
  }
  return g_channels.find(handle);
}

int init(const snd_init* init) {
  if (!init || init->abi_version != SND_ABI_VERSION) return 0;
  setLogSink(init->log, init->log_user);
  routeFfmpegLog(true);
  g_ready.store(true);
  return 1;
}

void shutdown() {
  g_ready.store(false);
  g_channels.clear();
  routeFfmpegLog(false);
  setLogSink(nullptr, nullptr);
}

int errorGetCode() { return lastError(); }
void errorSetCode(int code) { setLastError(code); }

uint32_t streamCreateFile(const char* path, uint64_t offset, uint64_t length, uint32_t flags) {
  if (!g_ready.load()) {
    setLastError(SND_ERROR_INIT);
    return 0;
  }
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
  if (!g_ready.load()) {
    setLastError(SND_ERROR_INIT);
    return 0;
  }
  return g_channels.remove(handle) ? 1 : 0;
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
  auto c = channelOf(handle);
  return c ? c->getData(buffer, length) : -1;
}

double channelBytes2Seconds(uint32_t handle, uint64_t bytes) {
  auto c = channelOf(handle);
  if (!c) return -1.0;
  setLastError(SND_OK);
  return double(bytes / c->frameBytes()) / double(c->rate());
}

uint64_t channelSeconds2Bytes(uint32_t handle, double seconds) {
  auto c = channelOf(handle);
  if (!c) return UINT64_MAX;
  if (!(seconds >= 0.0)) {
    setLastError(SND_ERROR_ILLPARAM);
    return UINT64_MAX;
  }
  setLastError(SND_OK);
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
};

}  // namespace
}  // namespace dj::snd::coremodule

SND_MODULE_EXPORT const snd_core_api* orvato_sound_core_entry(uint32_t abi_version) {
  return abi_version == SND_ABI_VERSION ? &dj::snd::coremodule::kTable : nullptr;
}
