// The encoder module: the WAV writer and the command-line encoder, attached
// to channels of the core module through its hook interface.

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/encoder/commandsink.h"
#include "platform/sound/encoder/encoderjob.h"
#include "platform/sound/encoder/wavfilesink.h"
#include "platform/sound/moduleexport.h"
#include "platform/sound/soundapi.h"

namespace dj::snd::encodermodule {
namespace {

const snd_core_api* g_core = nullptr;
snd_log_fn g_log = nullptr;
void* g_logUser = nullptr;
std::atomic<uint64_t> g_partBytes{0xFFFFFFFFull};

std::mutex g_mutex;
std::map<uint32_t, std::shared_ptr<EncoderJob>> g_jobs;
uint32_t g_next = 0x20000000;
// Encoders stopped with "finish the queue in the background".
struct Finishing {
  std::shared_ptr<EncoderJob> job;
  std::thread thread;
};
std::vector<std::unique_ptr<Finishing>> g_finishing;

// How long the module's end waits, for all of them together, for the
// recordings still being finished: a disk that went with its hub, a hard
// network mount or an encoder that stopped reading would hold the quit for
// as long as it does not answer.
constexpr std::chrono::seconds kFinishBound{10};

void setError(int code) {
  if (g_core) g_core->errorSetCode(code);
}

void log(int level, const std::string& text) {
  if (g_log) g_log(g_logUser, level, text.c_str());
}

void hook(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) DJ_NONBLOCKING {
  static_cast<EncoderJob*>(user)->feed(buffer, length / sizeof(float));
}

bool formatOf(uint32_t channel, PcmFormat* format) {
  snd_channel_info info{};
  if (!g_core || !g_core->channelGetInfo(channel, &info)) return false;
  format->rate = info.freq;
  format->channels = info.chans;
  format->sampleBytes = (info.flags & SND_SAMPLE_FLOAT)   ? 4
                        : (info.flags & SND_SAMPLE_8BITS) ? 1
                                                          : 2;
  return format->rate > 0 && format->channels > 0;
}

size_t queueBytesFor(const PcmFormat& format) {
  // Twenty seconds of the channel's audio.
  const size_t bytes = size_t(format.rate) * format.frameBytes() * 20;
  return std::clamp<size_t>(bytes, 1u << 20, 64u << 20);
}

uint32_t attach(uint32_t channel, std::unique_ptr<EncoderSink> sink, const PcmFormat& format,
                std::string name) {
  auto job = std::make_shared<EncoderJob>(std::move(sink), format, queueBytesFor(format));
  job->channel = channel;
  job->name = std::move(name);
  std::lock_guard lock(g_mutex);
  // Lowest priority: the encoder receives what every other hook produced.
  job->dsp = g_core->channelSetDSP(channel, hook, job.get(), INT_MIN);
  if (!job->dsp) return 0;  // core's error stays
  const uint32_t handle = g_next++;
  g_jobs.emplace(handle, std::move(job));
  setError(SND_OK);
  return handle;
}

std::shared_ptr<EncoderJob> take(uint32_t handle) {
  std::shared_ptr<EncoderJob> job;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_jobs.find(handle);
    if (it == g_jobs.end()) return nullptr;
    job = std::move(it->second);
    g_jobs.erase(it);
  }
  // Once this returns the channel no longer feeds the job; a channel freed
  // already has taken its hooks with it. A render stalled inside the hook
  // keeps its share of the job until it returns.
  if (g_core->channelRemoveDSP(job->channel, job->dsp) && !g_core->graphSettled())
    g_core->graphRetire([](void* held) { delete static_cast<std::shared_ptr<EncoderJob>*>(held); },
                        new std::shared_ptr<EncoderJob>(job));
  return job;
}

// Finishes the job on a thread of its own (see shutdown). The caller holds
// g_mutex.
void finishInBackground(std::shared_ptr<EncoderJob> job) {
  auto finishing = std::make_unique<Finishing>();
  finishing->job = job;
  finishing->thread = std::thread([job] { job->finish(); });
  g_finishing.push_back(std::move(finishing));
}

// A thread left running past the module's end runs this library's code:
// the library stays mapped however often its loader lets go of it.
void stayLoaded() {
  Dl_info self{};
  if (dladdr(&g_finishing, &self) && self.dli_fname)
    (void)dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

int init(const snd_init* init) {
  if (!init || init->abi_version != SND_ABI_VERSION || !init->core) return 0;
  g_core = init->core;
  g_log = init->log;
  g_logUser = init->log_user;
  // An older host's table ends before the thread set-up.
  const bool hasThreadStart =
      init->size >= offsetof(snd_init, thread_start) + sizeof(init->thread_start);
  EncoderJob::setThreadStart(hasThreadStart ? init->thread_start : nullptr);
  return 1;
}

void shutdown() {
  std::vector<uint32_t> handles;
  {
    std::lock_guard lock(g_mutex);
    for (const auto& [handle, job] : g_jobs) handles.push_back(handle);
  }
  for (uint32_t h : handles) {
    if (auto job = take(h)) {
      std::lock_guard lock(g_mutex);
      finishInBackground(std::move(job));
    }
  }
  std::vector<std::unique_ptr<Finishing>> finishing;
  {
    std::lock_guard lock(g_mutex);
    finishing.swap(g_finishing);
  }
  // One bound for all of them. What is not finished by then is said and
  // left to its thread, which the process's exit ends; the file keeps what
  // was written (a WAV's header counts it up to its last refresh).
  const auto until = std::chrono::steady_clock::now() + kFinishBound;
  for (auto& f : finishing) {
    if (f->job->waitFinished(until)) {
      f->thread.join();
      continue;
    }
    log(SND_LOG_WARNING, "The recording \"" + f->job->name +
                             "\" could not be finished: " + f->job->stall() + " within " +
                             std::to_string(kFinishBound.count()) + " s.");
    stayLoaded();
    f->thread.detach();
  }
  g_core = nullptr;
  g_log = nullptr;
}

uint32_t encodeStartFile(uint32_t channel, const char* path, uint32_t flags) {
  if (!g_core) return 0;
  if (!path || !*path || !(flags & SND_ENCODE_PCM)) {
    setError(SND_ERROR_ILLPARAM);
    return 0;
  }
  PcmFormat format;
  if (!formatOf(channel, &format)) return 0;
  auto sink = WavFileSink::create(path, format, g_partBytes.load());
  if (!sink) {
    log(SND_LOG_WARNING, std::string("cannot create ") + path + ": " + std::strerror(errno));
    setError(SND_ERROR_CREATE);
    return 0;
  }
  return attach(channel, std::move(sink), format, path);
}

uint32_t encodeStartCommand(uint32_t channel, const char* const* argv, uint32_t flags) {
  if (!g_core) return 0;
  std::vector<std::string> args;
  for (size_t i = 0; argv && argv[i]; ++i) args.emplace_back(argv[i]);
  if (args.empty() || args[0].empty()) {
    setError(SND_ERROR_ILLPARAM);
    return 0;
  }
  PcmFormat format;
  if (!formatOf(channel, &format)) return 0;
  auto sink = CommandSink::start(args, format);
  if (!sink) {
    log(SND_LOG_WARNING, "cannot start " + args[0] + ": " + std::strerror(errno));
    setError(SND_ERROR_CREATE);
    return 0;
  }
  std::string command = args[0];
  for (size_t i = 1; i < args.size(); ++i) command += " " + args[i];
  return attach(channel, std::move(sink), format, std::move(command));
}

int encodeStopEx(uint32_t handle, int queue) {
  if (!g_core) return 0;
  std::shared_ptr<EncoderJob> job = take(handle);
  if (!job) {
    setError(SND_ERROR_HANDLE);
    return 0;
  }
  if (queue) {
    std::lock_guard lock(g_mutex);
    finishInBackground(std::move(job));
    setError(SND_OK);
    return 1;
  }
  const bool ok = job->finish();
  setError(ok ? SND_OK : SND_ERROR_CREATE);
  return ok ? 1 : 0;
}

int encodeStop(uint32_t handle) { return encodeStopEx(handle, 0); }

uint64_t encodeGetCount(uint32_t handle, uint32_t count) {
  std::shared_ptr<EncoderJob> job;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_jobs.find(handle);
    if (it != g_jobs.end()) job = it->second;
  }
  if (!job) {
    setError(SND_ERROR_HANDLE);
    return UINT64_MAX;
  }
  setError(SND_OK);
  switch (count) {
    case SND_ENCODE_COUNT_IN:
      return job->bytesIn();
    case SND_ENCODE_COUNT_OUT:
      return job->bytesOut();
    case SND_ENCODE_COUNT_QUEUE:
      return job->bytesQueued();
    case SND_ENCODE_COUNT_QUEUE_FAIL:
      return job->bytesFailed();
    default:
      setError(SND_ERROR_ILLPARAM);
      return UINT64_MAX;
  }
}

uint32_t encodeIsActive(uint32_t handle) {
  std::lock_guard lock(g_mutex);
  auto it = g_jobs.find(handle);
  if (it == g_jobs.end()) {
    setError(SND_ERROR_HANDLE);
    return SND_ACTIVE_STOPPED;
  }
  setError(SND_OK);
  return it->second->active() ? SND_ACTIVE_PLAYING : SND_ACTIVE_STOPPED;
}

int encodeGetError(uint32_t handle) {
  std::lock_guard lock(g_mutex);
  auto it = g_jobs.find(handle);
  if (it == g_jobs.end()) {
    setError(SND_ERROR_HANDLE);
    return -1;
  }
  setError(SND_OK);
  return it->second->error();
}

int encodeSetConfig(uint32_t option, uint64_t value) {
  if (option != SND_ENCODE_CONFIG_PART_BYTES || value < 1024 || value > 0xFFFFFFFFull) {
    setError(SND_ERROR_ILLPARAM);
    return 0;
  }
  g_partBytes.store(value);
  setError(SND_OK);
  return 1;
}

const snd_encoder_api kTable = {
    {SND_ABI_VERSION, sizeof(snd_encoder_api), "encoder", init, shutdown},
    encodeStartFile,
    encodeStartCommand,
    encodeStop,
    encodeStopEx,
    encodeGetCount,
    encodeIsActive,
    encodeSetConfig,
    encodeGetError,
};

}  // namespace
}  // namespace dj::snd::encodermodule

SND_MODULE_EXPORT const snd_encoder_api* orvato_sound_encoder_entry(uint32_t abi_version) {
  return abi_version == SND_ABI_VERSION ? &dj::snd::encodermodule::kTable : nullptr;
}
