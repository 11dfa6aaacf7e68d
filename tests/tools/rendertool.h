#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace dj::test {

// A file in the test's private home folder.
QString homeFile(const QString& name);

// Runs the render tool (RENDER_TOOL) with `arguments` after "-o OUT.wav",
// waiting at most `timeoutMs`; the master output read back through the
// program's own decoder as stereo floats, empty when it failed. The sound
// layer must be bound.
std::vector<float> renderMaster(const QStringList& arguments, int timeoutMs);

}  // namespace dj::test
