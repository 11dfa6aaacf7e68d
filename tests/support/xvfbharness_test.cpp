#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "tests/support/screenshot.h"

// A widget shown in a real X window under the virtual server: it is mapped,
// it paints, and what the screen shows is what it drew.
TEST(XvfbHarness, AProbeIsShownInARealWindowAndScreenshotted) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  QLabel probe("probe");
  probe.setAutoFillBackground(true);
  QPalette palette = probe.palette();
  palette.setColor(QPalette::Window, QColor(200, 30, 40));
  probe.setPalette(palette);
  probe.resize(120, 40);
  probe.move(50, 60);
  probe.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe));

  // The screen's pixels, not only the widget's own rendering.
  const QImage screen = probe.screen()->grabWindow(probe.winId(), 0, 0, 120, 40).toImage();
  ASSERT_FALSE(screen.isNull());
  EXPECT_EQ(QColor(screen.pixel(2, 2)), QColor(200, 30, 40));
  EXPECT_EQ(screen.size(), QSize(120, 40));

  const QString path = dj::test::saveScreenshot("support_xvfb_probe", screen);
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(QFileInfo(path).size() > 0);
}
