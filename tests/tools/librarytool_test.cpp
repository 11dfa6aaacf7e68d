#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/audio/deck/analysisfixtures.h"

namespace {

QStringList run(const QStringList& args, int* exitCode) {
  QProcess tool;
  tool.start(LIBRARY_TOOL, args);
  if (!tool.waitForFinished(60000)) return {"timed out"};
  *exitCode = tool.exitCode();
  return QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// A file analysed through the library's queue is stored: the record a deck
// then gets carries the analysis.
TEST(LibraryTool, AnalyzeStoresWhatInfoThenShows) {
  QTemporaryDir dir;
  const QString db = dir.filePath("lib.db");
  QFile(db).open(QIODevice::WriteOnly);
  const QString track = dir.filePath("click 128.wav");
  ASSERT_TRUE(dj::test::writeWav(track, dj::test::clickTrack(128.0, 0.25, 20.0)));
  const QString empty = dir.filePath("empty.mp3");
  QFile(empty).open(QIODevice::WriteOnly);

  int code = -1;
  QStringList lines = run({"--db", db, "analyze", track, empty}, &code);
  EXPECT_EQ(code, 1);
  ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
  const QStringList fields = lines[0].split('\t');
  ASSERT_EQ(fields.size(), 4) << lines[0].toStdString();
  EXPECT_EQ(fields[0], track);
  EXPECT_NEAR(fields[1].toDouble(), 128.0, 0.1);
  EXPECT_NE(fields[2], "-");
  EXPECT_LT(fields[3].toDouble(), -5.0);
  EXPECT_EQ(lines[1], empty + "\t-\t-\t-");

  lines = run({"--db", db, "info", track}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(lines.contains("analysed 1")) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("path " + track));
  EXPECT_TRUE(lines.contains("gain " + fields[3]));
  EXPECT_TRUE(lines.contains("bpm " + fields[1]));

  EXPECT_EQ(run({"--db", db, "info"}, &code), QStringList{});
  EXPECT_EQ(code, 2);
}

}  // namespace
