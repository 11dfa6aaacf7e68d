/*
 * Checks skin buttons and the sample menu by reading back what a real X server displays. Each test
 * builds button_view objects on a black hub from definition strings, and the first one changes
 * their state through an engine property or the published learn_mode setting, then grabs the
 * screen until the change shows. The fixture switches learn mode off afterwards because the
 * published settings are shared by the whole process. The final shots are saved as pictures.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include "app/appsettings.h"
#include "skin/controls/buttonview.h"
#include "skin/controls/skinfonts.h"
#include "skin/controls/textzoneview.h"
#include "tests/support/screenshot.h"
#include "tests/support/skintest.h"

using namespace dj;
using dj::view::button_view;

namespace {

// Share of pixels, 0 to 1, that are not identical. b must be at least as large as a; an empty a
// gives 0/0, a NaN that passes no threshold.
double differingShare(const QImage& a, const QImage& b) {
  int differ = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) differ += a.pixel(x, y) != b.pixel(x, y);
  return double(differ) / (a.width() * a.height());
}

class ButtonUnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    hub.fillBlack();
    hub.resize(360, 140);
  }
  void TearDown() override {
    app_settings::update([](published_settings& s) { s.learn_mode = false; });
  }
  test::TestEngine engine;
  test::TestHub hub;
};

TEST_F(ButtonUnderX, LitLearnAndCaptionAsADjSeesThem) {
  auto* idle = new button_view(&hub, "buttons/2d_track_play;1;play_pause;0;;;;;;;;");
  auto* lit = new button_view(&hub, "buttons/2d_track_play;1;play_pause;0;;;;;;;;");
  auto* fx = new button_view(&hub,
                             "buttons/2d_effects_toggle_btn;1;toggle_effect;1;ECHO;#ffffff;"
                             "Arial,6,-1,5,75,0,0,0,0,0;37;10;0;0;center");
  idle->move(10, 10);
  lit->move(100, 10);
  fx->move(200, 10);
  hub.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
  lit->received_audio_property_changed(AUDIOEnum(11), 1, QVariant(1));
  ASSERT_TRUE(lit->isChecked());
  QImage idleShot, litShot;
  // The comma expression grabs both buttons anew on each retry and then compares, since the lit
  // picture may reach the screen only after some event handling.
  QTRY_VERIFY((idleShot = test::onScreen(idle), litShot = test::onScreen(lit),
               differingShare(idleShot, litShot) >= 0.15));

  // Learn mode: each pixel is the normal one under (255, 255, 0, 100).
  app_settings::update([](published_settings& s) { s.learn_mode = true; });
  idle->repaint();
  QImage learn;
  QTRY_VERIFY((learn = test::onScreen(idle), learn != idleShot));
  const QPoint probe(idle->width() / 2, idle->height() - 3);
  const QColor normal = idleShot.pixelColor(probe);
  const QColor shown = learn.pixelColor(probe);
  // Alpha 100 of 255 leaves 155 parts of the pixel below: a red of 51 under 255 gives (25500 +
  // 7905) / 255 = 131.
  auto blend = [](int under, int over) { return (over * 100 + under * 155) / 255; };
  EXPECT_NEAR(shown.red(), blend(normal.red(), 255), 2);
  EXPECT_NEAR(shown.green(), blend(normal.green(), 255), 2);
  EXPECT_NEAR(shown.blue(), blend(normal.blue(), 0), 2);
  app_settings::update([](published_settings& s) { s.learn_mode = false; });
  idle->repaint();

  // The caption's ink lies inside the button.
  ASSERT_NE(fx->caption(), nullptr);
  EXPECT_TRUE(fx->rect().contains(fx->caption()->geometry()));
  QTest::qWait(50);
  const QImage shot = hub.screen()->grabWindow(hub.winId()).toImage();
  EXPECT_FALSE(test::saveScreenshot("buttons_idle_lit_caption", shot).isEmpty());
}

// The sample list as it opens over the deck: every name whole on its row,
// in the list's 28 pixels.
TEST_F(ButtonUnderX, TheSampleListShowsEveryNameWhole) {
  view::installSkinFonts();
  auto* button = new button_view(&hub, "buttons/2d_track_play;1;show_popup_sample_load;0;;;;;;;;");
  button->move(10, 10);
  hub.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
  QMenu* list = button->popup_menu();
  ASSERT_NE(list, nullptr);
  const QStringList names = {"/samples/Air Horn.wav", "/samples/Rock && Roll.wav",
                             "/samples/Siren (long).wav"};
  for (const QString& name : names) list->addAction(name)->setCheckable(true);
  // popup() returns at once, unlike exec(), so the test can go on to wait for the list and measure
  // it.
  list->popup(hub.mapToGlobal(QPoint(40, 10)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
  EXPECT_EQ(list->font().pixelSize(), 28);
  const QFontMetrics metrics(list->font());
  for (QAction* item : list->actions()) {
    // In a menu text && stands for one visible &, so the width is measured on the name as drawn;
    // the row must be wider than that.
    const QString shown = QString(item->text()).replace("&&", "&");
    EXPECT_GT(list->actionGeometry(item).width(), metrics.horizontalAdvance(shown))
        << shown.toStdString();
    EXPECT_GE(list->actionGeometry(item).height(), metrics.height()) << shown.toStdString();
  }
  QTest::qWait(50);
  const QImage shot = list->screen()->grabWindow(list->winId()).toImage();
  EXPECT_FALSE(test::saveScreenshot("sample_menu", shot).isEmpty());
  list->hide();
}

}  // namespace
