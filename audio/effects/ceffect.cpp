/*
 * Gives the abstract effect base its out-of-line virtual destructor.
 */
#include "audio/effects/ceffect.h"

namespace dj::audio {

CEffect::~CEffect() = default;

}  // namespace dj::audio
