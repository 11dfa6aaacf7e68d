#pragma once

#include <QString>

#include "tools/render/renderjob.h"

namespace dj::audio {
class BassStream;
}

namespace dj::tools {

// Hands a deck's track a given tempo as the track analysis hands its
// results: the tempo, then a regular beat grid from the first beat. Nothing
// when the grid gives no tempo. Engine thread.
void giveTempo(audio::BassStream* deck, const RenderJob::Grid& grid, const QString& path);

}  // namespace dj::tools
