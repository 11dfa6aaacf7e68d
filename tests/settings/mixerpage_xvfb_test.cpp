// The "mixer" tab on a real X server: the curve canvas grabbed at its
// 200 x 200 pixels (which are the curves' units), in Mix and in Custom.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include "app/appsettings.h"
#include "app/settingsmanager.h"
#include "settings/mixerwidget.h"
#include "settings/settingsmixerui.h"
#include "settings/settingswindow.h"
#include "tests/settings/plainmainwindow.h"
#include "tests/support/screenshot.h"

namespace {

// The margin of 40 over both other channels rules out black, white and greys, so the shade, the
// background and the frame can't pass for a curve.
bool redDominant(QColor c) { return c.red() > c.green() + 40 && c.red() > c.blue() + 40; }
bool blueDominant(QColor c) { return c.blue() > c.green() + 40 && c.blue() > c.red() + 40; }

// Whether some pixel within 2 of (x, y) passes test.
bool passesNear(const QImage& image, QPointF at, bool (*test)(QColor)) {
  for (int dx = -2; dx <= 2; ++dx)
    for (int dy = -2; dy <= 2; ++dy) {
      // Segment middles can fall on half pixels, so they are rounded before the offset is added.
      const QPoint p(qRound(at.x()) + dx, qRound(at.y()) + dy);
      // Points on the edge, such as y 200, lie just outside the image; the bounds check skips
      // those pixels and leaves the neighbours inside.
      if (image.rect().contains(p) && test(image.pixelColor(p))) return true;
    }
  return false;
}

}  // namespace

// The store isn't cleared here, so the test relies on it holding no other curve type when the page
// is built.
TEST(MixerPageLook, CanvasInMixAndCustom) {
  dj::installSettingsWindow();
  // The checks read pixels back from the screen, which needs a real X server behind the window.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  dj::app_settings::update(
      [](dj::published_settings& s) { s.general_options.highPerformance = true; });
  dj::test::PlainMainWindow main;
  main.resize(1280, 800);
  auto* store = dj::settings_manager::instance();
  store->set_main_view(&main, &main);
  auto* page = new dj::settings_mixer_ui();
  store->addPanel(Settings_Mixer, page);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  store->show_window(true);
  ASSERT_NE(store->window(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 15000));
  MixerWidget* canvas = page->canvas();
  ASSERT_EQ(canvas->size(), QSize(200, 200));

  // Mix: the middle of every segment of each deck's polyline.
  const QPolygonF mixA{{0, 0}, {120, 0}, {166, 200}, {200, 200}};
  const QPolygonF mixB{{0, 200}, {33, 200}, {80, 0}, {200, 0}};
  QImage image;
  // Painting reaches the screen some time after the window is shown, so this grabs again until
  // deck A's slope is red near (143, 100). The last grab stays in image for the checks below.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        image = dj::test::grabScreenUnder(*canvas);
        return passesNear(image, (mixA[1] + mixA[2]) / 2, redDominant);
      },
      15000));
  dj::test::saveScreenshot("settings_mixer_mix", dj::test::grabScreenUnder(main));
  for (int i = 0; i + 1 < 4; ++i) {
    EXPECT_TRUE(passesNear(image, (mixA[i] + mixA[i + 1]) / 2, redDominant)) << "A " << i;
    EXPECT_TRUE(passesNear(image, (mixB[i] + mixB[i + 1]) / 2, blueDominant)) << "B " << i;
  }
  // The shade at the top, the background's end colour at the bottom, the frame.
  const QColor top = image.pixelColor(100, 6);
  EXPECT_TRUE(top.red() <= 6 && top.green() <= 6 && top.blue() <= 6) << top.name().toStdString();
  // At x 100 no Mix line runs along the bottom: deck B leaves it at 33 and deck A arrives at 166.
  const QColor bottom = image.pixelColor(100, 197);
  EXPECT_TRUE(std::abs(bottom.red() - 0x3d) <= 4 && std::abs(bottom.green() - 0x3e) <= 4 &&
              std::abs(bottom.blue() - 0x40) <= 4)
      << bottom.name().toStdString();
  EXPECT_EQ(image.pixelColor(0, 100), QColor(146, 146, 146));

  page->findChild<QRadioButton*>("radioCustom")->click();
  const QPolygonF customB{{0, 200}, {13, 0}, {100, 0}, {200, 0}};
  // The middle of deck B's first Custom segment is near (7, 100). In Mix that line is at the
  // bottom there, so an old picture can't end the wait.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        image = dj::test::grabScreenUnder(*canvas);
        return passesNear(image, (customB[0] + customB[1]) / 2, blueDominant);
      },
      15000));
  dj::test::saveScreenshot("settings_mixer_custom", dj::test::grabScreenUnder(main));
  // The window is closed while main, a local object, still exists.
  store->close_window(false);
  store->set_main_view(&main, nullptr);
}
