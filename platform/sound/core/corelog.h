#pragma once

#include "platform/sound/soundapi.h"

namespace dj::snd::coremodule {

// The host's log sink, set at initialisation; messages go nowhere before.
void setLogSink(snd_log_fn log, void* user);
void logMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The thread-local last error of the whole layer.
int lastError();
void setLastError(int code);

}  // namespace dj::snd::coremodule
