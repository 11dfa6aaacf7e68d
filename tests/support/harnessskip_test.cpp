#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

// Without a display (Xvfb missing) the X cases exit with 77, which
// ctest reports as a skip, and listing them still works.
TEST(XvfbHarness, WithoutADisplayTheCasesAreSkipped) {
  const QString binary =
      qEnvironmentVariable("ORVATO_BINARY_DIR") + QStringLiteral("/tests/support_xvfb_tests");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("QT_QPA_PLATFORM", "xcb");

  QProcess run;
  run.setProcessEnvironment(env);
  run.start(binary, {});
  ASSERT_TRUE(run.waitForFinished(60000)) << binary.toStdString();
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.exitCode(), 77);

  QProcess list;
  list.setProcessEnvironment(env);
  list.start(binary, {"--gtest_list_tests"});
  ASSERT_TRUE(list.waitForFinished(60000));
  EXPECT_EQ(list.exitCode(), 0);
  EXPECT_TRUE(list.readAllStandardOutput().contains("AProbeIsShownInARealWindowAndScreenshotted"));
}
