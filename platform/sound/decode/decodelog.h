#pragma once

#include <string>

#include "platform/sound/soundapi.h"

namespace dj::snd::decodemodule {

// Sends FFmpeg's own log (warnings and worse) to `log`; null gives it back
// to FFmpeg's default. Its lines go there as debug notes: a call of the
// module that fails returns its error code, and whoever reports that gives
// the reason (a file refused for its format need not also read "moov atom
// not found"). FFmpeg's words stand at their own level only where they are
// the one word on a fault: the errors it named during a call that went on
// regardless (damaged frames decoded as silence), said together once the
// call ends, and an error it names outside any call.
void routeFfmpegLog(snd_log_fn log, void* user);

// One call of the module's table on the calling thread, from its making to
// its end; failed() before the end when the call returns an error.
class DecoderCall {
 public:
  DecoderCall();
  ~DecoderCall();
  DecoderCall(const DecoderCall&) = delete;
  DecoderCall& operator=(const DecoderCall&) = delete;
  void failed() { m_failed = true; }

 private:
  bool m_failed = false;
};

// A warning of the module's own, to the log FFmpeg's lines are routed to.
void logWarning(const std::string& line);

// The calling thread's error from the module's last call; each call of the
// module's table starts it at SND_OK.
int lastError();
void setLastError(int code);

}  // namespace dj::snd::decodemodule
