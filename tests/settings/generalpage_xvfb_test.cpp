// The "general" tab (the general page above the recording page, in the
// page group) in the settings window over a main window on a real X server.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include "app/settingsmanager.h"
#include "settings/settingsgeneralui.h"
#include "settings/settingspanelgroup.h"
#include "settings/settingsrecordui.h"
#include "settings/settingswindow.h"
#include "tests/settings/plainmainwindow.h"
#include "tests/support/screenshot.h"

namespace {

// Whether some pixel of area (in main's coordinates) is near colour.
bool shows(const QImage& image, const QRect& area, QColor colour) {
  // QRect's right() and bottom() still lie inside the rectangle (left + width - 1), hence the <=
  // in both loops; an empty area runs no pass and gives false.
  for (int x = area.left(); x <= area.right(); ++x)
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const QColor c = image.pixelColor(x, y);
      // Each channel may differ by up to 8, so for a red of 0x82 (130) anything from 122 to 138
      // matches; alpha is not compared.
      if (std::abs(c.red() - colour.red()) <= 8 && std::abs(c.green() - colour.green()) <= 8 &&
          std::abs(c.blue() - colour.blue()) <= 8)
        return true;
    }
  return false;
}

}  // namespace

TEST(GeneralPageLook, GeneralTab) {
  dj::installSettingsWindow();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  dj::test::PlainMainWindow main;
  main.resize(1280, 800);
  auto* store = dj::settings_manager::instance();
  store->set_main_view(&main, &main);
  auto* general = new dj::settings_general_ui();
  auto* group = new dj::settings_panel_group();
  group->add_panel(general);
  group->add_panel(new dj::audio::settings_record_ui());
  store->addPanel(Settings_Audio, new dj::settings_panel(Settings_Audio));
  store->addPanel(Settings_General, group);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  store->show_window(true);
  auto* window = store->window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 15000));
  auto* tabs = window->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  // The label's position serves as the tab index, so pageLabels() has to list the pages in tab
  // order.
  tabs->setCurrentIndex(window->pageLabels().indexOf("general"));
  // A widget counts as visible only when its ancestors are too, so this holds only once the
  // group's tab is the one shown.
  ASSERT_TRUE(QTest::qWaitFor([&] { return general->isVisible(); }, 15000));

  // The song-end slider's handle, drawn in the page style's cyan.
  auto* slider = general->findChild<QSlider*>("slider_song_end_alert");
  // mapTo() needs main to be an ancestor of the slider; the result is in main's coordinates, the
  // ones shows() uses on the grab of main.
  const QRect sliderArea(slider->mapTo(&main, QPoint(0, 0)), slider->size());
  QImage image;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Visible does not mean painted yet, so each poll takes a new grab; image lives outside
        // the lambda and keeps the grab that passed, which is then saved.
        image = dj::test::onScreen(&main);
        return shows(image, sliderArea, QColor(0x82, 0xE8, 0xFF));
      },
      15000));
  dj::test::saveScreenshot("settings_general_tab", image);
  auto* languages = general->findChild<QComboBox*>("comboBox");
  EXPECT_EQ(languages->currentText(), "English");
  EXPECT_TRUE(general->findChild<QComboBox*>("waveform_theme_combobox")->isVisible());
  store->close_window(false);
  store->set_main_view(&main, nullptr);
}
