/*
 * Formats log messages for the host's callback and keeps one error code per thread, so a failure
 * on one thread does not overwrite another's.
 */
#include "platform/sound/core/corelog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/realtime/nonblocking.h"

namespace dj::snd::coremodule {

namespace {

std::atomic<snd_log_fn> g_log{nullptr};
std::atomic<void*> g_logUser{nullptr};
thread_local int t_lastError DJ_AUDIO_THREAD_LOCAL = SND_OK;

}  // namespace

void setLogSink(snd_log_fn log, void* user) {
  // Stored before the function, so a thread that sees a newly installed sink finds its user
  // pointer too.
  g_logUser.store(user);
  g_log.store(log);
}

void logMessage(int level, const char* format, ...) {
  snd_log_fn log = g_log.load();
  if (!log) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log(g_logUser.load(), level, text);
}

int lastError() { return t_lastError; }
void setLastError(int code) { t_lastError = code; }

}  // namespace dj::snd::coremodule
