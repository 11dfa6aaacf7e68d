/*
 * Runs the mapping check tool on small XML mappings written to a temporary directory and compares
 * its exit code and printed lines. Each parsed file yields a summary line, followed by one line
 * per rejected entry. The exit code is 0 when nothing is rejected, 1 when entries are, and 2 when
 * a file cannot be read or parsed or none is given; with several files the highest wins.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "tests/support/buildtree.h"
#include "tests/support/testenv.h"
#include "tests/tools/toolrun.h"

namespace {

using dj::test::ToolRun;

ToolRun check(const QStringList& files) {
  return dj::test::runTool(dj::test::buildFile(MAPPING_CHECK_TOOL), files);
}

// Values in &quot; and the doubled space are accepted here, as is the bare form in kDropping.
const char kClean[] = R"(<!DOCTYPE MidiML>
<midi name="Deck One" sysex="F07E??0602">
 <picture/>
 <midi-device>
  <control name="play"><input message="90 30 {value}"/></control>
  <control name="fader"><input type="interval" message="B0 07 {value}"/></control>
 </midi-device>
 <midi-map>
  <map name="play" action="chann=1  action=play_pause value=&quot;0&quot; conditions=&quot;0&quot;"/>
  <map name="fader" action="chann=1  action=level value=&quot;0&quot; conditions=&quot;0&quot;"/>
 </midi-map>
</midi>
)";

// Three faults: a truncated message, a map to an undeclared control and an unknown action. Only
// the first map survives, hence "1 bindings"; the control still counts despite its bad message.
const char kDropping[] = R"(<midi>
 <picture/>
 <midi-device>
  <control name="play"><input message="90 3"/></control>
 </midi-device>
 <midi-map>
  <map name="play" action="chann=1 action=play_pause value=0"/>
  <map name="ghost" action="chann=1 action=play_pause value=0"/>
  <map name="play" action="chann=1 action=no_such_action value=0"/>
 </midi-map>
</midi>
)";

TEST(MappingCheckTool, ReportsPerFileAndExitsByTheWorstFile) {
  QTemporaryDir dir;
  const QString clean = dir.filePath("clean.xml");
  const QString dropping = dir.filePath("dropping.xml");
  const QString broken = dir.filePath("broken.xml");
  ASSERT_TRUE(dj::test::writeFile(clean, kClean));
  ASSERT_TRUE(dj::test::writeFile(dropping, kDropping));
  // Both tags stay open, so this is not well-formed XML.
  ASSERT_TRUE(dj::test::writeFile(broken, "<midi><picture>"));

  ToolRun run = check({clean});
  EXPECT_EQ(run.exitCode, 0);
  // In the identity, the name comes first and the sysex pattern fourth; kDropping has neither,
  // leaving those places empty.
  EXPECT_EQ(run.lines, QStringList{clean + ": identity \"Deck One&0&0&F07E??0602&0\", 2 controls, 2 bindings"});

  run = check({clean, dropping});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.lines, (QStringList{
                           clean + ": identity \"Deck One&0&0&F07E??0602&0\", 2 controls, 2 bindings",
                           dropping + ": identity \"&0&0&&0\", 1 controls, 1 bindings",
                           dropping + ": control \"play\" input: invalid template \"90 3\"",
                           dropping + ": map \"ghost\": no control of that name",
                           dropping + ": map \"play\": invalid action \"chann=1 action=no_such_action value=0\"",
                       }));

  // The broken file goes first to show that a later clean file neither lowers the 2 nor goes
  // unreported.
  run = check({broken, clean});
  EXPECT_EQ(run.exitCode, 2);
  ASSERT_EQ(run.lines.size(), 2);
  EXPECT_TRUE(run.lines[0].startsWith(broken + ": does not parse: ")) << run.lines[0].toStdString();

  EXPECT_EQ(check({}).exitCode, 2);
  EXPECT_EQ(check({dir.filePath("missing.xml")}).exitCode, 2);
}

}  // namespace
