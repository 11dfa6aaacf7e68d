/*
 * Sends FFmpeg's log lines to the routed sink and gathers, per thread, the errors named while a
 * DecoderCall is alive. The outermost DecoderCall empties the gathered text at its start and,
 * unless failed() was called, reports it at its end.
 */
#include "platform/sound/decode/decodelog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace dj::snd::decodemodule {

namespace {

std::atomic<snd_log_fn> g_log{nullptr};
std::atomic<void*> g_logUser{nullptr};
thread_local int t_lastError = SND_OK;

// The errors FFmpeg named during the calling thread's call of the module,
// "; " between two; the depth of calls under way.
constexpr size_t kWordsSize = 1024;
thread_local char t_words[kWordsSize];
thread_local size_t t_wordsUsed = 0;
thread_local int t_callDepth = 0;

void ffmpegLog(void* avcl, int level, const char* format, va_list args) {
  // FFmpeg's levels grow as severity falls, and a callback of one's own has to do this filtering
  // itself.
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
  const bool error = level <= AV_LOG_ERROR;
  if (error && t_callDepth == 0) {
    // Said outside any call: nothing else will tell of it.
    log(g_logUser.load(), SND_LOG_ERROR, line);
    return;
  }
  log(g_logUser.load(), SND_LOG_DEBUG, line);
  if (!error) return;
  const size_t length = std::strlen(line);
  const size_t separator = t_wordsUsed > 0 ? 2 : 0;
  // A line that does not fit whole is left out, and one byte stays for the terminator: with 1000
  // used, a line of 21 fits after the separator, one of 22 does not.
  if (t_wordsUsed + separator + length >= kWordsSize) return;
  if (separator) std::memcpy(t_words + t_wordsUsed, "; ", 2);
  std::memcpy(t_words + t_wordsUsed + separator, line, length + 1);
  t_wordsUsed += separator + length;
}

}  // namespace

DecoderCall::DecoderCall() {
  // A nested call keeps what the outer one has gathered.
  if (t_callDepth++ == 0) t_wordsUsed = 0;
}

DecoderCall::~DecoderCall() {
  if (--t_callDepth > 0) return;
  snd_log_fn log = g_log.load();
  if (!m_failed && t_wordsUsed > 0 && log) log(g_logUser.load(), SND_LOG_WARNING, t_words);
  t_wordsUsed = 0;
}

void routeFfmpegLog(snd_log_fn log, void* user) {
  // Stored before the function, so a thread that sees the new sink does not pair it with the
  // earlier user pointer.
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
