/*
 * Runs the built analysis tool as a separate process on files made in a temporary folder, then
 * checks its exit status and the tab-separated lines it prints. Each test writes its inputs, waits
 * for the process to end and splits standard output into lines, which must follow the order of the
 * arguments. Good and bad files share one run, so an error has to appear in its file's own place.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/dsp/keydetector.h"
#include "tests/audio/deck/analysisfixtures.h"
#include "tests/support/buildtree.h"

namespace {

// One line per file, in the order given; a failing file does not stop the
// others and makes the exit status 1.
TEST(AnalyzeTool, OneLinePerFileAndErrorsInPlace) {
  QTemporaryDir dir;
  const QString track = dir.filePath("drums 128.wav");
  ASSERT_TRUE(dj::test::writeWav(track, dj::test::drumTrack(128.0, 0.25, 20.0, 44100)));
  const QString text = dir.filePath("readme.mp3");
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not audio at all\n");
  }
  const QString missing = dir.filePath("gone.flac");

  QProcess tool;
  // The missing file goes first, so the track's line in the middle shows that the tool went on
  // after a failure.
  tool.start(dj::test::buildFile(ANALYZE_TOOL), {missing, track, text});
  ASSERT_TRUE(tool.waitForFinished(30000));
  EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(tool.exitCode(), 1);
  const QStringList lines =
      QString::fromLocal8Bit(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  // The indexes below need exactly three lines, so a wrong count ends the test here.
  ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();

  EXPECT_EQ(lines[0], missing + "\terror: cannot open the file");
  EXPECT_EQ(lines[2], text + "\terror: not an audio file, or a damaged one");

  const QStringList fields = lines[1].split('\t');
  ASSERT_EQ(fields.size(), 7) << lines[1].toStdString();
  EXPECT_EQ(fields[0], track);
  EXPECT_NEAR(fields[1].toDouble(), 128.0, 0.1);
  EXPECT_NEAR(fields[2].toDouble(), 0.25, 0.010);
  const int key = fields[3].toInt();
  const std::string name = dj::dsp::KeyDetector::keyName(key);
  // An empty key name is printed as "-", which keeps the number of fields at seven.
  EXPECT_EQ(fields[4].toStdString(), name.empty() ? "-" : name);
  bool ok = false;
  EXPECT_LT(fields[5].toDouble(&ok), -5.0);
  EXPECT_TRUE(ok) << fields[5].toStdString();
  EXPECT_GT(fields[6].toDouble(), 0.0);
}

// A deck cannot play a file of more than two channels; the tool refuses it
// with the deck's own message and goes on.
TEST(AnalyzeTool, RefusesMoreThanTwoChannelsAsTheDeckDoes) {
  QTemporaryDir dir;
  const QString surround = dir.filePath("surround.wav");
  ASSERT_TRUE(dj::test::writeWav(surround, dj::test::sine(-6.0, 440.0, 2.0, 44100, 7)));
  const QString stereo = dir.filePath("stereo.wav");
  ASSERT_TRUE(dj::test::writeWav(stereo, dj::test::drumTrack(120.0, 0.1, 10.0, 44100)));

  QProcess tool;
  tool.start(dj::test::buildFile(ANALYZE_TOOL), {surround, stereo});
  ASSERT_TRUE(tool.waitForFinished(30000));
  EXPECT_EQ(tool.exitCode(), 1);
  const QStringList lines =
      QString::fromLocal8Bit(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], surround + "\terror: Channels number not supported.");
  // Only the tempo's first digit is checked: 120 and 119.99 both pass, an error message does not.
  EXPECT_TRUE(lines[1].startsWith(stereo + "\t1")) << lines[1].toStdString();
}

}  // namespace
