/*
 * Runs the render tool as a child process, then decodes the WAV it left in the test's home folder,
 * block by block, into one vector.
 */
#include "tests/tools/rendertool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "platform/sound/soundlinked.h"
#include "tests/support/buildtree.h"
#include "tests/support/testenv.h"

namespace dj::test {

QString homeFile(const QString& name) { return QDir(homeDir()).filePath(name); }

std::vector<float> renderMaster(const QStringList& arguments, int timeoutMs) {
  const QString out = homeFile("out.wav");
  QProcess tool;
  tool.start(dj::test::buildFile(RENDER_TOOL), QStringList{"-o", out} + arguments);
  // These two checks record a failure without returning, so a failed run still goes on to the
  // decoder below.
  EXPECT_TRUE(tool.waitForFinished(timeoutMs));
  EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

  std::vector<float> samples;
  const snd_core_api& core = snd::core();
  const uint32_t stream =
      core.streamCreateFile(out.toUtf8().constData(), 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
  EXPECT_NE(stream, 0u);
  if (!stream) return samples;
  std::vector<float> block(4096);
  for (;;) {
    // Lengths are in bytes both ways: 4096 floats ask for 16384 bytes, and 4096 bytes returned add
    // 1024 samples.
    const int32_t bytes = core.channelGetData(stream, block.data(), uint32_t(block.size() * 4));
    if (bytes <= 0) break;
    samples.insert(samples.end(), block.begin(), block.begin() + bytes / 4);
  }
  core.streamFree(stream);
  return samples;
}

}  // namespace dj::test
