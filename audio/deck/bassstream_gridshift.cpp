// Shifting the beat grid by hand.

#include "audio/deck/bassstream.h"

namespace dj::audio {

void BassStream::moveGrid(double) {}

}  // namespace dj::audio
