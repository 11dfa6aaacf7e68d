#pragma once

#include <string>

#include "platform/sound/soundapi.h"

namespace dj::snd::decodemodule {

// Sends FFmpeg's own log (warnings and worse) to `log`; null gives it back
// to FFmpeg's default.
void routeFfmpegLog(snd_log_fn log, void* user);

// A warning of the module's own, where FFmpeg's go.
void logWarning(const std::string& line);

// The calling thread's error from the module's last call; each call of the
// module's table starts it at SND_OK.
int lastError();
void setLastError(int code);

}  // namespace dj::snd::decodemodule
