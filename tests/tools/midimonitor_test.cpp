#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "tests/support/buildtree.h"
#include "tests/support/testenv.h"
#include "tests/tools/toolrun.h"

namespace {

using dj::test::ToolRun;

ToolRun monitor(const QStringList& arguments) {
  return dj::test::runTool(dj::test::buildFile(MIDI_MONITOR_TOOL), arguments);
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

// A log replayed through the factory mapping and the program's own input:
// each action in the words of a binding text. The pitch fader is heard once
// it rests; a button's release acts only where the action wants it.
TEST(MidiMonitorTool, ReplaysALogThroughAMapping) {
  QTemporaryDir dir;
  const QString file = dir.filePath("deck.log");
  ASSERT_TRUE(dj::test::writeFile(file,
                                  "0.010  90 30 7f  Note on ch1 #30 = 127\n"
                                  "0.020  90 30 00  Note on ch1 #30 = 0\n"
                                  "0.030  b0 07 40  CC ch1 #07 = 64\n"
                                  "0.040  91 33 7f  Note on ch2 #33 = 127\n"
                                  "0.050  91 33 00  Note on ch2 #33 = 0\n"
                                  "0.060  b0 0d 40  CC ch1 #0d = 64\n"
                                  "0.060  b0 2d 00  CC ch1 #2d = 0\n"
                                  "0.070  b2 10 7f  CC ch3 #10 = 127\n"
                                  "0.080  99 30 7f  Note on ch10 #30 = 127\n"));
  const QString mapping = qEnvironmentVariable("ORVATO_SOURCE_DIR") +
                          "/share/orvato/midi/Generic two-deck controller.xml";
  const ToolRun run = monitor({"-d", "Deck One", "--replay", file, "--mapping", mapping});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out,
            "play_pause 1 auto pressed\n"
            "level 1 16383 pressed\n"
            "hot_cue 2 1 pressed\n"
            "hot_cue 2 1 released\n"
            "browser_up_down default -255.984 pressed\n"
            "pitch 1 16383 pressed\n");
  EXPECT_EQ(monitor({"--mapping", mapping}).exitCode, 2);  // no device
  EXPECT_EQ(monitor({"-d", "Deck One", "--replay", file, "--mapping", "/no/such.xml"}).exitCode, 2);
}

// What the factory mapping's lights send for one state value: deck 1 plays.
TEST(MidiMonitorTool, PrintsTheLightsOfAStateValue) {
  const QString mapping = qEnvironmentVariable("ORVATO_SOURCE_DIR") +
                          "/share/orvato/midi/Generic two-deck controller.xml";
  ToolRun run = monitor({"--mapping", mapping, "--state", "11 1 true"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "90 30 7f\n");
  run = monitor({"--mapping", mapping, "--state", "12 2 1"});  // deck 2 paused
  EXPECT_EQ(run.out, "91 30 00\n");
  EXPECT_EQ(monitor({"--mapping", mapping, "--state", "11 one"}).exitCode, 2);
  EXPECT_EQ(monitor({"--state", "11 1 true"}).exitCode, 2);  // no mapping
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
