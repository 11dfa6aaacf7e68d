#pragma once

#include <QString>

#include "tests/audio/deck/wavfixture.h"

namespace dj::test {

// Reads the float WAV files the tools write, chunk by chunk: the rate and
// channels of "fmt " and the samples of "data". Rate and channels are 0 and
// there are no samples when the file or a chunk is missing.
Sound readFloatWav(const QString& path);

}  // namespace dj::test
