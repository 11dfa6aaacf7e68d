#include "platform/sound/decode/decodelog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

namespace dj::snd::decodemodule {

namespace {

std::atomic<snd_log_fn> g_log{nullptr};
std::atomic<void*> g_logUser{nullptr};
thread_local int t_lastError = SND_OK;

void ffmpegLog(void* avcl, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING) return;
  snd_log_fn log = g_log.load();
  if (!log) return;
  char line[1024];
  int prefix = 1;
  av_log_format_line2(avcl, level, format, args, line, sizeof line, &prefix);
  // Lines come with their own newline.
  for (char* p = line; *p; ++p)
    if (*p == '\n' && p[1] == '\0') *p = '\0';
  if (!line[0]) return;
  log(g_logUser.load(), level <= AV_LOG_ERROR ? SND_LOG_ERROR : SND_LOG_WARNING, line);
}

}  // namespace

void routeFfmpegLog(snd_log_fn log, void* user) {
  g_logUser.store(user);
  g_log.store(log);
  if (log) {
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(ffmpegLog);
  } else {
    av_log_set_callback(av_log_default_callback);
  }
}

void logWarning(const std::string& line) {
  if (snd_log_fn log = g_log.load()) log(g_logUser.load(), SND_LOG_WARNING, line.c_str());
}

int lastError() { return t_lastError; }
void setLastError(int code) { t_lastError = code; }

}  // namespace dj::snd::decodemodule
