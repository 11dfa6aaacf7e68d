// list-plugins over the program's own plug-in folder.

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>

#include "app/folders.h"
#include "tests/platform/sound/lv2fixture.h"
#include "tests/support/buildtree.h"
#include "tests/tools/toolrun.h"

namespace dj::test {
namespace {

// An empty args list makes the tool pick the folder itself; the first test depends on that, the
// others name one.
ToolRun listPlugins(const QStringList& args) {
  return runTool(dj::test::buildFile(LIST_PLUGINS_TOOL), args);
}

TEST(ListPlugins, PrintsEveryPluginOfTheFolderAndRefusesTheOscillator) {
  const QString folder = dj::common::plugin_effects_folder();
  ASSERT_TRUE(folder.endsWith("/LV2 Plugins"));
  // The bundles must be linked before the tool starts, and into the folder it will look up without
  // an argument.
  ASSERT_TRUE(linkLv2Bundles(folder.toStdString(), {kAmpBundle, kDelayBundle, kOscillatorBundle}));
  const ToolRun run = listPlugins({});
  // One refused plug-in does not fail the run: the exit code stays 0 and the refusal shows only in
  // its row.
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.lines.size(), 3) << run.lines.join('\n').toStdString();
  // Rows have six tab-separated fields. They do not follow the link order: the oscillator was
  // linked last but is printed second.
  EXPECT_EQ(run.lines[0], QString(kAmpUri) + "\tSimple amplifier\t1/1\t1\tok\tnot real-time safe");
  const QStringList osc = run.lines[1].split('\t');
  ASSERT_EQ(osc.size(), 6);
  EXPECT_EQ(osc[0], kOscillatorUri);
  EXPECT_EQ(osc[2], "0/1");
  // Only the absence of "ok" is required, so the wording of the refusal may change freely.
  EXPECT_NE(osc[4], "ok");
  EXPECT_EQ(run.lines[2], QString(kDelayUri) + "\tL/C/R Delay\t2/2\t11\tok\tnot real-time safe");
}

// The last column says whether the plug-in declares lv2:hardRTCapable; a
// plug-in without it is still usable ("ok"), only flagged.
TEST(ListPlugins, FlagsEveryPluginThatDoesNotDeclareItselfRealTimeSafe) {
  const QString folder = dj::data_folder() + "/real-time";
  ASSERT_TRUE(
      linkLv2Bundles(folder.toStdString(), {kAmpBundle, kOscillatorBundle, ORVATO_TEST_LV2_PROBE}));
  const ToolRun run = listPlugins({folder});
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.lines.size(), 3) << run.lines.join('\n').toStdString();
  const struct {
    const char* uri;
    bool usable;
    const char* realtime;
  } cases[] = {
      {kAmpUri, true, "not real-time safe"},          // swh declares nothing
      {kOscillatorUri, false, "not real-time safe"},  // refused, and still flagged
      {kProbeUri, true, "real-time safe"},            // lv2:optionalFeature lv2:hardRTCapable
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    // The appended tab makes the whole first field match, so a URI that merely begins with c.uri
    // is not taken, and row order does not matter.
    const auto line = std::find_if(run.lines.begin(), run.lines.end(), [&](const QString& l) {
      return l.startsWith(QString(c.uri) + '\t');
    });
    // Must stop the test here, since the iterator is dereferenced next.
    ASSERT_NE(line, run.lines.end());
    const QStringList fields = line->split('\t');
    ASSERT_EQ(fields.size(), 6);
    EXPECT_EQ(fields[4] == "ok", c.usable) << fields[4].toStdString();
    EXPECT_EQ(fields[5], c.realtime);
  }
}

TEST(ListPlugins, AMissingFolderFails) {
  // Nothing creates this folder. Unlike a refused plug-in, it gives exit code 1 and no rows.
  const ToolRun run = listPlugins({dj::data_folder() + "/no such folder"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.lines.isEmpty());
}

}  // namespace
}  // namespace dj::test
