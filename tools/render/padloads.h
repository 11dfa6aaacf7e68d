#pragma once

#include <QString>

#include "tools/render/renderjob.h"

namespace dj::audio {
class BassControl;
}

namespace dj::tools {

// Loads the job's pad sounds, then its sequencer rows, into the decks, each
// on the engine thread (called from another). `loading` is set around each
// load, so that the caller's watch on the engine's errors keeps the message
// sent meanwhile in `engineError`. False at the first that does not load,
// with the engine's message, else one made here, in `error`.
bool loadPadsAndRows(audio::BassControl* engine, const RenderJob& job, bool& loading,
                     const QString& engineError, QString* error);

}  // namespace dj::tools
