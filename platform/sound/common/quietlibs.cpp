#include "platform/sound/common/quietlibs.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

namespace dj::snd {

namespace {

void alsaNothing(const char*, int, const char*, int, const char*, ...) {}
void jackNothing(const char*) {}

using JackMessageFn = void (*)(const char*);
JackMessageFn g_jackErrorBefore = nullptr;
JackMessageFn g_jackInfoBefore = nullptr;
int g_depth = 0;

}  // namespace

void quietLibsBegin() {
  if (g_depth++ > 0) return;
  snd_lib_error_set_handler(alsaNothing);
  g_jackErrorBefore = jack_error_callback;
  g_jackInfoBefore = jack_info_callback;
  jack_set_error_function(jackNothing);
  jack_set_info_function(jackNothing);
}

void quietLibsEnd() {
  if (g_depth == 0 || --g_depth > 0) return;
  snd_lib_error_set_handler(nullptr);
  // Also over a hook PortAudio's JACK host installed: it goes away with it.
  jack_set_error_function(g_jackErrorBefore);
  jack_set_info_function(g_jackInfoBefore);
}

}  // namespace dj::snd
