// The "general" tab with the recording page in its page group, on a real X
// server; screenshot in build/screenshots/.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "app/settingsmanager.h"
#include "settings/settingspanelgroup.h"
#include "settings/settingsrecordui.h"
#include "settings/settingswindow.h"
#include "tests/settings/plainmainwindow.h"
#include "tests/support/screenshot.h"

namespace {

// Opens the settings window over a plain main window on the X server, with the recording page
// grouped under a general panel, and saves a picture of it. The main view is set and the group
// registered before the window is shown, and the main window must be exposed first. Waiting for
// the page and its path field to become visible keeps the text, width and screenshot checks from
// running too early.
TEST(RecordPageLook, InTheGeneralTab) {
  dj::installSettingsWindow();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  dj::test::PlainMainWindow main(QColor(40, 40, 48));
  main.resize(1280, 800);
  auto* store = dj::settings_manager::instance();
  store->set_main_view(&main, &main);
  auto* group = new dj::settings_panel_group();
  group->add_panel(new dj::settings_panel(Settings_General));
  auto* page = new dj::audio::settings_record_ui();
  group->add_panel(page);
  store->addPanel(Settings_General, group);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  store->show_window(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 15000));
  auto* path = page->findChild<QLineEdit*>("lineEdit");
  ASSERT_TRUE(QTest::qWaitFor([&] { return path->isVisible(); }, 15000));
  EXPECT_TRUE(path->text().endsWith("/rec.wav"));
  EXPECT_GT(path->width(), 200);
  // Runs the events still pending, such as paints, before the picture is taken.
  QTest::qWait(0);
  EXPECT_FALSE(
      dj::test::saveScreenshot("settings-general-record", dj::test::onScreen(store->window()))
          .isEmpty());
  store->show_window(false);
}

}  // namespace
