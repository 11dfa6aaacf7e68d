#include "platform/sound/core/decodermodule.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/sound/core/corelog.h"

namespace dj::snd::coremodule {

namespace {

std::mutex g_mutex;
std::string g_path;  // as the host set it; empty: beside this module
bool g_logOn = false;
std::string g_loadedFrom;
const snd_decode_api* g_api = nullptr;

void forwardLog(void*, int level, const char* message) { logMessage(level, "%s", message); }

std::string besideThisModule() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<const void*>(&besideThisModule), &info) || !info.dli_fname)
    return SND_DECODE_MODULE_FILE;
  const std::string self = info.dli_fname;
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return SND_DECODE_MODULE_FILE;
  return self.substr(0, slash + 1) + SND_DECODE_MODULE_FILE;
}

}  // namespace

void setDecoderModulePath(const char* path) {
  std::lock_guard lock(g_mutex);
  g_path = path ? path : "";
}

const snd_decode_api* decoderModule(const char* forFile) {
  std::lock_guard lock(g_mutex);
  const std::string path = g_path.empty() ? besideThisModule() : g_path;
  if (g_api && path == g_loadedFrom) return g_api;
  // Kept open for good: FFmpeg's libraries go with it, and a later file
  // should not pay for loading them again. (A module from another place,
  // named by a new host, replaces the table; the old one stays mapped.)
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* why = nullptr;
  const snd_decode_api* api = nullptr;
  if (!handle) {
    why = ::dlerror();
  } else {
    auto entry = reinterpret_cast<snd_decode_entry_fn>(::dlsym(handle, SND_DECODE_ENTRY));
    api = entry ? entry(SND_ABI_VERSION) : nullptr;
    if (!api || api->abi_version != SND_ABI_VERSION || api->size < sizeof(snd_decode_api)) {
      api = nullptr;
      why = entry ? "it is of another interface generation" : "it has no entry point";
      ::dlclose(handle);
    }
  }
  if (!api) {
    logMessage(SND_LOG_ERROR, "Cannot decode %s: the decoder module %s did not load: %s",
               forFile ? forFile : "", path.c_str(), why ? why : "unknown reason");
    setLastError(SND_ERROR_CODEC);
    return nullptr;
  }
  g_api = api;
  g_loadedFrom = path;
  if (g_logOn) g_api->setLog(forwardLog, nullptr);
  return g_api;
}

void routeDecoderLog(bool on) {
  std::lock_guard lock(g_mutex);
  g_logOn = on;
  if (g_api) g_api->setLog(on ? forwardLog : nullptr, nullptr);
}

}  // namespace dj::snd::coremodule
