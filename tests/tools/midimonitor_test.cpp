#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "tests/support/testenv.h"

namespace {

struct ToolRun {
  int exitCode = -1;
  QString out;
};

ToolRun monitor(const QStringList& arguments) {
  QProcess tool;
  tool.start(MIDI_MONITOR_TOOL, arguments);
  ToolRun run;
  if (!tool.waitForFinished(30000)) {
    tool.kill();
    return run;
  }
  run.exitCode = tool.exitCode();
  run.out = QString::fromUtf8(tool.readAllStandardOutput());
  return run;
}

// The tool's own output, fed back through a fake port, comes out the same;
// lines that are not messages are passed over.
TEST(MidiMonitorTool, ReplaysItsOwnLog) {
  const QString log =
      "0.010  b0 07 7f  CC ch1 #07 = 127\n"
      "0.020  90 40 00  Note on ch1 #40 = 0\n"
      "0.250  81 3c 40  Note off ch2 #3c = 64\n"
      "1.500  e1 00 40  Pitch bend ch2 = 8192\n"
      "2.000  c3 05 00  Program ch4 = 5\n";
  QTemporaryDir dir;
  const QString file = dir.filePath("deck.log");
  ASSERT_TRUE(dj::test::writeFile(file, ("a heading\n" + log + "\n").toUtf8()));

  const ToolRun run = monitor({"-d", "Deck One", "--replay", file});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, log);
}

TEST(MidiMonitorTool, ExitStatus) {
  EXPECT_EQ(monitor({"--bogus"}).exitCode, 2);
  EXPECT_EQ(monitor({"extra"}).exitCode, 2);
  EXPECT_EQ(monitor({"--send", "90 40 7f"}).exitCode, 2);  // no device
  EXPECT_EQ(monitor({"-d", "x", "--send", "90 4g"}).exitCode, 2);
  EXPECT_EQ(monitor({"-d", "x", "--replay", "/no/such/file"}).exitCode, 2);
  EXPECT_EQ(monitor({"-d", "No such controller here"}).exitCode, 1);
  EXPECT_EQ(monitor({}).exitCode, 0);
}

}  // namespace
