// The settings window as it looks over a main window on a real X server:
// the dimmed overlay, the selected tab's gradient and the horizontal labels.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include "app/settingsmanager.h"
#include "settings/settingsabout.h"
#include "settings/settingspanelgroup.h"
#include "settings/settingswindow.h"
#include "settings/verticaltabwidget.h"
#include "tests/settings/plainmainwindow.h"
#include "tests/support/screenshot.h"

namespace {

const QColor kMainColour(200, 120, 60);

// Compares red, green and blue one by one and ignores alpha; a difference equal to the tolerance
// still counts as near.
bool near(QColor a, QColor b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(QColor c) { return c.name().toStdString(); }

// The pages as the start-up registers them (without "-debug").
void registerMainPages() {
  auto* store = dj::settings_manager::instance();
  for (int category :
       {Settings_Audio, Settings_Mapping, Settings_Keyboard, Settings_Mixer, Settings_Browser})
    store->addPanel(category, new dj::settings_panel(SettingsCategory_enum(category)));
  // General and Record share one entry: both panels go into a group, and the group alone is
  // registered under Settings_General.
  auto* group = new dj::settings_panel_group();
  group->add_panel(new dj::settings_panel(Settings_General));
  group->add_panel(new dj::settings_panel(Settings_Record));
  store->addPanel(Settings_General, group);
  store->addPanel(Settings_About, new dj::settings_about(nullptr));
}

}  // namespace

TEST(SettingsWindowLook, OverlayTabsAndLabels) {
  dj::installSettingsWindow();
  // The checks below read pixels back from the X server's screen, so another Qt platform must stop
  // the test here.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  dj::test::PlainMainWindow main(kMainColour);
  main.resize(1280, 800);
  auto* store = dj::settings_manager::instance();
  store->set_main_view(&main, &main);
  registerMainPages();
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  store->show_window(true);
  auto* window = store->window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 15000));
  auto* bar = window->findChild<dj::VerticalTabBar*>();
  ASSERT_NE(bar, nullptr);
  QImage image;
  // Wait until the overlay is on the screen.
  const QColor dimmed(kMainColour.red() * 35 / 255, kMainColour.green() * 35 / 255,
                      kMainColour.blue() * 35 / 255);
  // The lambda takes a new shot on each poll, so image ends up holding the frame that passed, and
  // the pixel checks after it read that one. Each channel keeps 35/255 of its value: (200, 120,
  // 60) becomes (27, 16, 8), give or take 2.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        image = dj::test::onScreen(&main);
        return near(image.pixelColor(5, 400), dimmed, 2);
      },
      15000))
      << describe(image.pixelColor(5, 400)) << " for " << describe(dimmed);
  dj::test::saveScreenshot("settings_window_main_pages", image);
  EXPECT_TRUE(near(image.pixelColor(1275, 5), dimmed, 2));

  // The selected tab: a gradient from its left end to its right end.
  const QRect selected(bar->mapTo(&main, bar->tabRect(bar->currentIndex()).topLeft()),
                       bar->tabRect(bar->currentIndex()).size());
  // QRect::bottom() is top + height - 1, so this is the tab's own last row, not the one below it.
  const int y = selected.bottom();
  EXPECT_TRUE(near(image.pixelColor(selected.left() + 1, y), QColor(0x1c, 0x1a, 0x1e), 3))
      << describe(image.pixelColor(selected.left() + 1, y));
  EXPECT_TRUE(near(image.pixelColor(selected.right(), y), QColor(0x49, 0x9e, 0xb5), 3))
      << describe(image.pixelColor(selected.right(), y));

  // Every label is drawn across its tab, not rotated.
  for (int i = 0; i < bar->count(); ++i) {
    const QRect tab(bar->mapTo(&main, bar->tabRect(i).topLeft()), bar->tabRect(i).size());
    // Starts as a null rectangle; uniting it with single pixels grows it to the bounding box of
    // the near-white ones. The brightest channel at the gradient's ends is 0xb5 = 181, below the
    // 220 threshold, so those colours are not counted.
    QRect white;
    for (int x = tab.left(); x <= tab.right(); ++x)
      for (int yy = tab.top(); yy <= tab.bottom(); ++yy) {
        const QColor c = image.pixelColor(x, yy);
        if (c.red() > 220 && c.green() > 220 && c.blue() > 220) white |= QRect(x, yy, 1, 1);
      }
    // A tab without near-white pixels leaves 0 x 0, and 0 > 0 fails as well, so a missing label is
    // caught too.
    EXPECT_GT(white.width(), white.height()) << bar->tabText(i).toStdString();
  }

  // The about page.
  auto* tabs = window->findChild<QTabWidget*>();
  tabs->setCurrentIndex(tabs->count() - 1);
  // The gradient's right-end colour on the last tab shows that the new selection has been painted.
  // The tab's rectangle is worked out anew on each poll in case the layout moves it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        image = dj::test::onScreen(&main);
        const QRect tab(bar->mapTo(&main, bar->tabRect(tabs->count() - 1).topLeft()),
                        bar->tabRect(tabs->count() - 1).size());
        return near(image.pixelColor(tab.right(), tab.bottom()), QColor(0x49, 0x9e, 0xb5), 3);
      },
      15000));
  dj::test::saveScreenshot("settings_window_about", image);
  // main is a local while the store is a shared instance, so the window is closed before main
  // goes.
  store->close_window(false);
  store->set_main_view(&main, nullptr);
}
