#pragma once

#include "platform/sound/decode/decodeapi.h"

namespace dj::snd::coremodule {

// The decoder module's file: `path`, or, when null or empty, the file of
// that name beside this module. Takes effect at the next file opened.
void setDecoderModulePath(const char* path);

// The decoder module's table, loaded on the first call and kept for the
// life of the process (on the calling thread, a file-opening worker; a host
// can load the same file ahead on one of its own). Null when it cannot be
// loaded: the last error is then SND_ERROR_CODEC and the log names the
// file that could not be decoded and why.
const snd_decode_api* decoderModule(const char* forFile);

// FFmpeg's log through the host's sink (at initialisation) or back to its
// own (at shutdown), for a module already loaded and any loaded later.
void routeDecoderLog(bool on);

}  // namespace dj::snd::coremodule
