#pragma once

#include "platform/sound/soundapi.h"

namespace dj::test {

// The linked sound layer with the two calls that put a decoded track on a
// deck failing while a test asks: the track's own stream (a user stream)
// and its input to a mixer, as a layer short of memory refuses them. What
// other calls make (the decoder's streams, mixers, splitters) goes through.
class RefusingSoundLayer {
 public:
  enum class Refuse {
    Nothing,
    Stream,      // user streams are not made
    MixerInput,  // no channel goes into a mixer
  };

  // Binds the linked modules with the refusals in place (in place of
  // dj::snd::bindLinkedModules); false when binding failed. Refuses
  // nothing until told.
  static bool bind();
  // Any thread.
  static void refuse(Refuse what);
};

}  // namespace dj::test
