#include "platform/sound/common/quietlibs.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

namespace dj::snd {

namespace {

void alsaNothing(const char*, int, const char*, int, const char*, ...) {}
void jackNothing(const char*) {}

int g_depth = 0;

}  // namespace

void quietLibsBegin() {
  if (g_depth++ > 0) return;
  snd_lib_error_set_handler(alsaNothing);
  jack_set_error_function(jackNothing);
  jack_set_info_function(jackNothing);
}

void quietLibsEnd() {
  if (g_depth == 0 || --g_depth > 0) return;
  // The libraries' own defaults: a hook left behind would point into a
  // module that may be unloaded next (PortAudio's JACK host installs one too).
  snd_lib_error_set_handler(nullptr);
  jack_set_error_function(nullptr);
  jack_set_info_function(nullptr);
}

}  // namespace dj::snd
