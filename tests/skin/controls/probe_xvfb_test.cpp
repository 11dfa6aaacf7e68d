#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>

#include "probeview.h"
#include "tests/support/screenshot.h"
#include "tests/support/skintest.h"

using namespace dj;

// A probe in a real X window: the server shows what it paints, it stays an
// alien widget inside the window, and a real press reaches the hub.
TEST(ProbeUnderX, PaintsInARealWindowAndSendsOnAPress) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  test::TestEngine engine;
  test::TestHub hub;
  hub.resize(200, 120);
  auto* probe = new view::probe_view(&hub, "1;play_pause;0;#204080;80;40");
  probe->move(30, 30);
  hub.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
  EXPECT_EQ(probe->internalWinId(), 0u);

  QImage screen;
  QTRY_VERIFY_WITH_TIMEOUT((screen = hub.screen()->grabWindow(hub.winId()).toImage(),
                            QColor(screen.pixel(32, 32)) == QColor(0x20, 0x40, 0x80)),
                           5000);
  EXPECT_EQ(QColor(screen.pixel(20, 20)), hub.palette().color(QPalette::Window));
  EXPECT_FALSE(test::saveScreenshot("skin_probe_window", screen).isEmpty());

  QTest::mouseClick(probe, Qt::LeftButton, {}, QPoint(40, 20));
  QTRY_COMPARE(hub.actions.size(), 1);
  EXPECT_EQ(hub.actions[0].action, UI_play_pause);
}
