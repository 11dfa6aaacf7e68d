// list-plugins over the program's own plug-in folder.

#include <gtest/gtest.h>

#include <QStringList>

#include "app/folders.h"
#include "tests/platform/sound/lv2fixture.h"
#include "tests/tools/toolrun.h"

namespace dj::test {
namespace {

ToolRun listPlugins(const QStringList& args) { return runTool(LIST_PLUGINS_TOOL, args); }

TEST(ListPlugins, PrintsEveryPluginOfTheFolderAndRefusesTheOscillator) {
  const QString folder = dj::common::plugin_effects_folder();
  ASSERT_TRUE(folder.endsWith("/LV2 Plugins"));
  ASSERT_TRUE(linkLv2Bundles(folder.toStdString(), {kAmpBundle, kDelayBundle, kOscillatorBundle}));
  const ToolRun run = listPlugins({});
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.lines.size(), 3) << run.lines.join('\n').toStdString();
  EXPECT_EQ(run.lines[0], QString(kAmpUri) + "\tSimple amplifier\t1/1\t1\tok");
  const QStringList osc = run.lines[1].split('\t');
  ASSERT_EQ(osc.size(), 5);
  EXPECT_EQ(osc[0], kOscillatorUri);
  EXPECT_EQ(osc[2], "0/1");
  EXPECT_NE(osc[4], "ok");
  EXPECT_EQ(run.lines[2], QString(kDelayUri) + "\tL/C/R Delay\t2/2\t11\tok");
}

TEST(ListPlugins, AMissingFolderFails) {
  const ToolRun run = listPlugins({dj::data_folder() + "/no such folder"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.lines.isEmpty());
}

}  // namespace
}  // namespace dj::test
